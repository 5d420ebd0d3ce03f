#!/usr/bin/env bash
# Builds the sanitizer preset's fuzz harnesses and runs every one of them in
# parallel for a given time, each on a scratch copy of its committed corpus.
#   tools/fuzz_all.sh [SECONDS] [extra libFuzzer flags]
# Logs and findings go to $ZUVA_FUZZ_OUT (default ./fuzz-out), one folder per
# harness; the exit status is non-zero if any harness found something.
set -euo pipefail
seconds=${1:-600}
shift $(( $# < 1 ? $# : 1 ))
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZUVA_FUZZ_BUILD:-$root/build/sanitize}
out=${ZUVA_FUZZ_OUT:-$PWD/fuzz-out}

if [ "$build" = "$root/build/sanitize" ]; then
  (cd "$root" && cmake --preset sanitize >/dev/null)
fi
harnesses=()
for source in "$root"/tests/fuzz/fuzz_*.cpp; do harnesses+=("$(basename "$source" .cpp)"); done
cmake --build "$build" --target "${harnesses[@]}"

mkdir -p "$out"
pids=()
for name in "${harnesses[@]}"; do
  mkdir -p "$out/$name"
  ZUVA_FUZZ_FINDINGS="$out/$name" "$root/tools/fuzz.sh" "$build/bin/$name" "$root/tests/fuzz/corpus/$name" \
    "$seconds" "$@" >"$out/$name.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!harnesses[@]}"; do
  name=${harnesses[$i]}
  if wait "${pids[$i]}"; then result=clean; else result=FOUND; status=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/$name.log")
  last=$(grep -E '^#[0-9]+' "$out/$name.log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  echo "$name: $result, ${runs:-?} runs, ${rate:-?} exec/s, ${last:-no status line} (log $out/$name.log)"
done
exit $status
