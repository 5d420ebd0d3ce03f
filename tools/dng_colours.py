#!/usr/bin/python3
"""How close raw editors render zuvaimg's DNG masters to zuvaimg's own picture.

For each frame: zuvaimg-batch writes the BMP and the DNG master; each installed
reader (LibRaw's dcraw_emu, rawtherapee-cli, darktable-cli) develops the DNG
with its defaults; both pictures are cut into 8x8 blocks, averaged in CIELAB
(D65), and the blocks whose chroma in zuvaimg's picture is over 20 give the
median and 90th percentile of the hue difference; the blocks under 5 (greys)
give the reader's median chroma there. --by-hue breaks the differences down by
zuvaimg's hue, signed, with the chroma ratio: where a reader turns hues.
--matrix replaces ColorMatrix1 in the masters (nine numbers, XYZ to camera) to
try another one, --matrix2 ColorMatrix2 (the second D65 calibration, which
RawTherapee takes and the others leave). --fit prints the ColorMatrix1 that
renders the frames' balanced camera channels, through the sRGB curve, closest
in hue to zuvaimg's pictures, and measures it (a quick start). --fit-readers
fits it to the renderings of the named readers themselves, which is how the
masters' matrices were made (--second fits ColorMatrix2 instead);
FIT_ITERATIONS and WORST_WEIGHT in the environment set how long it searches and
how much the worst median counts against the mean spread; --check makes it a
test (a bound for every reader, or READER=DEGREES for one, the bare number for
the rest).

usage: tools/dng_colours.py [--batch BUILD/bin/zuvaimg-batch] [--readers R,...] [--check [R=]DEGREES,...] [--by-hue]
                            [--matrix M] [--matrix2 M] [--fit | --fit-readers R,... [--second]] FRAME...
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
GREY_CHROMA = 3  # the most chroma a reader's greys may have
COLOR_MATRIX_1 = 50721
COLOR_MATRIX_2 = 50722
SUB_IFDS = 330


def srgb_to_lab(rgb):
    c = rgb.astype(numpy.float64) / 255.0
    linear = numpy.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    m = numpy.array([[0.4124564, 0.3575761, 0.1804375], [0.2126729, 0.7151522, 0.0721750],
                     [0.0193339, 0.1191920, 0.9503041]])
    xyz = linear @ m.T / numpy.array([0.95047, 1.0, 1.08883])
    f = numpy.where(xyz > (6 / 29) ** 3, numpy.cbrt(xyz), xyz / (3 * (6 / 29) ** 2) + 4 / 29)
    return numpy.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], -1)


XYZ_TO_SRGB = numpy.array([[3.2404542, -1.5371385, -0.4985314], [-0.9692660, 1.8760108, 0.0415560],
                           [0.0556434, -0.2040259, 1.0572252]])


def expansion_table():
    """The pipeline's expansion table, from its header."""
    text = open(os.path.join(HERE, '..', 'vga', 'expand_raw.h')).read()
    body = text[text.index('vga_expand_table = {') + len('vga_expand_table = {'):]
    return numpy.array([int(v) for v in body[:body.index('}')].replace('\n', ' ').split(',') if v.strip()])


