#!/usr/bin/env bash
# The configuration tree's benchmark, then the Node js-yaml peer on the same
# inputs in the same run, for context (the peer prints its own phases: parse,
# copy_dump + copy_parse = its deep copy, dump).
#
# usage: bench/run_tree_bench.sh [--build DIR] [--work DIR] [--shared DIR] [-- tree_bench flags]
#   --build   build directory holding bench/tree_bench (default: build)
#   --work    scratch directory for inputs and the peer (default: $TMPDIR/korvath-tree-bench)
#   --shared  the shared benchmark folder with gen_config.py and peers/ (default: ../shared/bench)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
work="${TMPDIR:-/tmp}/korvath-tree-bench"
shared="$root/../shared/bench"
while (($#)); do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --shared) shared=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--build DIR] [--work DIR] [--shared DIR] [-- tree_bench flags]" >&2; exit 2 ;;
  esac
done

mkdir -p "$work"
inputs="$work/inputs"
if [[ ! -f "$inputs/large.yaml" ]]; then
  python3 "$shared/gen_config.py" --seed 1 --out-dir "$inputs"
fi
# The shared folder may be read-only: the peer is installed in a copy.
peer="$work/peers-node"
if [[ ! -d "$peer/node_modules" ]]; then
  rm -rf "$peer"
  cp -r "$shared/peers/node" "$peer"
  (cd "$peer" && npm ci --no-audit --no-fund >/dev/null)
fi

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== tree_bench, default glibc malloc"
"$build/bench/tree_bench" --inputs="$inputs" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"
# Freed memory that glibc keeps is not faulted in again at the next parse;
# on virtual machines those page faults are a large share of the time.
echo "== tree_bench, malloc keeping freed memory (no trimming, no mmap below 256 MiB)"
GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=268435456 \
  "$build/bench/tree_bench" --inputs="$inputs" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"

for size in small medium large; do
  node "$peer/peer_jsyaml.js" "$inputs/$size.yaml" "$(cat "$inputs/$size.node.txt")" 6 | sed "s/^/[$size] /"
done
