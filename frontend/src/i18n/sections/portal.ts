// Words the account pages share. Each group of pages keeps its own texts in
// a file of this folder: `en` and `zh` with the same keys, joined into the
// dictionaries in en-US.ts and zh-CN.ts.

export const en = {
  copy: 'Copy',
  copied: 'Copied.',
  copyFailed: 'Could not copy. Select the text and copy it by hand.',
  openInBrowser: 'Open in the browser',
  previous: 'Previous',
  next: 'Next',
  pageOf: 'Page {page} of {pages}',
  refresh: 'Refresh',
  confirm: 'Confirm',
  back: 'Back',
}

export const zh: typeof en = {
  copy: '复制',
  copied: '已复制。',
  copyFailed: '无法复制，请选中文字后手动复制。',
  openInBrowser: '在浏览器中打开',
  previous: '上一页',
  next: '下一页',
  pageOf: '第 {page} / {pages} 页',
  refresh: '刷新',
  confirm: '确认',
  back: '返回',
}
