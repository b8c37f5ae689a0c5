#!/usr/bin/env bash
# Builds the web interface, then configures and builds into build/ (or
# $BUILD_DIR; only $BUILD_TARGET when set). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
# The web interface first: the client compiles its bundle in.
# Quiet unless it fails; then what it said.
if ! page_build=$(cd frontend && npm run --silent build 2>&1); then
  printf '%s\n' "$page_build" >&2
  exit 1
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build_dir" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
