// The client's binding object: window.go.main.App.<Method>(arg) calls the
// client's bound method over one WebSocket and returns a promise of its
// result. Any number of calls may be in flight at once.
//
// The client opens the page at http://127.0.0.1:PORT/#token=...; the token
// is moved out of the address into this tab's session storage so that it
// survives a reload but not a copied link.
(function () {
  "use strict";

  const METHODS = [
    "Login", "Logout", "GetNodes", "GetUserConfig", "Connect", "Disconnect", "RestartCore", "SwitchMode",
    "GetStatus", "GetRuleFile", "SetRuleFile", "GetTUNConfig", "SetTUNConfig", "CheckTunPermissions",
    "GrantTunPermissions", "SetupFirewall", "RestartAsAdmin", "TryInstallService", "PingIP", "TestNodeTCPing",
    "TestNodeRealConnect", "HTTPProxy", "GetOSSConfig", "GetOfficialAppsConfig", "GetVersion", "GetPlatform",
    "ShowWindow", "Quit",
  ];
  const TOKEN_KEY = "korvath-bridge-token";

  function takeToken() {
    const match = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
    if (match) {
      sessionStorage.setItem(TOKEN_KEY, match[1]);
      history.replaceState(null, "", location.pathname + location.search);
    }
    return sessionStorage.getItem(TOKEN_KEY) || "";
  }

  const token = takeToken();
  const pending = new Map();
  let nextId = 1;
  let opening = null;

  function failAll(reason) {
    for (const call of pending.values()) call.reject(reason);
    pending.clear();
  }

  function connect() {
    if (opening) return opening;
    opening = new Promise((resolve, reject) => {
      const socket = new WebSocket(`ws://${location.host}/bridge/ws`, ["korvath-bridge", `bridge-token.${token}`]);
      socket.onopen = () => resolve(socket);
      socket.onerror = () => reject(new Error("bridge: cannot reach the client"));
      socket.onclose = () => {
        opening = null;
        failAll(new Error("bridge: connection to the client closed"));
      };
      socket.onmessage = (event) => {
        const answer = JSON.parse(event.data);
        const call = pending.get(answer.id);
        if (!call) return;
        pending.delete(answer.id);
        if (answer.error) call.reject(new Error(answer.error.message));
        else call.resolve(answer.result);
      };
    });
    opening.catch(() => { opening = null; });
    return opening;
  }

  async function call(method, arg) {
    const socket = await connect();
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      socket.send(JSON.stringify(arg === undefined ? { id, method } : { id, method, arg }));
    });
  }

  const App = {};
  for (const name of METHODS) App[name] = (arg) => call(name, arg);
  window.go = Object.freeze({ main: Object.freeze({ App: Object.freeze(App) }) });

  // The window shell's own calls: show, hide and size of the client's window
  // (they do nothing when the client runs without one).
  window.shell = Object.freeze({
    show: () => call("WindowShow"),
    hide: () => call("WindowHide"),
    setSize: (width, height) => call("WindowSetSize", { width, height }),
  });
})();
