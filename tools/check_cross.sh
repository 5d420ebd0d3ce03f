#!/usr/bin/env bash
# Runs the aarch64 and s390x workflows (cross-built, tested under qemu-user), or
# says loudly that they were skipped where tools/install_deps.sh could not set
# up the cross compilers, qemu-user or the targets' libraries.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -e /opt/zuvaimg-cross/ready ]; then
  echo "*** SKIPPED: the aarch64 and s390x workflows (no cross compilers, qemu-user or target libraries) ***" >&2
  exit 0
fi
cmake --workflow --preset aarch64
cmake --workflow --preset s390x
