#!/usr/bin/env bash
# Fails when a tracked Python file (sources, tests, tools, benchmarks, type
# stubs) draws any message from flake8, with the settings of .flake8 at the root.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's interpreter, which has Debian's flake8 (tools/install_deps.sh).
python=${ZUVA_LINT_PYTHON:-/usr/bin/python3}
git ls-files -z -- '*.py' '*.pyi' | xargs -0 -r "$python" -m flake8 --
