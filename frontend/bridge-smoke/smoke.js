// The client's own small page: shows that the page reaches the client
// (version and platform through the bridge), and lets a person sign in,
// list the nodes, test them, connect and disconnect. Every failure, an
// unknown method included, is shown on the page.
(function () {
  const App = window.go.main.App;
  const $ = (id) => document.getElementById(id);
  let nodes = [];
  let connectedTag = "";

  function showError(text) {
    $("error").textContent = text || "";
  }

  // Runs one call; a failed result or a failed call shows its message.
  async function run(what, call) {
    showError("");
    try {
      const result = await call();
      if (result && result.success === false) showError(`${what}: ${result.message}`);
      return result;
    } catch (error) {
      showError(`${what}: ${error.message}`);
      return null;
    }
  }

  function renderNodes() {
    const list = $("nodes");
    list.replaceChildren();
    for (const node of nodes) {
      const item = document.createElement("li");
      item.dataset.tag = node.tag;
      if (node.tag === connectedTag) item.classList.add("current");
      const name = document.createElement("span");
      name.className = "name";
      name.textContent = `${node.name || node.tag} (${node.type})`;
      const delay = document.createElement("span");
      delay.className = "delay";
      const connect = document.createElement("button");
      connect.type = "button";
      connect.textContent = "Connect";
      connect.addEventListener("click", () => connectTo(node.tag));
      item.append(name, delay, connect);
      list.append(item);
    }
    $("connection").textContent = connectedTag ? `connected to ${connectedTag}` : "not connected";
  }

  function showPackage(data) {
    nodes = (data && data.nodes) || [];
    $("plan").textContent = data ? `${data.package_name || "No plan"}, ${nodes.length} nodes` : "No subscription";
    $("sign-in").hidden = true;
    $("account").hidden = false;
    renderNodes();
  }

  async function refreshStatus() {
    const status = await run("Status", () => App.GetStatus());
    if (status && typeof status.connected === "boolean") connectedTag = status.connected ? status.current_node : "";
    renderNodes();
  }

  async function signIn(event) {
    event.preventDefault();
    const result = await run("Sign in", () =>
      App.Login({ email: $("email").value, password: $("password").value, remember_me: true }));
    if (result && result.success) {
      showPackage(result.data);
      await refreshStatus();
    }
  }

  async function refreshNodes() {
    const result = await run("Nodes", () => App.GetNodes({ force_refresh: true }));
    if (result && result.success) showPackage(result.data);
  }

  async function testAll() {
    await Promise.all(nodes.map(async (node) => {
      const cell = document.querySelector(`li[data-tag="${CSS.escape(node.tag)}"] .delay`);
      cell.textContent = "…";
      try {
        const result = await App.TestNodeRealConnect({ tag: node.tag, timeout_ms: 5000 });
        cell.textContent = result.success ? `${result.delay_ms} ms` : "failed";
        cell.title = result.message || "";
      } catch (error) {
        cell.textContent = "failed";
        cell.title = error.message;
      }
    }));
  }

  async function connectTo(tag) {
    $("connection").textContent = `connecting to ${tag}…`;
    await run("Connect", () => App.Connect({ node_tag: tag, mode: "rule" }));
    await refreshStatus();
  }

  async function disconnect() {
    await run("Disconnect", () => App.Disconnect());
    await refreshStatus();
  }

  async function signOut() {
    await run("Sign out", () => App.Logout());
    nodes = [];
    connectedTag = "";
    $("account").hidden = true;
    $("sign-in").hidden = false;
  }

  async function start() {
    const status = $("status");
    try {
      const [version, platform] = await Promise.all([App.GetVersion(), App.GetPlatform()]);
      $("version").textContent = version;
      $("platform").textContent = `${platform.os}/${platform.arch}`;
      status.textContent = "Connected to the client.";
      document.body.dataset.bridge = "ready";
    } catch (error) {
      status.textContent = `No bridge: ${error.message}`;
      status.classList.add("failed");
      document.body.dataset.bridge = "failed";
      return;
    }
    // A remembered sign-in lists the nodes at once.
    const saved = await App.GetNodes({}).catch(() => null);
    if (saved && saved.success) {
      showPackage(saved.data);
      await refreshStatus();
    }
  }

  $("sign-in").addEventListener("submit", signIn);
  $("refresh").addEventListener("click", refreshNodes);
  $("test-all").addEventListener("click", testAll);
  $("disconnect").addEventListener("click", disconnect);
  $("sign-out").addEventListener("click", signOut);
  $("hide-window").addEventListener("click", () => window.shell.hide());
  $("quit").addEventListener("click", () => App.Quit());
  start();
})();
