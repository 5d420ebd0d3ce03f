#!/usr/bin/python3
"""How close raw editors render zuvaimg's DNG masters to zuvaimg's own picture.

For each frame: zuvaimg-batch writes the BMP and the DNG master; each installed
reader (LibRaw's dcraw_emu, rawtherapee-cli, darktable-cli) develops the DNG
with its defaults; both pictures are cut into 8x8 blocks, averaged in CIELAB
(D65), and the blocks whose chroma in zuvaimg's picture is over 20 give the
median and 90th percentile of the hue difference; the blocks under 5 (greys)
give the reader's median chroma there. --matrix replaces ColorMatrix1 in the
masters (nine numbers, XYZ to camera) to try another one.

usage: tools/dng_colours.py [--batch BUILD/bin/zuvaimg-batch] [--matrix M] FRAME...
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
COLOR_MATRIX_1 = 50721
SUB_IFDS = 330


def srgb_to_lab(rgb):
    c = rgb.astype(numpy.float64) / 255.0
    linear = numpy.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    m = numpy.array([[0.4124564, 0.3575761, 0.1804375], [0.2126729, 0.7151522, 0.0721750],
                     [0.0193339, 0.1191920, 0.9503041]])
    xyz = linear @ m.T / numpy.array([0.95047, 1.0, 1.08883])
    f = numpy.where(xyz > (6 / 29) ** 3, numpy.cbrt(xyz), xyz / (3 * (6 / 29) ** 2) + 4 / 29)
    return numpy.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], -1)


def blocks(lab):
    h, w = lab.shape[0] // 8 * 8, lab.shape[1] // 8 * 8
    return lab[:h, :w].reshape(h // 8, 8, w // 8, 8, 3).mean(axis=(1, 3))


def centred(picture, height, width):
    """The reader's picture cut to the middle height x width (some drop a border)."""
    top = (picture.shape[0] - height) // 2
    left = (picture.shape[1] - width) // 2
    return picture[top:top + height, left:left + width]


def compare(ours, theirs):
    h = min(ours.shape[0], theirs.shape[0]) // 8 * 8
    w = min(ours.shape[1], theirs.shape[1]) // 8 * 8
    a = blocks(srgb_to_lab(centred(ours, h, w)))
    b = blocks(srgb_to_lab(centred(theirs, h, w)))
    chroma_a = numpy.hypot(a[..., 1], a[..., 2])
    chroma_b = numpy.hypot(b[..., 1], b[..., 2])
    coloured = chroma_a > 20
    hue = numpy.degrees(numpy.arctan2(b[..., 2], b[..., 1]) - numpy.arctan2(a[..., 2], a[..., 1]))
    hue = numpy.abs((hue + 180) % 360 - 180)[coloured]
    greys = chroma_b[chroma_a < 5]
    ratio = (chroma_b[coloured] / chroma_a[coloured])
    return {
        'blocks': int(coloured.sum()),
        'median': float(numpy.median(hue)) if hue.size else float('nan'),
        'p90': float(numpy.percentile(hue, 90)) if hue.size else float('nan'),
        'grey_chroma': float(numpy.median(greys)) if greys.size else float('nan'),
        'chroma_ratio': float(numpy.median(ratio)) if ratio.size else float('nan'),
    }


def replace_matrix(path, matrix):
    """Writes the nine SRATIONALs of ColorMatrix1 (over 10000) in place."""
    with open(path, 'r+b') as f:
        data = bytearray(f.read())
        at = struct.unpack_from('<I', data, 4)[0]
        count = struct.unpack_from('<H', data, at)[0]
        for i in range(count):
            tag, _, n, value = struct.unpack_from('<HHII', data, at + 2 + 12 * i)
            if tag == COLOR_MATRIX_1 and n == 9:
                for k, v in enumerate(matrix):
                    struct.pack_into('<iI', data, value + 8 * k, round(v * 10000), 10000)
        f.seek(0)
        f.write(data)


def readers(work):
    """The readers installed: name and how to develop a DNG into a picture file."""
    found = []
    if shutil.which('dcraw_emu'):
        found.append(('LibRaw', lambda dng, out: ['dcraw_emu', '-w', '-T', '-o', '1', '-Z', out + '.tiff', dng], '.tiff'))
    if shutil.which('rawtherapee-cli'):
        found.append(('RawTherapee', lambda dng, out: ['rawtherapee-cli', '-o', out + '.png', '-n', '-d', '-Y', '-c', dng],
                      '.png'))
    if shutil.which('darktable-cli'):
        config = os.path.join(work, 'darktable')
        found.append(('darktable',
                      lambda dng, out: ['darktable-cli', dng, out + '.png', '--core', '--configdir', config], '.png'))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--batch', default=os.path.join(HERE, '..', 'build', 'default', 'bin', 'zuvaimg-batch'))
    parser.add_argument('--matrix', help='nine comma-separated numbers for ColorMatrix1')
    parser.add_argument('frames', nargs='+')
    args = parser.parse_args()
    matrix = [float(v) for v in args.matrix.split(',')] if args.matrix else None
    with tempfile.TemporaryDirectory() as work:
        found = readers(work)
        if not found:
            sys.exit('no DNG reader installed (dcraw_emu, rawtherapee-cli, darktable-cli)')
        print(f"{'frame':<16} {'reader':<12} {'blocks':>6} {'median':>7} {'p90':>7} {'greys':>6} {'chroma':>6}")
        for frame in args.frames:
            name = os.path.splitext(os.path.basename(frame))[0]
            for fmt in ('bmp', 'dng'):
                subprocess.run([args.batch, '-q', '-f', '--format', fmt, '-o', work, frame], check=True)
            dng = os.path.join(work, name + '.dng')
            if matrix:
                replace_matrix(dng, matrix)
            ours = numpy.asarray(Image.open(os.path.join(work, name + '.bmp')).convert('RGB'))
            for reader, command, ext in found:
                out = os.path.join(work, f'{name}_{reader}')
                subprocess.run(command(dng, out), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                theirs = numpy.asarray(Image.open(out + ext).convert('RGB'))
                r = compare(ours, theirs)
                print(f"{name:<16} {reader:<12} {r['blocks']:>6} {r['median']:>6.1f}\u00b0 {r['p90']:>6.1f}\u00b0 "
                      f"{r['grey_chroma']:>6.1f} {r['chroma_ratio']:>6.2f}")


if __name__ == '__main__':
    main()
