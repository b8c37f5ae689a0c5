#!/usr/bin/env bash
# The whole test suite: set-up, a warnings-as-errors build with every test,
# the Debian package installed and purged,
# the unit tests again under AddressSanitizer and UBSan, the concurrency tests
# under ThreadSanitizer, and the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# A unity build (several sources of a target compiled as one) with line tables
# instead of full debug information: it takes far less time, keeps -O2's
# warnings, and a failing test's backtrace still names files and lines.
# Day-to-day work keeps scripts/build.sh's defaults, which recompile less per edit.
BUILD_DIR=build bash scripts/build.sh -DKORVATH_WERROR=ON -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The Debian package of that build (with the stand-in core), installed with
# dpkg, used, removed and purged on this machine (as root; skipped otherwise).
bash tests/package/package_test.sh build

# The checking builds: AddressSanitizer and UBSan, ThreadSanitizer, the fuzzers.
bash scripts/build_sanitized.sh

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$(nproc)" -L unit

# The concurrency tests (the bridge, App's calls, plover-service, the
# single-instance lock) under ThreadSanitizer.
tsan_suites='BridgeServer|BridgeServerTest|BridgeRequestTest|AppBindingsTest|WorkerPool|BridgeAppConcurrencyTest'
tsan_suites+='|NodeTests|App|SingleInstance|WindowLifecycleTest'
tsan_suites+='|PipeServerTest|LogRelayTest|ServiceProtocolTest|ServiceLifecycleTest|ServiceLogSocketTest|ServicePeerTest'
# Connect, disconnect and the core watch with the stand-in core, also under
# plover-service in TUN mode (their ports' lock is the tests' own).
tsan_suites+='|ConnectionOperations|TunOperations'
# A table's cases carry its name in front ("Cases/BridgeRequestTest.…").
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --no-tests=error --output-on-failure -j "$(nproc)" -R "^([A-Za-z]+/)?($tsan_suites)\."

# The parsers of outside input under libFuzzer (clang, with ASan and UBSan):
# each fuzzer runs 30 s, two at a time, then replays its kept crash inputs.
FUZZ_SECONDS=30 FUZZ_JOBS=2 bash fuzz/run.sh
