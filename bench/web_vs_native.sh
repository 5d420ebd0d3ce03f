#!/usr/bin/env bash
# The WebAssembly module's developVga in Node against the native pipeline, on
# the same frame (samples/photo_vga.raw) and in one run: three rounds, each
# the native benchmark then the Node one, and the medians with their ratio.
# Needs the bench build (cmake --workflow --preset bench) and the web build.
# usage: bench/web_vs_native.sh [BENCH_BUILD] [WEB_BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build/bench}
web=${2:-build/web/npm}
native=() wasm=()
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for round in 1 2 3; do
  "$bench/bin/zuva_bench" --benchmark_filter='^vga/pipeline_photo/' --benchmark_repetitions=5 \
    --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1
  native+=("$(/usr/bin/python3 -c 'import json,sys; print("%.3f" % next(b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"))' "$out")")
  wasm+=("$(node bench/web_pipeline_bench.mjs "$web" samples)")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
n=$(median "${native[@]}")
w=$(median "${wasm[@]}")
echo "native pipeline:        ${native[*]} ms, median $n ms"
echo "WebAssembly in Node:    ${wasm[*]} ms, median $w ms"
echo "ratio: $(/usr/bin/python3 -c "print('%.2f' % ($w / $n))")x"
