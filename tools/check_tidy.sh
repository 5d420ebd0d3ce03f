#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the product code of a build folder's
# compilation database; fails on any finding. Tests, tools and benchmarks are
# not product code and are not checked.
set -euo pipefail
build=${1:?usage: check_tidy.sh BUILD_DIR}
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if ! run-clang-tidy -p "$build" -j "$jobs" -quiet "^$root/(api|batch|core|formats|six_field|geometry|host|host_library|host_vga|huemill|maths|platform|python|vga)/" >"$out" 2>&1 ||
   grep -q -E '(warning|error): ' "$out"; then
  sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -v -E '^(clang-tidy|Suppressed|Use -header-filter|[0-9]+ warnings? (and [0-9]+ errors? )?generated)' >&2
  exit 1
fi
