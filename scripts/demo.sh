#!/usr/bin/env bash
# Tries the whole client without a provider account or a proxy core: starts a
# local demo provider (the fixture panel with the portal scenario: a demo
# account with a plan, orders, tickets and invitations, and nodes that lead
# to a small web server on this machine), puts the stand-in
# core into the client's core folder and runs the client: its window, or
# headless with the page's address when there is no display. The demo keeps
# its own home folder, and its "system proxy" lives in a settings file there,
# so the desktop's own settings stay untouched. Quit in the client (or
# Ctrl-C) ends everything. Arguments go to korvath-client.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=$(realpath -m "${BUILD_DIR:-build}")
if [[ ${KORVATH_DEMO_SKIP_BUILD:-0} != 1 ]]; then
  bash scripts/setup.sh
  bash scripts/build.sh
fi
demo=${KORVATH_DEMO_DIR:-$build_dir/demo}
rm -rf "$demo"
mkdir -p "$demo/home" "$demo/work/frontend/public" "$demo/work/extra/mihomo/Linux"
cp "$build_dir/tests/fixtures/core/mihomo" "$demo/work/extra/mihomo/Linux/mihomo"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

wait_for_file() {
  for _ in $(seq 1 100); do [[ -s $1 ]] && return 0; sleep 0.1; done
  echo "demo: $2 did not start" >&2
  exit 1
}

# The site every demo node leads to.
python3 - "$demo/site.port" <<'PY' &
import http.server, sys
class Hello(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"Hello from the Korvath demo site\n"
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hello)
with open(sys.argv[1], "w") as port_file:
    port_file.write(str(server.server_address[1]))
server.serve_forever()
PY
pids+=($!)
wait_for_file "$demo/site.port" "the demo site"
site_port=$(cat "$demo/site.port")

email=demo@korvath.example
password=demo-password
python3 - "$demo/scenario.json" "$site_port" "$email" "$root/tests/fixtures/panel/scenarios/portal.json" <<'PY'
import json, sys
path, port, email, portal = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
with open(portal) as source:
    scenario = json.load(source)
# The portal's nodes, all leading to the demo site.
extras = {"shadowsocks": ("ss", "cipher: aes-128-gcm, password: demo"), "trojan": ("trojan", "password: demo"),
          "vmess": ("vmess", "uuid: 6f0c2a1e-0000-4000-8000-000000000001, alterId: 0, cipher: auto")}
nodes = [(server["name"], *extras[server["type"]]) for server in scenario["servers"]]
proxies = "".join(f"  - {{name: {name}, type: {kind}, server: 127.0.0.1, port: {port}, {extra}}}\n"
                  for name, kind, extra in nodes)
names = ", ".join(name for name, _, _ in nodes)
account = next(account for account in scenario["accounts"] if account["email"] == email)
account["clash_meta"] = ("proxies:\n" + proxies +
                         f"proxy-groups:\n  - {{name: Proxy, type: select, proxies: [{names}]}}\n" +
                         "rules:\n  - MATCH,Proxy\n")
scenario["routes"]["GET /apps.json"] = {"json": {}}
with open(path, "w") as out:
    json.dump(scenario, out, ensure_ascii=False, indent=2)
PY

"$build_dir/tests/fixtures/panel/fixture-panel" --scenario "$demo/scenario.json" --port-file "$demo/panel.port" \
  > "$demo/panel.log" 2>&1 &
pids+=($!)
wait_for_file "$demo/panel.port" "the demo provider"
panel=http://127.0.0.1:$(cat "$demo/panel.port")
cat > "$demo/work/frontend/public/api.config.json" <<JSON
{"ossConfigUrls": ["$panel/oss/api.json"], "officialAppsConfigUrls": ["$panel/apps.json"]}
JSON

cat <<TEXT

  Korvath VPN demo
  ----------------
  Demo provider:  $panel (plan "Standard 标准版", four nodes)
  Sign in with:   $email  /  $password
  Pay a demo order: open its payment page, or
      curl -X POST $panel/__fixture/orders/TRADE_NO/pay
  E-mail codes (sign-up, password reset) appear in $demo/panel.log and at
      $panel/__fixture/mail?email=ADDRESS
  Once connected, a request through the system proxy reaches the demo site:
      curl --proxy http://127.0.0.1:18001 http://127.0.0.1:$site_port/
  The demo's system proxy settings: $demo/home/.config/glib-2.0/settings/keyfile

TEXT

if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  (wait_for_file "$demo/url" "the client" && echo "  No display: the client runs headless. Open this address in a browser:" &&
    echo "      $(cat "$demo/url")" && echo) &
  pids+=($!)
fi

cd "$demo/work"
HOME=$demo/home XDG_CONFIG_HOME=$demo/home/.config GSETTINGS_BACKEND=keyfile \
  KORVATH_RUN_MODE=dev "$build_dir/src/client/korvath-client" --url-file "$demo/url" "$@"
