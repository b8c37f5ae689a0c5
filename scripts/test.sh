#!/usr/bin/env bash
# The whole test suite: set-up, a warnings-as-errors build with every test,
# then the unit tests again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

BUILD_DIR=build bash scripts/build.sh -DKORVATH_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"

BUILD_DIR=build-asan BUILD_TYPE=Debug BUILD_TARGET=unit_tests bash scripts/build.sh -DKORVATH_WERROR=ON \
  -DKORVATH_SANITIZE=ON -DKORVATH_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -L unit
