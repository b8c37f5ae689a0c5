#!/usr/bin/env bash
# The test command's three checking builds, one after the other: the unit
# tests under AddressSanitizer and UBSan (build-asan), the concurrency tests'
# programs under ThreadSanitizer (build-tsan) and the fuzzers (build-fuzz,
# clang). scripts/test.sh runs it after the main tests, then runs what it built.
set -euo pipefail
cd "$(dirname "$0")/.."

# Unity builds with line tables, as in the test command's main build: line
# tables are all a sanitizer report needs to name files and lines.
CHECK_BUILD_FLAGS=(-DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
  -DCMAKE_UNITY_BUILD=ON)

TSAN_TARGETS=(bridge_server_tests bridge_unit_tests bridge_app_concurrency_test app_node_test client_unit_tests
  shell_unit_tests service_unit_tests service_process_test app_connection_test app_tun_test)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "${CHECK_BUILD_FLAGS[@]}" -DKORVATH_WERROR=ON \
  -DKORVATH_SANITIZE=ON -DKORVATH_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan --target unit_tests

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${CHECK_BUILD_FLAGS[@]}" \
  -DKORVATH_WERROR=ON -DKORVATH_TSAN=ON -DKORVATH_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target "${TSAN_TARGETS[@]}"

CC=clang-19 CXX=clang++-19 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${CHECK_BUILD_FLAGS[@]}" -DKORVATH_WERROR=ON \
  -DKORVATH_BUILD_FUZZERS=ON -DKORVATH_BUILD_TESTS=OFF -DKORVATH_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzzers
