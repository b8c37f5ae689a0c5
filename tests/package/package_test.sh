#!/usr/bin/env bash
# The Debian package on this machine: built from an existing build dir with
# the stand-in core, installed with dpkg, its files' owners and modes, the
# client from PATH (version, its page served headless, its core and window
# module found under the install prefix), the service's unit and its pinned
# core accepted by the running service, then removal and purge leave nothing
# of it while the user's own settings stay.
#
#   bash tests/package/package_test.sh [BUILD_DIR]      (as root; default build)
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${1:-build}
package=korvath-client
private=/usr/lib/$package
core=$private/extra/mihomo/Linux/mihomo
service=PloverAppService
unit=/usr/lib/systemd/system/$service.service
runtime=/run/$service

failures=0
fail() {
  echo "package test: FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "package test: $*"; }

if (($(id -u) != 0)); then
  echo "package test: needs root (dpkg -i); skipped" >&2
  exit 0
fi
installed() { [[ $(dpkg-query -W -f='${Status}' $package 2>/dev/null) == *"ok installed"* ]]; }
if installed; then
  echo "package test: $package is installed already; remove it first (this test installs and purges it)" >&2
  exit 1
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  dpkg -P $package >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

step "building the package"
deb=$(bash scripts/package.sh --stand-in-core --build-dir "$build_dir" | tail -n 1)
[[ -f $deb ]] || { echo "package test: FAIL: scripts/package.sh gave no package ($deb)" >&2; exit 1; }
[[ $(dpkg-deb -f "$deb" Description) == *"test stand-in"* ]] || fail "the description does not say it carries the stand-in core"

step "checking the desktop entry and the metainfo"
mkdir "$work/contents"
dpkg-deb -x "$deb" "$work/contents"
for desktop in "$work"/contents/usr/share/applications/*.desktop; do
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects ${desktop##*/}"
  grep -qx 'Categories=Network;' "$desktop" || fail "${desktop##*/} is not in the Network category"
  grep -qx 'Exec=korvath-client' "$desktop" || fail "${desktop##*/} does not start korvath-client"
