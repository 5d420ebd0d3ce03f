#!/usr/bin/env bash
# Frames per second of zuvaimg-batch with its input and output in memory (tmpfs),
# so the program and not the disk is timed: BMP and PNG, -j 1 and the default -j,
# several rounds, with the spread, the ratios the batch command aims at (the
# default -j at least 0.8 of the cores' worth of -j 1, PNG at least 0.7 of BMP's
# rate), the CPU time and page faults a frame, and the PNG sizes. Run by hand;
# nothing in the tests runs it.
# Usage: bench/batch_throughput.sh [FRAMES [ROUNDS [CPU_LIST]]]
#   FRAMES   frames in the folder (default 1000; 640x480, 300 KiB each)
#   ROUNDS   rounds of the four runs (default 3); the table gives median, lowest, highest
#   CPU_LIST run on these CPUs only (taskset's form, e.g. 0-3): a figure less
#            disturbed by other work; the default -j is then the number of them
# ZUVA_BATCH names the program (default build/bench/bin/zuvaimg-batch, built when
# missing); ZUVA_BENCH_DIR a tmpfs folder to work in (default /dev/shm).
# ZUVA_BATCH_BEFORE names a second program (an earlier build) run in turn with
# the first in every round, so both are timed on the same machine at once.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-1000}
rounds=${2:-3}
cpus=${3:-}
batch=${ZUVA_BATCH:-build/bench/bin/zuvaimg-batch}
if [ ! -x "$batch" ] && [ -z "${ZUVA_BATCH:-}" ]; then
  cmake --preset bench >/dev/null
  cmake --build build/bench -j "${ZUVA_BUILD_JOBS:-4}" --target zuvaimg-batch >/dev/null
fi
base=${ZUVA_BENCH_DIR:-/dev/shm}
if [ "$(stat -f -c %T "$base")" != tmpfs ]; then
  echo "bench/batch_throughput.sh: $base is not a tmpfs folder (set ZUVA_BENCH_DIR)" >&2
  exit 2
fi
work=$(mktemp -d "$base/zuvaimg-batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
run=()
[ -n "$cpus" ] && run=(taskset -c "$cpus")
cores=$("${run[@]}" nproc)

# The frames: the two VGA samples in turn, each moved down and across by an even
# number of rows and columns (which keeps the colour filter's pattern), so every
# frame differs and all look like camera frames.
/usr/bin/python3 - "$work/in" "$frames" samples/photo_vga.raw samples/chart_vga.raw <<'EOF'
import os, sys
out, count, sources = sys.argv[1], int(sys.argv[2]), [open(p, "rb").read() for p in sys.argv[3:]]
os.mkdir(out)
w, h = 640, 480
for i in range(count):
    src = sources[i % len(sources)]
    dy, dx = 2 * ((i // 2) % (h // 2)), 2 * ((i // 2 * 7) % (w // 2))
    rows = [src[y * w:(y + 1) * w] for y in range(h)]
    rows = rows[h - dy:] + rows[:h - dy]
    with open(os.path.join(out, "%05d.raw" % i), "wb") as f:
        f.write(b"".join(r[w - dx:] + r[:w - dx] for r in rows))
EOF

echo "# zuvaimg-batch into tmpfs: $frames frames of 640x480, $rounds rounds, ${cpus:+CPUs $cpus, }$cores cores"
programs=("after=$batch")
[ -n "${ZUVA_BATCH_BEFORE:-}" ] && programs=("before=$ZUVA_BATCH_BEFORE" "after=$batch")
echo "# program: $batch${ZUVA_BATCH_BEFORE:+ (before: $ZUVA_BATCH_BEFORE)}"
echo "# CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) online; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

results="$work/results"
: >"$results"
for _ in $(seq "$rounds"); do
  for format in bmp png; do
    for jobs in 1 default; do
      for program in "${programs[@]}"; do
        args=(-q -o "$work/out")
        [ "$format" = png ] && args+=(--png)
        [ "$jobs" = 1 ] && args+=(-j 1)
        rm -rf "$work/out"
        start=$EPOCHREALTIME
        "${run[@]}" /usr/bin/time -f '%U %S %R' -o "$work/cpu" "${program#*=}" "${args[@]}" "$work/in"
        end=$EPOCHREALTIME
        read -r user sys faults <"$work/cpu"
        bytes=$(du -sb "$work/out" | cut -f1)
        echo "${program%%=*} $format $jobs $start $end $user $sys $faults $bytes" >>"$results"
      done
    done
  done
done
echo "# load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$results" "$frames" "$cores" <<'EOF'
import statistics, sys
path, frames, cores = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
runs, programs = {}, []
for line in open(path):
    prog, fmt, jobs, start, end, user, sys_, faults, size = line.split()
    if prog not in programs:
        programs.append(prog)
    wall, cpu = float(end) - float(start), float(user) + float(sys_)
    runs.setdefault((prog, fmt, jobs), []).append({"rate": frames / wall, "cpu": cpu / frames * 1e3,
                                                   "busy": cpu / wall, "faults": int(faults) / frames,
                                                   "size": int(size)})
def col(key, what): return [r[what] for r in runs[key]]
def med(key, what): return statistics.median(col(key, what))
def spread(xs, form="%.0f"): return (form + " (" + form + " - " + form + ")") % (statistics.median(xs), min(xs), max(xs))
print()
print("| program | output | -j | frames/s, median (lowest - highest) | CPUs busy | CPU ms per frame "
      "| page faults per frame | KiB per picture |")
print("|---|---|---|---:|---:|---:|---:|---:|")
for prog in programs:
    for fmt in ("bmp", "png"):
        for jobs in ("1", "default"):
            key = (prog, fmt, jobs)
            print("| %s | %s | %s | %s | %.1f | %.3f | %.1f | %.0f |" % (
                prog, fmt.upper(), jobs if jobs == "1" else "default (%d)" % cores, spread(col(key, "rate")),
                med(key, "busy"), med(key, "cpu"), med(key, "faults"), med(key, "size") / frames / 1024))
print()
# Each round's runs saw about the same machine: the ratios are taken round by
# round, then given as median (lowest - highest).
def ratio(num, den, scale=1.0):
    return [a / (b * scale) for a, b in zip(col(num, "rate"), col(den, "rate"))]
def verdict(xs, target):
    return "%s, target >= %.2f: %s" % (spread(xs, "%.2f"), target, "met" if statistics.median(xs) >= target else "not met")
for prog in programs:
    if len(programs) > 1:
        print("%s:" % prog)
    for fmt in ("bmp", "png"):
        one, many = (prog, fmt, "1"), (prog, fmt, "default")
        print("%s: default -j rate / (%d x the -j 1 rate): %s" % (fmt.upper(), cores,
              verdict(ratio(many, one, cores), 0.8)))
        # What the program itself allows: the ratio with every core its own, from
        # the CPU time a frame takes at the default -j and at -j 1.
        own = [a / b for a, b in zip(col(one, "cpu"), col(many, "cpu"))]
        print("     from CPU time per frame (every core free): %s" % spread(own, "%.2f"))
    print("PNG rate / BMP rate, default -j: %s" % verdict(ratio((prog, "png", "default"), (prog, "bmp", "default")),
                                                          0.7))
    print("PNG rate / BMP rate, -j 1: %s" % verdict(ratio((prog, "png", "1"), (prog, "bmp", "1")), 0.7))
    print("PNG size / BMP size: %.3f" % (med((prog, "png", "1"), "size") / med((prog, "bmp", "1"), "size")))
EOF
