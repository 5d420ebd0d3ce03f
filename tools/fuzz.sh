#!/usr/bin/env bash
# Runs one fuzz harness for a given time on a scratch copy of its corpus, so the
# committed corpus never grows by itself.  New findings land in ./fuzz-findings.
#   tools/fuzz.sh BUILD/bin/fuzz_x tests/fuzz/corpus/fuzz_x [SECONDS] [extra libFuzzer flags]
# For long runs: build with `cmake --preset sanitize` and pass e.g. 3600 seconds.
set -euo pipefail
harness=$1
corpus=$2
seconds=${3:-30}
shift $(( $# < 3 ? $# : 3 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
if [ -d "$corpus" ]; then cp -r "$corpus"/. "$work/corpus/"; fi
findings=${ZUVA_FUZZ_FINDINGS:-$PWD/fuzz-findings}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$findings"
# Quick inputs get more of the schedule: a whole conversion costs a hundred
# times a refused one under the sanitizers.
"$harness" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
  -entropic_scale_per_exec_time=1 \
  -artifact_prefix="$findings/" "$@" "$work/corpus"
