#!/usr/bin/env bash
# Builds the benchmarks twice, as the project's Release preset and as a Debian
# package build (preset bench-debian: dpkg-buildflags' -O2 and hardening), runs
# both on the same CPUs, prints each build's tables and the second build's time
# over the first's per stage. Usage: tools/bench_builds.sh [CPU_LIST] [zuva_bench flags...]
# CPU_LIST (taskset's form, default 2,3) should hold two to four otherwise idle CPUs.
set -euo pipefail
cd "$(dirname "$0")/.."
cpus=${1:-2,3}
shift || true
jobs=${ZUVA_BUILD_JOBS:-4}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for preset in bench bench-debian; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs" --target zuva_bench zuva_process_cost zuva_compare_builds zuvaimg huemill
done
for preset in bench bench-debian; do
  echo
  echo "# build: $preset"
  ZUVA_BENCH_SAVE="$out/$preset.txt" taskset -c "$cpus" "build/$preset/bin/zuva_bench" "$@" | sed -n '/^## /,$p'
  taskset -c "$cpus" "build/$preset/bin/zuva_process_cost" "build/$preset/bin/zuvaimg" samples/chart_vga.raw \
    samples/chart_vga_half.raw
done
build/bench/bin/zuva_compare_builds Release "$out/bench.txt" Debian "$out/bench-debian.txt"
