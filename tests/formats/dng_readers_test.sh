#!/usr/bin/env bash
# The DNG masters zuvaimg-batch writes, opened by other programs that read DNG:
# exiftool validates them without an error or a warning, LibRaw's dcraw_emu
# develops them to the frame's size, and RawTherapee's and darktable's command
# line programs develop them where they are installed. Each reader's rendering
# of the charts and the photograph is measured against zuvaimg's picture and
# printed: LibRaw's and darktable's keep zuvaimg's hues within 6 degrees
# (median), RawTherapee's within 8 (its defaults correct chromatic aberration
# and apply a tone curve that no colour matrix undoes, see the README), and
# every reader's greys stay grey. A library frame has no master, and says so.
# Usage: dng_readers_test.sh ZUVAIMG_BATCH SAMPLES_DIR
set -euo pipefail
batch=$1
samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in exiftool dcraw_emu; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/install_deps.sh installs it)"
done

for sample in chart_vga chart_vga_half photo_vga; do
  cp "$samples/$sample.raw" "$work/"
  touch -d '2003-05-17 10:11:12 UTC' "$work/$sample.raw"
  "$batch" -q --format dng -o "$work/out" "$work/$sample.raw"
  dng=$work/out/$sample.dng
  report=$(exiftool -validate -warning -error -a "$dng")
  [ "$report" = "Validate                        : OK" ] || fail "$sample: exiftool says: $report"
  size=$(exiftool -s3 -ImageSize "$dng")
  date=$(exiftool -s3 -DateTimeOriginal "$dng")
  [ "$date" = "2003:05:17 10:11:12" ] || fail "$sample: DateTimeOriginal is $date"
  dcraw_emu -w -T -Z "$work/libraw.tiff" "$dng" || fail "$sample: dcraw_emu failed"
  developed=$(exiftool -s3 -ImageSize "$work/libraw.tiff")
  [ "$developed" = "$size" ] || fail "$sample: dcraw_emu made $developed, not $size"
  if command -v rawtherapee-cli >/dev/null; then
    rawtherapee-cli -o "$work/rt.png" -n -d -Y -c "$dng" >/dev/null 2>&1 || fail "$sample: rawtherapee-cli failed"
    [ -s "$work/rt.png" ] || fail "$sample: rawtherapee-cli wrote nothing"
  fi
  if command -v darktable-cli >/dev/null; then
    rm -f "$work/dt.png"
    darktable-cli "$dng" "$work/dt.png" --core --configdir "$work/darktable" >/dev/null 2>&1 ||
      fail "$sample: darktable-cli failed"
    [ -s "$work/dt.png" ] || fail "$sample: darktable-cli wrote nothing"
  fi
  echo "$sample: $size, validated, developed"
done

/usr/bin/python3 "$(dirname "$0")/../../tools/dng_colours.py" --batch "$batch" --check 6,RawTherapee=8 \
  "$samples/chart_vga.raw" "$samples/chart_vga_half.raw" "$samples/photo_vga.raw" ||
  fail "a reader's colours are too far from zuvaimg's"

cp "$samples/chart_library.raw" "$work/"
if "$batch" --format dng -o "$work/out" "$work/chart_library.raw" 2>"$work/err"; then
  fail "a library frame gave a DNG"
fi
grep -q "chart_library.raw: cannot encode: a DNG master is made of a VGA frame only" "$work/err" ||
  fail "the library frame's line: $(cat "$work/err")"
