#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it,
# and prints the difference.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r -d '' f; do
  if ! diff -u --label "$f" --label "$f (formatted)" "$f" <(clang-format --style=file "$f"); then status=1; fi
done < <(git ls-files -z -- '*.cpp' '*.h')
exit $status
