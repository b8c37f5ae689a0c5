#!/usr/bin/env bash
# Installs every package the build, the tests and the client need on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libfyaml-dev nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libssl-dev
  zlib1g-dev libbrotli-dev libboost-dev libcpp-httplib-dev
  libglib2.0-dev libglib2.0-bin gsettings-desktop-schemas libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev llvm-19
  procps psmisc
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev xvfb xauth dbus libxtst-dev
  chromium nodejs fonts-noto-cjk
  python3 python3-yaml
  lintian desktop-file-utils appstream curl
)

missing=()
for package in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! command -v npm >/dev/null; then
  [[ $(id -u) -ne 0 ]] && apt_prefix=(sudo) || apt_prefix=()
  DEBIAN_FRONTEND=noninteractive "${apt_prefix[@]}" apt-get install -y -q --no-install-recommends npm
fi

# The web interface's packages, exactly as its lock file names them;
# again only when the lock file changed since the last install. The
# end-to-end tests and the page benchmarks (bench/page) drive Debian's
# chromium with its playwright-core.
frontend=$(dirname "$0")/../frontend
if [[ ! -f $frontend/node_modules/.package-lock.json ||
      $frontend/package-lock.json -nt $frontend/node_modules/.package-lock.json ]]; then
  (cd "$frontend" && npm ci --no-audit --no-fund --loglevel=error)
fi
