#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it,
# naming each place.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r -n 16 -P "$(nproc)" clang-format --style=file --dry-run --Werror