done
for metainfo in "$work"/contents/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects ${metainfo##*/}"
done

# A user's own settings, made before the package comes and checked after it goes.
home=$work/home
mkdir -p "$home/.korvath-vpn" "$home/.config"
echo '{"kept": true}' > "$home/.korvath-vpn/user-settings-of-my-own.json"
# The client as a user would start it: a clean environment in that home.
as_user=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" GSETTINGS_BACKEND=keyfile)

step "installing $deb"
dpkg -i "$deb" >"$work/dpkg-install.log" 2>&1 || { cat "$work/dpkg-install.log" >&2; echo "package test: FAIL: dpkg -i" >&2; exit 1; }
dpkg -L $package > "$work/files"

# Slim images tell dpkg to leave out manuals and documentation (path-exclude).
excluded() {
  local pattern
  while read -r pattern; do
    # shellcheck disable=SC2053  # the pattern is a glob
    [[ $1 == $pattern ]] && return 0
  done < <(sed -n 's/^path-exclude[= ]*//p' /etc/dpkg/dpkg.cfg.d/* 2>/dev/null)
  return 1
}

step "checking owners and modes"
# Programs 0755, everything else 0644, folders 0755; root's, and nobody
# else may write (plover-service runs the core only then).
while read -r path; do
  [[ -L $path ]] && continue
  [[ -e $path ]] || excluded "$path" || { fail "$path is listed but missing"; continue; }
  [[ -e $path ]] || continue
  [[ $(stat -c %U:%G "$path") == root:root ]] || fail "$path belongs to $(stat -c %U:%G "$path")"
  mode=$(stat -c %a "$path")
  case $path in
    "$private/korvath-client" | "$private/plover-service" | "$core") want=755 ;;
    *) if [[ -d $path ]]; then want=755; else want=644; fi ;;
  esac
  [[ $mode == "$want" ]] || fail "$path has mode $mode, not $want"
done < "$work/files"
[[ $(readlink -f /usr/bin/korvath-client) == "$private/korvath-client" ]] ||
  fail "/usr/bin/korvath-client leads to $(readlink -f /usr/bin/korvath-client), not $private/korvath-client"
[[ $(command -v korvath-client) == /usr/bin/korvath-client ]] || fail "korvath-client is not on PATH"

step "checking the unit"
if [[ -f $unit ]]; then
  grep -qx "ExecStart=\"$private/plover-service\" -name \"$service\" -core \"$core\"" "$unit" ||
    fail "the unit does not pin the core: $(grep ExecStart "$unit")"
  "$private/plover-service" -action print-unit -name $service -core "$core" | cmp -s - "$unit" ||
    fail "the packaged unit differs from the one plover-service writes"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.log")"
  fi
else
  fail "no unit at $unit"
fi
if [[ -d /run/systemd/system ]]; then
  systemctl is-enabled --quiet $service || fail "$service is not enabled"
  systemctl is-active --quiet $service || fail "$service is not running"
  systemctl stop $service
else
  [[ -L /etc/systemd/system/multi-user.target.wants/$service.service ]] || fail "$service is not enabled"
fi

step "running the client from PATH"
version=$("${as_user[@]}" korvath-client --version) || fail "korvath-client --version failed"
[[ $version == *"$(dpkg-query -W -f='${Version}' $package | cut -d- -f1)"* ]] ||
  fail "korvath-client --version says '$version'"

# Waits up to 30 s for $1 to hold $2.
wait_for_text() {
  for _ in $(seq 300); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
stop_client() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

"${as_user[@]}" korvath-client --headless --url-file "$work/url" >"$work/headless.log" 2>&1 &
client=$!
pids+=("$client")
if wait_for_text "$work/url" "http://127.0.0.1:"; then
  url=$(cat "$work/url")
  curl -sf "${url%%#*}" -o "$work/page.html" || fail "the client's page did not answer at ${url%%#*}"
  grep -qi "<html" "$work/page.html" || fail "the client served no page: $(head -c 200 "$work/page.html")"
else
  fail "the headless client never wrote its address: $(tail -n 20 "$work/headless.log")"
fi
wait_for_text "$work/headless.log" "$core" || fail "the client did not find its core at $core: $(grep Mihomo "$work/headless.log")"
stop_client "$client"

# A display that is not there: the window module loads from the install
# prefix (every library it needs resolved), then finds no display.
"${as_user[@]}" DISPLAY=:9999 korvath-client >"$work/window.log" 2>&1 &
client=$!
pids+=("$client")
wait_for_text "$work/window.log" "cannot open the display" ||
  fail "the window module was not loaded from $private: $(grep -F '[main]' "$work/window.log")"
stop_client "$client"

step "starting the service as its unit does, with the packaged core"
command=$(sed -n 's/^ExecStart=//p' "$unit" | tr -d '"')
# shellcheck disable=SC2086  # the unit's words, none with blanks
env -u PLOVER_RUNTIME_DIR $command -action run >"$work/service.log" 2>&1 &
service_pid=$!
pids+=("$service_pid")
for _ in $(seq 100); do [[ -S $runtime/$service-cmd.sock ]] && break; sleep 0.1; done
if [[ -S $runtime/$service-cmd.sock ]]; then
  [[ $(stat -c %a "$runtime") == 755 && $(stat -c %U "$runtime") == root ]] ||
    fail "$runtime is $(stat -c '%a %U' "$runtime"), not 755 root"
  # The core listens on free high ports, away from the fixed ones the other tests use.
  reply=$(python3 - "$runtime/$service-cmd.sock" "$core" <<'EOF'
import base64, json, socket, sys
config = b"mixed-port: 39781\nexternal-controller: 127.0.0.1:39782\n"
def ask(request):
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(sys.argv[1])
        s.sendall(json.dumps(request).encode())
        return s.makefile().read()
print(ask({"cmd": "CoreON", "singboxPath": sys.argv[2], "configData": base64.b64encode(config).decode()}))
print(ask({"cmd": "CoreOFF"}))
EOF
  ) || fail "could not talk to the service"
  [[ $reply == *'"status":"started"'* ]] || fail "the service did not run the packaged core: $reply $(tail -n 5 "$work/service.log")"
else
  fail "the service did not listen at $runtime/$service-cmd.sock: $(tail -n 10 "$work/service.log")"
fi
stop_client "$service_pid"

step "removing and purging"
find "$home" -type f -exec sha256sum {} + | sort > "$work/home-before"
dpkg -r $package >"$work/dpkg-remove.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg-remove.log")"
while read -r path; do
  [[ -d $path && ! -L $path ]] && continue
  [[ -e $path || -L $path ]] && fail "$path is left after removal"
done < "$work/files"
[[ -e $private ]] && fail "$private is left after removal"
compgen -G "$runtime/*.sock" >/dev/null && fail "sockets are left in $runtime"
[[ -e $runtime ]] && fail "$runtime is left after removal"
dpkg -P $package >"$work/dpkg-purge.log" 2>&1 || fail "dpkg -P: $(cat "$work/dpkg-purge.log")"
for left in /etc/systemd/system/$service.service /etc/systemd/system/multi-user.target.wants/$service.service \
  /var/lib/$service "$unit"; do
  [[ -e $left || -L $left ]] && fail "$left is left after purge"
done
grep -rqs "$service" /var/lib/systemd/deb-systemd-helper-enabled && fail "deb-systemd-helper still records $service"
installed && fail "$package is still installed"
find "$home" -type f -exec sha256sum {} + | sort | cmp -s - "$work/home-before" ||
  fail "removal changed the user's own folder"
[[ -f $home/.korvath-vpn/user-settings-of-my-own.json ]] || fail "removal took the user's settings"

if ((failures)); then
  echo "package test: $failures check(s) failed" >&2
  exit 1
fi
step "all checks passed"
