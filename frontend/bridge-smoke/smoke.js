// Shows that the page reaches the client: the version and platform come
// through the bridge.
(async function () {
  const App = window.go.main.App;
  const status = document.getElementById("status");
  try {
    const [version, platform] = await Promise.all([App.GetVersion(), App.GetPlatform()]);
    document.getElementById("version").textContent = version;
    document.getElementById("platform").textContent = `${platform.os}/${platform.arch}`;
    status.textContent = "Connected to the client.";
    document.body.dataset.bridge = "ready";
  } catch (error) {
    status.textContent = `No bridge: ${error.message}`;
    status.classList.add("failed");
    document.body.dataset.bridge = "failed";
  }
})();