def camera_blocks(frame, width, height, neutral):
    """Mean balanced camera channels of each 8x8 block, 0..1."""
    codes = numpy.fromfile(frame, numpy.uint8)[:width * height].reshape(height, width)
    linear = expansion_table()[codes] * 64 / 55680.0
    r = linear[0::2, 0::2] / neutral[0]
    g = (linear[0::2, 1::2] + linear[1::2, 0::2]) / 2
    b = linear[1::2, 1::2] / neutral[2]
    planes = numpy.stack([r, g, b], -1)  # one value per 2x2 site group
    h, w = planes.shape[0] // 4 * 4, planes.shape[1] // 4 * 4
    return planes[:h, :w].reshape(h // 4, 4, w // 4, 4, 3).mean(axis=(1, 3))


def linear_to_lab(linear):
    c = numpy.clip(linear, 0, 1)
    encoded = numpy.where(c <= 0.0031308, 12.92 * c, 1.055 * c ** (1 / 2.4) - 0.055)
    return srgb_to_lab(encoded * 255)


CHROMA_WEIGHT = float(os.environ.get('CHROMA_WEIGHT', '1'))
WORST_WEIGHT = float(os.environ.get('WORST_WEIGHT', '0.5'))


def hue_cost(a_free, cams, targets):
    a = numpy.zeros((3, 3))
    a[:, :2] = numpy.reshape(a_free, (3, 2))
    a[:, 2] = 1 - a[:, 0] - a[:, 1]  # rows sum to 1: a balanced grey stays grey
    hues, chromas = [], []
    for cam, target in zip(cams, targets):
        rendered = linear_to_lab(cam @ a.T)
        target_chroma = numpy.hypot(target[..., 1], target[..., 2])
        coloured = target_chroma > 20
        d = numpy.degrees(numpy.arctan2(rendered[..., 2], rendered[..., 1])
                          - numpy.arctan2(target[..., 2], target[..., 1]))
        hues.append(numpy.abs((d + 180) % 360 - 180)[coloured])
        # Chroma too, so that near-greys are not pushed into colour.
        chromas.append(numpy.hypot(rendered[..., 1], rendered[..., 2]) - target_chroma)
    hue = numpy.concatenate(hues)
    chroma = numpy.concatenate(chromas)
    return float(numpy.mean(hue ** 2) + CHROMA_WEIGHT * numpy.mean(chroma ** 2)), a


def nelder_mead(f, x0, step=0.1, iterations=1500):
    points = [numpy.array(x0, float)] + [numpy.array(x0, float) + step * numpy.eye(len(x0))[i] for i in range(len(x0))]
    values = [f(p) for p in points]
    for _ in range(iterations):
        order = numpy.argsort(values)
        points = [points[i] for i in order]
        values = [values[i] for i in order]
        centre = numpy.mean(points[:-1], axis=0)
        reflected = centre + (centre - points[-1])
        fr = f(reflected)
        if fr < values[0]:
            expanded = centre + 2 * (centre - points[-1])
            fe = f(expanded)
            points[-1], values[-1] = (expanded, fe) if fe < fr else (reflected, fr)
        elif fr < values[-2]:
            points[-1], values[-1] = reflected, fr
        else:
            contracted = centre + 0.5 * (points[-1] - centre)
            fc = f(contracted)
            if fc < values[-1]:
                points[-1], values[-1] = contracted, fc
            else:
                points = [points[0] + 0.5 * (p - points[0]) for p in points]
                values = [f(p) for p in points]
    return points[int(numpy.argmin(values))]


def as_shot_neutral(dng):
    out = subprocess.run(['exiftool', '-s3', '-AsShotNeutral', dng], capture_output=True, text=True, check=True)
    return [float(v) for v in out.stdout.split()]


def fit_matrix(batch, frames, work):
    cams, targets = [], []
    for frame in frames:
        name = os.path.splitext(os.path.basename(frame))[0]
        for fmt in ('bmp', 'dng'):
            subprocess.run([batch, '-q', '-f', '--format', fmt, '-o', work, frame], check=True)
        ours = numpy.asarray(Image.open(os.path.join(work, name + '.bmp')).convert('RGB'))
        cam = camera_blocks(frame, ours.shape[1], ours.shape[0], as_shot_neutral(os.path.join(work, name + '.dng')))
        target = blocks(srgb_to_lab(ours))
        # Exposure: the blocks' median luminance meets the picture's.
        scale = numpy.median(target[..., 0]) / max(numpy.median(linear_to_lab(cam)[..., 0]), 1e-6)
        cams.append(cam * scale ** 3)
        targets.append(target)
    x = nelder_mead(lambda v: hue_cost(v, cams, targets)[0], [1, 0, 0, 1, 0, 0])
    _, a = hue_cost(x, cams, targets)
    # The reader takes camera to XYZ as the inverse of ColorMatrix1.
    return numpy.linalg.inv(a) @ XYZ_TO_SRGB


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
    ours_hue = numpy.degrees(numpy.arctan2(a[..., 2], a[..., 1]))[coloured]
    turn = (numpy.degrees(numpy.arctan2(b[..., 2], b[..., 1]))[coloured] - ours_hue + 180) % 360 - 180
    hue = numpy.abs(turn)
    greys = chroma_b[chroma_a < 5]
    ratio = (chroma_b[coloured] / chroma_a[coloured])
    return {
        'blocks': int(coloured.sum()),
        'median': float(numpy.median(hue)) if hue.size else float('nan'),
        'p90': float(numpy.percentile(hue, 90)) if hue.size else float('nan'),
        'grey_chroma': float(numpy.median(greys)) if greys.size else float('nan'),
        'chroma_ratio': float(numpy.median(ratio)) if ratio.size else float('nan'),
        'lightness': float(numpy.median(b[..., 0] - a[..., 0])),
        'rms': float(numpy.sqrt(numpy.mean(numpy.minimum(hue, 30) ** 2))) if hue.size else float('nan'),
        # By 30-degree sector of zuvaimg's hue: where it starts, blocks, median signed turn, median chroma ratio.
        'sectors': [(k * 30 - 180, int(inside.sum()), float(numpy.median(turn[inside])),
                     float(numpy.median(ratio[inside])))
                    for k, inside in enumerate((ours_hue + 180) // 30 == k for k in range(12)) if inside.any()],
    }


def replace_matrix(path, matrix, tag):
    """Writes the nine SRATIONALs of a colour matrix tag (over 10000) in place."""
    with open(path, 'r+b') as f:
        data = bytearray(f.read())
        at = struct.unpack_from('<I', data, 4)[0]
        count = struct.unpack_from('<H', data, at)[0]
        for i in range(count):
            number, _, n, value = struct.unpack_from('<HHII', data, at + 2 + 12 * i)
            if number == tag and n == 9:
                for k, v in enumerate(matrix):
                    struct.pack_into('<iI', data, value + 8 * k, round(v * 10000), 10000)
                break
        else:
            sys.exit(f'{path} has no colour matrix tag {tag}')
        f.seek(0)
        f.write(data)


def readers(work):
    """The readers installed: name, how to develop a DNG into a picture file, its extension."""
    found = []
    if shutil.which('dcraw_emu'):
        found.append(('LibRaw', lambda dng, out: ['dcraw_emu', '-w', '-T', '-o', '1', '-Z', out + '.tiff', dng],
                      '.tiff'))
    if shutil.which('rawtherapee-cli'):
        found.append(('RawTherapee',
                      lambda dng, out: ['rawtherapee-cli', '-o', out + '.png', '-n', '-d', '-Y', '-c', dng], '.png'))
    if shutil.which('darktable-cli'):
        # A configuration folder for each output, so that runs side by side keep apart.
        found.append(('darktable', lambda dng, out: ['darktable-cli', dng, out + '.png', '--core', '--configdir',
                                                     out + '.darktable'], '.png'))
    return found


def prepare(batch, frames, work):
    """Each frame's name, its DNG master and zuvaimg's picture of it."""
    items = []
    for frame in frames:
        name = os.path.splitext(os.path.basename(frame))[0]
        for fmt in ('bmp', 'dng'):
            subprocess.run([batch, '-q', '-f', '--format', fmt, '-o', work, frame], check=True)
        ours = numpy.asarray(Image.open(os.path.join(work, name + '.bmp')).convert('RGB'))
        items.append((name, os.path.join(work, name + '.dng'), ours))
    return items


def measure(items, found, matrices, work):
    """(frame, reader, figures) for every frame and reader, the readers run side by side.
    matrices: {tag: nine numbers} to put in the masters first."""
    jobs = []
    for name, dng, ours in items:
        for tag, matrix in matrices.items():
            replace_matrix(dng, matrix, tag)
        for reader, command, ext in found:
            out = os.path.join(work, f'{name}_{reader}')
            if os.path.exists(out + ext):
                os.remove(out + ext)
            # One thread each: the readers run side by side already.
            jobs.append((name, reader, ours, out + ext, subprocess.Popen(
                command(dng, out), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                env=dict(os.environ, OMP_NUM_THREADS='1'))))
    results = []
    for name, reader, ours, path, process in jobs:
        if process.wait() != 0:
            sys.exit(f'{reader} failed on {name}')
        results.append((name, reader, compare(ours, numpy.asarray(Image.open(path).convert('RGB')))))
    return results


def matrix_of(a_free):
    """ColorMatrix1 for the camera-to-sRGB matrix whose first two columns are given (rows sum to 1)."""
    a = numpy.zeros((3, 3))
    a[:, :2] = numpy.reshape(a_free, (3, 2))
    a[:, 2] = 1 - a[:, 0] - a[:, 1]
    return [round(v * 10000) / 10000 for v in (numpy.linalg.inv(a) @ XYZ_TO_SRGB).flatten()]


def fit_to_readers(items, found, work, start, names, tag, fixed):
    """The matrix for tag whose hue differences over frames and the named readers are least, greys kept
    grey; fixed: the other matrices, as measure takes them."""
    found = [f for f in found if f[0] in names] or found

    def cost(a_free):
        results = measure(items, found, {**fixed, tag: matrix_of(a_free)}, work)
        worst = max(r['median'] for _, _, r in results)
        rms = numpy.mean([r['rms'] for _, _, r in results])
        greys = sum(max(0.0, r['grey_chroma'] - GREY_CHROMA) for _, _, r in results)
        print(f'  {worst:5.2f} {rms:5.2f} {greys:5.2f} {matrix_of(a_free)}', file=sys.stderr, flush=True)
        # The mean spread keeps the search smooth; the worst median is what is asked to be small.
        return WORST_WEIGHT * worst + rms + 2 * greys
    return matrix_of(nelder_mead(cost, start, step=0.05, iterations=int(os.environ.get("FIT_ITERATIONS", "60"))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--batch', default=os.path.join(HERE, '..', 'build', 'default', 'bin', 'zuvaimg-batch'))
    parser.add_argument('--matrix', help='nine comma-separated numbers for ColorMatrix1')
    parser.add_argument('--matrix2', help='nine comma-separated numbers for ColorMatrix2')
    parser.add_argument('--second', action='store_true', help='--fit-readers fits ColorMatrix2')
    parser.add_argument('--by-hue', action='store_true',
                        help="also the median signed hue turn and chroma ratio by 30-degree sector of zuvaimg's hue")
    parser.add_argument('--fit', action='store_true', help='fit ColorMatrix1 to the frames, print and measure it')
    parser.add_argument('--fit-readers', metavar='READER,...',
                        help='fit ColorMatrix1 to what these readers (LibRaw, RawTherapee, darktable) render')
    parser.add_argument('--readers', metavar='READER,...', help='only these of the installed readers')
    parser.add_argument('--check', metavar='[READER=]DEGREES,...',
                        help='fail when a median hue difference is over DEGREES (for READER, or for the readers '
                        'not named) or the greys are not grey')
    parser.add_argument('frames', nargs='+')
    args = parser.parse_args()
    matrix = [float(v) for v in args.matrix.split(',')] if args.matrix else None
    bounds = {}
    for item in args.check.split(',') if args.check else []:
        reader, _, degrees = item.rpartition('=')
        bounds[reader] = float(degrees)
    matrix2 = [float(v) for v in args.matrix2.split(',')] if args.matrix2 else None
    with tempfile.TemporaryDirectory() as work:
        found = readers(work)
        if args.readers:
            found = [f for f in found if f[0] in args.readers.split(',')]
        if not found:
            sys.exit('no DNG reader installed (dcraw_emu, rawtherapee-cli, darktable-cli)')
        if args.fit:
            matrix = [round(v * 10000) / 10000 for v in fit_matrix(args.batch, args.frames, work).flatten()]
        items = prepare(args.batch, args.frames, work)
        if args.fit_readers:
            start = [1, 0, 0, 1, 0, 0]
            first = matrix2 if args.second else matrix
            if first is not None:
                a = numpy.linalg.inv(numpy.reshape(first, (3, 3)) @ numpy.linalg.inv(XYZ_TO_SRGB))
                start = list(a[:, :2].flatten())
            fixed = {COLOR_MATRIX_1: matrix} if args.second else {COLOR_MATRIX_2: matrix2}
            fitted = fit_to_readers(items, found, work, start, args.fit_readers.split(','),
                                    COLOR_MATRIX_2 if args.second else COLOR_MATRIX_1,
                                    {k: v for k, v in fixed.items() if v is not None})
            if args.second:
                matrix2 = fitted
            else:
                matrix = fitted
        matrices = {k: v for k, v in ((COLOR_MATRIX_1, matrix), (COLOR_MATRIX_2, matrix2)) if v is not None}
        for tag, m in matrices.items():
            print(f'ColorMatrix{tag - COLOR_MATRIX_1 + 1} x 10000:', ', '.join(str(round(v * 10000)) for v in m))
        print(f"{'frame':<16} {'reader':<12} {'blocks':>6} {'median':>7} {'p90':>7} {'greys':>6} {'chroma':>6} "
              f"{'dL':>6}")
        failed = False
        for name, reader, r in measure(items, found, matrices, work):
            print(f"{name:<16} {reader:<12} {r['blocks']:>6} {r['median']:>6.1f}\u00b0 {r['p90']:>6.1f}\u00b0 "
                  f"{r['grey_chroma']:>6.1f} {r['chroma_ratio']:>6.2f} {r['lightness']:>6.1f}")
            if args.by_hue:
                for start, count, turn, ratio in r['sectors']:
                    print(f"{'':<16} {'':<12} {count:>6} {turn:>+6.1f}\u00b0 at hues {start:>4} to {start + 30:>4}, "
                          f"chroma {ratio:.2f}")
            bound = bounds.get(reader, bounds.get(''))
            if bound is not None and not (r['median'] <= bound and r['grey_chroma'] <= GREY_CHROMA):
                print(f'{name}: {reader} is over {bound}\u00b0 or renders greys in colour', file=sys.stderr)
                failed = True
        if failed:
            sys.exit(1)


if __name__ == '__main__':
    main()
