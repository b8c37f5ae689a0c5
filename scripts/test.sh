#!/usr/bin/env bash
# The whole test suite: set-up, a warnings-as-errors build with every test,
# the Debian package installed and purged,
# the unit tests again under AddressSanitizer and UBSan, the concurrency tests
# under ThreadSanitizer, and the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

BUILD_DIR=build bash scripts/build.sh -DKORVATH_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The Debian package of that build (with the stand-in core), installed with
# dpkg, used, removed and purged on this machine (as root; skipped otherwise).
bash tests/package/package_test.sh build

BUILD_DIR=build-asan BUILD_TYPE=Debug BUILD_TARGET=unit_tests bash scripts/build.sh -DKORVATH_WERROR=ON \
  -DKORVATH_SANITIZE=ON -DKORVATH_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -L unit

# The concurrency tests (the bridge, App's calls, plover-service, the
# single-instance lock) under ThreadSanitizer; only their programs are built.
tsan_targets=(bridge_server_tests bridge_unit_tests bridge_app_concurrency_test app_node_test client_unit_tests
  shell_unit_tests service_unit_tests service_process_test app_connection_test app_tun_test)
tsan_suites='BridgeServer|BridgeServerTest|BridgeRequestTest|AppBindingsTest|WorkerPool|BridgeAppConcurrencyTest'
tsan_suites+='|NodeTests|App|SingleInstance|WindowLifecycleTest'
tsan_suites+='|PipeServerTest|LogRelayTest|ServiceProtocolTest|ServiceLifecycleTest|ServiceLogSocketTest|ServicePeerTest'
# Connect, disconnect and the core watch with the stand-in core, also under
# plover-service in TUN mode (their ports' lock is the tests' own).
tsan_suites+='|ConnectionOperations|TunOperations'
# -O1 with line tables only: much quicker to compile, and reports still name lines.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DKORVATH_WERROR=ON -DKORVATH_TSAN=ON -DKORVATH_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target "${tsan_targets[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -R "^($tsan_suites)\."

# The parsers of outside input under libFuzzer (clang, with ASan and UBSan):
# each fuzzer runs 30 s, two at a time, then replays its kept crash inputs.
CC=clang-19 CXX=clang++-19 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVATH_WERROR=ON \
  -DKORVATH_BUILD_FUZZERS=ON -DKORVATH_BUILD_TESTS=OFF -DKORVATH_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzzers
FUZZ_SECONDS=30 FUZZ_JOBS=2 bash fuzz/run.sh
