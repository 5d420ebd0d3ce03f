#!/usr/bin/env bash
# Fails when a built program or library holds a fused multiply-add, which
# rounds once where the code's own order rounds twice: every target must be
# compiled with -ffp-contract=off (GCC contracts by default on 64-bit ARM).
# Usage: check_no_fused_multiply_add.sh OBJDUMP FILE...
set -euo pipefail
objdump=$1
shift
# x86-64, 64-bit ARM (scalar and NEON) and IBM Z (scalar and vector) forms.
fused='\s(v?fn?m(add|sub)[0-9a-z]*|fml[as]|madb|madbr|maeb|maebr|msdb|msdbr|mseb|msebr|w?v?fn?m[as][a-z]*db)\s'
status=0
for f in "$@"; do
  if found=$("$objdump" -d --no-show-raw-insn "$f" | grep -E "$fused" | head -5) && [ -n "$found" ]; then
    echo "$f: fused multiply-add:" >&2
    echo "$found" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "no fused multiply-add in $# files"
exit $status
