// Runs before the first paint, so the page never flashes in the wrong
// theme or text size. The application keeps these keys up to date.
(function () {
  var root = document.documentElement;
  function read(key) {
    try { return localStorage.getItem(key); } catch (e) { return null; }
  }
  var preference = read('theme-preference');
  var dark = preference === 'dark' || (preference !== 'light' &&
    window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
  root.dataset.theme = dark ? 'dark' : 'light';
  root.style.colorScheme = dark ? 'dark' : 'light';
  var size = read('text_size');
  if (size === 'small' || size === 'large') root.dataset.textSize = size;
  var language = read('language');
  root.lang = language === 'en-US' ? 'en' : 'zh-CN';
})();
