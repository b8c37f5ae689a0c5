#!/usr/bin/env bash
# Runs every fuzzer built in build-fuzz (or $FUZZ_BUILD_DIR) for
# $FUZZ_SECONDS seconds each (30 by default), $FUZZ_JOBS at a time (2), on a
# copy of its seed corpus in a temporary folder, so the repository's corpus
# never grows; then replays its kept crash inputs from regressions/<name>.
# Fails when any fuzzer crashes; the crashing input is kept under
# $FUZZ_ARTIFACTS (a temporary folder by default) and its log is printed.
set -euo pipefail
shopt -s nullglob
fuzz_dir=$(cd "$(dirname "$0")" && pwd)
build_dir=${FUZZ_BUILD_DIR:-$fuzz_dir/../build-fuzz}
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/korvath-fuzz.XXXXXX")
artifacts=${FUZZ_ARTIFACTS:-$work/artifacts}
mkdir -p "$artifacts"
trap 'rm -rf "$work/corpus"' EXIT
# Reports name functions and lines when the symbolizer of clang's release is there.
if [[ -x /usr/lib/llvm-19/bin/llvm-symbolizer ]]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer
fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

names=()
for corpus in "$fuzz_dir"/corpus/*/; do names+=("$(basename "$corpus")"); done

run_one() {
  local name=$1 program=$build_dir/fuzz/fuzz_$1 log=$work/$1.log
  mkdir -p "$work/corpus/$name" "$artifacts/$name"
  cp -r "$fuzz_dir/corpus/$name/." "$work/corpus/$name/"
  if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name/" "$work/corpus/$name" >"$log" 2>&1; then
    echo "fuzz: $name FAILED (input kept in $artifacts/$name/)"; tail -n 60 "$log"; return 1
  fi
  local regressions=("$fuzz_dir/regressions/$name"/*)
  if ((${#regressions[@]})) && ! "$program" "${regressions[@]}" >>"$log" 2>&1; then
    echo "fuzz: $name FAILED on a kept regression input"; tail -n 60 "$log"; return 1
  fi
  echo "fuzz: $name ok, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs," \
    "${#regressions[@]} regression input(s) checked"
}

failed=0
running=0
for name in "${names[@]}"; do
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
if ((failed)); then
  echo "fuzz: a fuzzer failed; logs in $work"
  exit 1
fi
rm -rf "$work"
