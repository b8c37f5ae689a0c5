#!/usr/bin/env bash
# Sets up, builds and starts the client from this checkout. Arguments go to korvath-client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# A development run: the client also reads extra/mihomo and
# frontend/public/api.config.json of this checkout (an installed client reads
# only beside itself).
KORVATH_RUN_MODE=${KORVATH_RUN_MODE:-dev} exec build/src/client/korvath-client "$@"
