#!/usr/bin/env bash
# Sets up, builds and starts the client. Arguments go to korvath-client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec build/src/client/korvath-client "$@"
