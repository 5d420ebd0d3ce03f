#!/usr/bin/env bash
# Builds the benchmarks twice, as the project's Release preset and as a Debian
# package build (preset bench-debian: dpkg-buildflags' -O2 and hardening), runs
# them in turn on the same CPUs, prints each build's tables and then the Debian
# build's time over the Release build's per stage (fastest repetitions).
# Usage: tools/bench_builds.sh [CPU_LIST [ROUNDS [zuva_bench flags...]]]
# CPU_LIST (taskset's form, default 2,3) should hold two to four otherwise idle
# CPUs; ROUNDS (default 2) runs of each build alternate, so both see the same machine.
set -euo pipefail
cd "$(dirname "$0")/.."
cpus=${1:-2,3}
rounds=${2:-2}
shift $(($# < 2 ? $# : 2))
jobs=${ZUVA_BUILD_JOBS:-4}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for preset in bench bench-debian; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs" --target zuva_bench zuva_process_cost zuva_compare_builds zuvaimg huemill
done
for round in $(seq "$rounds"); do
  for preset in bench bench-debian; do
    echo
    echo "# build: $preset, round $round of $rounds, CPUs $cpus"
    ZUVA_BENCH_SAVE="$out/$preset.$round" taskset -c "$cpus" "build/$preset/bin/zuva_bench" "$@" | sed -n '/^## /,$p'
    taskset -c "$cpus" "build/$preset/bin/zuva_process_cost" "build/$preset/bin/zuvaimg" samples/chart_vga.raw \
      samples/chart_vga_half.raw samples/chart_library.raw
  done
done
cat "$out"/bench.[0-9]* >"$out/bench.all"
cat "$out"/bench-debian.[0-9]* >"$out/bench-debian.all"
build/bench/bin/zuva_compare_builds Release "$out/bench.all" Debian "$out/bench-debian.all"
