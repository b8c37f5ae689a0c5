#!/usr/bin/env bash
# Connect-time generation, side by side with the peer scripts of the shared
# benchmark, in one run: for each of the small, medium and large subscriptions
# and each round, our driver, Node with js-yaml and Node with yaml run one
# after the other; the medians of the rounds and their ratios are printed.
#
# usage: bench/run_connect_bench.sh [--build DIR] [--rounds N] [--work DIR] [--shared DIR]
#   --build   build directory holding bench/connect_bench (default: build-core)
#   --rounds  interleaved rounds per size (default: 5)
#   --work    scratch directory for inputs, peers and outputs (default: $TMPDIR/korvath-connect-bench)
#   --shared  the shared benchmark folder with gen_config.py and peers/ (default: ../shared/bench)
# Needs node and npm (the peers are installed with npm ci into the scratch
# directory) and Debian's python3-yaml and python3-cryptography for the check.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-core"
rounds=5
work="${TMPDIR:-/tmp}/korvath-connect-bench"
shared="$root/../shared/bench"
while (($#)); do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --shared) shared=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rounds N] [--work DIR] [--shared DIR]" >&2; exit 2 ;;
  esac
done
shared=$(cd "$shared" && pwd)
driver="$build/bench/connect_bench"
[[ -x "$driver" ]] || { echo "missing $driver: build the target connect_bench first" >&2; exit 1; }

mkdir -p "$work/inputs" "$work/results" "$work/out"
rm -f "$work"/results/*.json
python3 "$shared/gen_config.py" --seed 1 --out-dir "$work/inputs" >/dev/null
if [[ ! -d "$work/peers/node/node_modules" ]]; then
  rm -rf "$work/peers"
  cp -r "$shared/peers" "$work/peers"
  chmod -R u+w "$work/peers"
  (cd "$work/peers/node" && npm ci --silent --no-audit --no-fund)
fi

declare -A iterations=([small]=20 [medium]=8 [large]=4)
declare -A slowIterations=([small]=8 [medium]=3 [large]=2)
echo "machine: $(nproc) cores, $(uname -sr); node $(node --version); load $(cut -d' ' -f1-3 /proc/loadavg)"
for size in small medium large; do
  input="$work/inputs/$size.yaml"
  node=$(cat "$work/inputs/$size.node.txt")
  for round in $(seq "$rounds"); do
    "$driver" "$input" "$node" "${iterations[$size]}" --home "$work/home-$size" \
      --json "$work/results/$size-korvath-$round.json"
    "$driver" "$input" "$node" "${iterations[$size]}" --home "$work/home-$size-fresh" --fresh-manager \
      --json "$work/results/$size-fresh-$round.json"
    "$driver" "$input" "$node" "${iterations[$size]}" --home "$work/home-$size-default" --default-allocator \
      --json "$work/results/$size-default-$round.json"
    node "$work/peers/node/peer_jsyaml.js" "$input" "$node" "${iterations[$size]}" \
      --out "$work/out/jsyaml-$size.data.yaml" --json "$work/results/$size-jsyaml-$round.json"
    node "$work/peers/node/peer_yaml.js" "$input" "$node" "${slowIterations[$size]}" \
      --out "$work/out/yaml-$size.data.yaml" --json "$work/results/$size-yaml-$round.json"
  done
done

echo
echo "outputs (the same configuration from every implementation gives the same digest):"
for size in small medium large; do
  /usr/bin/python3 "$shared/peers/python/verify_output.py" "$(cat "$work/inputs/$size.node.txt")" \
    "$work/home-$size/config.data.yaml" "$work/home-$size-fresh/config.data.yaml" \
    "$work/home-$size-default/config.data.yaml" "$work/out/jsyaml-$size.data.yaml" "$work/out/yaml-$size.data.yaml"
done

echo
python3 - "$work/results" "$rounds" <<'PY'
import json, statistics, sys, os
results, rounds = sys.argv[1], int(sys.argv[2])
def runs(size, impl):
    return [json.load(open(os.path.join(results, f"{size}-{impl}-{r}.json"))) for r in range(1, rounds + 1)]
def med(size, impl, key):
    return statistics.median(r[key] for r in runs(size, impl))
def rss(size, impl):
    return max(r["peak_rss_mb"] for r in runs(size, impl))
sizes = ("small", "medium", "large")
rows = {}
for size in sizes:
    rows[size] = {
        "gen": med(size, "korvath", "generation_median_ms"),
        "whole": med(size, "korvath", "median_ms"),
        "fresh": med(size, "fresh", "generation_median_ms"),
        "default": med(size, "default", "generation_median_ms"),
        "adjust": med(size, "korvath", "adjust_median_ms"),
        "save": med(size, "korvath", "save_median_ms"),
        "parse": med(size, "korvath", "parse_median_ms"),
        "js": med(size, "jsyaml", "median_ms"),
        "yaml": med(size, "yaml", "median_ms"),
    }
print("Milliseconds per connect (median of the rounds' medians):")
print()
print("| size | ours: generation | ours: read + parse + generation | ours: generation, new manager "
      "| ours: generation, default allocator | node + js-yaml | node + yaml |")
print("|---|---:|---:|---:|---:|---:|---:|")
for size in sizes:
    r = rows[size]
    print(f"| {size} | {r['gen']:.1f} | {r['whole']:.1f} | {r['fresh']:.1f} | {r['default']:.1f} | {r['js']:.1f} | {r['yaml']:.1f} |")
print()
print("How many times faster than the peers (peer ms / our ms):")
print()
print("| size | js-yaml / generation | yaml / generation | js-yaml / with parse | yaml / with parse "
      "| js-yaml / new manager | js-yaml / default allocator |")
print("|---|---:|---:|---:|---:|---:|---:|")
for size in sizes:
    r = rows[size]
    print(f"| {size} | {r['js']/r['gen']:.1f} | {r['yaml']/r['gen']:.1f} | {r['js']/r['whole']:.1f} "
          f"| {r['yaml']/r['whole']:.1f} | {r['js']/r['fresh']:.1f} | {r['js']/r['default']:.1f} |")
print()
print("Peak resident memory (MiB, highest of the rounds):")
print()
print("| size | ours | ours, new manager | ours, default allocator | node + js-yaml | node + yaml |")
print("|---|---:|---:|---:|---:|---:|")
for size in sizes:
    print(f"| {size} | {rss(size, 'korvath'):.0f} | {rss(size, 'fresh'):.0f} | {rss(size, 'default'):.0f} "
          f"| {rss(size, 'jsyaml'):.0f} | {rss(size, 'yaml'):.0f} |")
print()
print("Our phases (ms): AdjustConfig is the copy and all edits; SaveConfig is the YAML text, the seal and")
print("the atomic write with its fsync, which alone is about 10 ms whatever the size.")
print()
print("| size | parse | AdjustConfig | SaveConfig |")
print("|---|---:|---:|---:|")
for size in sizes:
    r = rows[size]
    print(f"| {size} | {r['parse']:.1f} | {r['adjust']:.1f} | {r['save']:.1f} |")
print()
print("Growth of ours (input bytes grow 13.8x small->medium, 4.7x medium->large):")
for a, b in (("small", "medium"), ("medium", "large")):
    print(f"  {a}->{b}: generation x{rows[b]['gen']/rows[a]['gen']:.1f}, "
          f"with parse x{rows[b]['whole']/rows[a]['whole']:.1f}, new manager x{rows[b]['fresh']/rows[a]['fresh']:.1f}, "
          f"AdjustConfig x{rows[b]['adjust']/rows[a]['adjust']:.1f}, parse x{rows[b]['parse']/rows[a]['parse']:.1f}")
PY
