#!/usr/bin/env bash
# Makes every picture of the README (docs/*.png) from the committed samples:
# builds zuvaimg, the colour library, vga_strip and the chart writers in the
# default preset's build folder, converts the samples and writes the PNG files.
# First checks that the chart writers still write the committed samples (and
# compares the photograph's, where python3-skimage is installed).
# Usage: tools/make_docs_pictures.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j 6 --target zuvaimg huemill vga_strip make_vga_chart make_library_chart
bin=$root/build/default/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The samples are the pictures' inputs: they must be what their writers write.
"$bin/make_vga_chart" "$work/chart_vga.raw"
"$bin/make_vga_chart" "$work/chart_vga_half.raw" half
"$bin/make_library_chart" "$work/chart_library.raw"
for s in chart_vga chart_vga_half chart_library; do
  cmp -s "$work/$s.raw" "samples/$s.raw" || { echo "samples/$s.raw is not what its writer writes" >&2; exit 1; }
done
# The photograph's mosaic depends on scikit-image's resampling, so another
# version of it may round a few sites differently: that is only reported.
if /usr/bin/python3 -c 'import skimage' 2>/dev/null; then
  /usr/bin/python3 tools/make_photo_mosaic.py "$work/photo_vga.raw"
  cmp -s "$work/photo_vga.raw" samples/photo_vga.raw ||
    echo "note: tools/make_photo_mosaic.py writes another samples/photo_vga.raw here; the committed one is used" >&2
else
  echo "note: python3-skimage is not installed; samples/photo_vga.raw is taken as committed" >&2
fi

# zuvaimg's status is 1 after a conversion and 0 after a failure.
convert() {
  local status=0
  "$bin/zuvaimg" "$@" || status=$?
  [ "$status" -eq 1 ] || { echo "zuvaimg $* failed" >&2; exit 1; }
}

mkdir -p docs
convert "$work/chart_vga.bmp" samples/chart_vga.raw 0 0 0 1
convert "$work/chart_library.bmp" samples/chart_library.raw 125952 1 0 0
convert "$work/photo_vga.bmp" samples/photo_vga.raw 0 0 0 1
for p in chart_vga chart_library photo_vga; do
  "$bin/vga_strip" --bmp "$work/$p.bmp" "docs/$p.png"
done
"$bin/vga_strip" samples/photo_vga.raw docs/strip_photo_vga.png
"$bin/vga_strip" samples/chart_vga.raw docs/strip_chart_vga.png
# The page after developing the samples, from the web build in headless chromium.
cmake --preset web >/dev/null && cmake --build --preset web >/dev/null
/usr/bin/python3 tests/web/browser_test.py --web-dir build/web/page --samples samples --native-bin "$bin" \
  --screenshot docs/web_page.png >/dev/null
ls -l docs/*.png
