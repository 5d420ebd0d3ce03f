#!/usr/bin/env python3
# Pins the reference model on the worked values of each stage, so that a
# disagreement with the C++ program can be trusted to point at the program.
# Prints "N passed, N failed" and exits non-zero on any failure.
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import reference_model as m  # noqa: E402

passed = 0
failed = 0


def check(name, got, want):
    global passed, failed
    if got == want:
        passed += 1
    else:
        failed += 1
        print(f"FAIL {name}: got {got!r}, want {want!r}")


# Expansion table
t = [v * 64 for v in m.EXPAND_TABLE]
check("expand", (t[0], t[255], t[128], t[41], t[42], t[40]), (0, 55680, 8704, 2688, 2688, 2560))

# Defects: flat field of 100 with one hot and one dead pixel
raw = bytearray([100] * 100)
raw[22] = 255
raw[77] = 0
m.fix_defects(raw, 10, 10)
check("defects hot/dead", (raw[22], raw[77]), (100, 100))
for delta, fixed in ((24, True), (23, False)):
    raw = bytearray([100] * 100)
    raw[44] = 100 + delta
    m.fix_defects(raw, 10, 10)
    check(f"defects bright {delta}", raw[44] == 100, fixed)
for delta, fixed in ((6, True), (5, False)):
    raw = bytearray([100] * 100)
    raw[44] = 100 - delta
    m.fix_defects(raw, 10, 10)
    check(f"defects dark {delta}", raw[44] == 100, fixed)

# White balance worked example: Sr 150, Gl 301 -> 1000 becomes 2007
check("wb example", (1000 * 301 + 149) // 150, 2007)

# Demosaic: Ya 1, Cb0 1 gives Cb 1185
p = m.math.pow(1 / 49152.0, m.CHROMA_EXPONENT)
check("chroma gain at 1", int(((1.0 * p) / 1) * 49152), 1185)
Y, Cb, Cr = m.demosaic([0] * 16, 4, 4)
check("demosaic zero", (set(Y), set(Cb), set(Cr)), ({0}, {32768}, {32768}))
Y, Cb, Cr = m.demosaic([1] * 16, 4, 4)
check("demosaic uniform 1", set(Y), {0})
S = [40000 if (i // 6) % 2 == 0 and (i % 6) % 2 == 0 else 0 for i in range(36)]
Y, Cb, Cr = m.demosaic(S, 6, 6)
check("demosaic red sites", (set(Y), set(Cr)), ({int(0.299 * 40000)}, {65535}))

# Haze worked example (640x480)
n = 640 * 480
Yh = [1000] * 2000 + [60000] * 2000 + [30000] * (n - 4003) + [1002, 59999, 65535]
m.haze(Yh, n)
check("haze example", (Yh[0], Yh[n - 3], Yh[5000], Yh[n - 2], Yh[2000], Yh[n - 1]),
      (0, 1, 32151, 65410, 65411, 65535))

# Gamma telling entries
g = m.gamma_table(170)
check("gamma", [g[i] for i in (0, 1, 256, 4096, 16384, 32768, 49152, 65534, 65535)],
      [0, 96, 2511, 12828, 28995, 43591, 55332, 65534, 65535])
g0 = m.gamma_table(0)
check("gamma 0", (g0[65534], g0[65535]), (0, 65535))

# Luma sharpening worked values
Ys = [1000, 1000, 2000, 2000] * 4
m.sharpen_luma(Ys, 4, 4)
check("sharpen step", Ys[4:8], [1000, 0, 3336, 2000])
Ys = [0] * 25
Ys[12] = 10000
m.sharpen_luma(Ys, 5, 5)
check("sharpen spike", (Ys[12], Ys[6]), (45556, 0))
Ys = [0] * 25
Ys[0] = 9000
m.sharpen_luma(Ys, 5, 5)
check("sharpen corner", Ys[0], 29000)
Ys = [32768] * 9
Ys[4] = 32768 + 3
m.sharpen_luma(Ys, 3, 3)
check("sharpen guard keeps small detail", Ys[4], 32771)

# Chroma shrink and expand
F = [0] * 16
m.expand_chroma([0, 16, 0, 0], 2, 2, F)
check("expand chroma", F, [3, 9, 12, 12, 1, 3, 4, 4] + [0] * 8)
P = [0] * 64
P[2 * 8 + 2] = 32
half = m.shrink_chroma(P, 8, 8)
check("shrink chroma", (half[5], half[1], half[4], sum(half)), (4, 2, 2, 8))

# DCT smoothing on flat blocks and a single spike
for value, want in ((32868, 32832), (32831, 32768), (32668, 32704), (65535, 65472), (0, 0),
                    (32768, 32768)):
    blk = [value] * 64
    m.smooth_chroma(blk, 8, 8)
    check(f"dct flat {value}", set(blk), {want})
blk = [32768] * 64
blk[27] = 33768
m.smooth_chroma(blk, 8, 8)
check("dct spike", set(blk), {32768})
blk = [32868] * 30  # 6x5 plane: one partial block, still flat
m.smooth_chroma(blk, 6, 5)
check("dct partial flat", set(blk), {32832})


# Y/Cb/Cr to DIB
def px(y, cb, cr):
    rows = m.ycc_to_dib([y], [cb], [cr], 1, 1)
    return tuple(rows[:3])


check("ycc grey", px(32768, 32768, 32768), (127, 128, 128))
check("ycc white/black", (px(65535, 32768, 32768), px(0, 32768, 32768)), ((255, 255, 255), (0, 0, 0)))
check("ycc cr+100", px(32768, 32768, 32868), (127, 127, 128))
check("ycc cb-100", px(32768, 32668, 32768), (127, 128, 128))
check("ycc strong", px(60000, 65535, 65535), (255, 98, 255))
check("ycc cr 500 double", int(500 * 1.402), 701)

# Resampling: worked rows for 232 -> 365 and the 232 -> 182 order example
check("resample order", int(91 * (58 / 182.0)), 28)
src = bytearray(m.dib_header(1, 246, 4 * 246)) + bytearray(4 * 246)
for y in range(246):
    src[40 + (245 - y) * 4] = 255 if y % 2 else 0  # blue byte alternates by picture row
out = m.resample_dib(src, (0, 8, 0, 239), 1, 365, 2)
stride = m.row_stride(1)
got = [out[40 + (364 - i) * stride] for i in range(8)] + [out[40]]
want = []
for y, t in ((8, 0), (8, 232), (9, 99), (9, 331), (10, 198), (11, 65), (11, 297), (12, 164), (239, 133)):
    step = int(255 * (t / 365))
    want.append(255 - step if y % 2 else step)
check("resample rows and fractions", got, want)


# Convolution worked examples (first and second presets)
def grey(w, h, values):
    stride = m.row_stride(w)
    d = bytearray(m.dib_header(w, h, stride * h)) + bytearray(stride * h)
    for y in range(h):
        for x in range(w):
            for b in range(3):
                d[40 + y * stride + 3 * x + b] = values[y * w + x]
    return d


for mode, centre, neighbour in ((2, 80, 47), (0, 73, 50)):
    vals = [50] * 25
    vals[12] = 60
    d = grey(5, 5, vals)
    m.sharpen_dib(d, mode)
    s = m.row_stride(5)
    check(f"sharpen_dib mode {mode}", (d[40 + 2 * s + 6], d[40 + 1 * s + 3]), (centre, neighbour))
for mode, centre in ((2, 255), (0, 233)):
    vals = [0] * 25
    vals[12] = 100
    d = grey(5, 5, vals)
    m.sharpen_dib(d, mode)
    s = m.row_stride(5)
    check(f"sharpen_dib bright mode {mode}", (d[40 + 2 * s + 6], d[40 + s + 3]), (centre, 0))

# Stretch pattern and fit
pat = m.make_stretch_pattern(127, 160)
check("pattern head", pat[:10], [(127, 0), (33, 94), (66, 61), (99, 28), (127, 0), (5, 122), (38, 89),
                                 (71, 56), (104, 23), (127, 0)])
check("pattern tail", pat[-2:], [(94, 33), (126, 1)])
for flag, sw, sh, fw, fh, v1 in ((0, 508, 365, 640, 480, (23, 50, 73)), (1, 254, 182, 320, 240, (29, 62, 91))):
    s = m.row_stride(sw)
    d = bytearray(m.dib_header(sw, sh, s * sh)) + bytearray(s * sh)
    for r in range(sh):
        for x in range(sw):
            d[40 + r * s + 3 * x] = (r * 7) % 256  # stored row r
            d[40 + r * s + 3 * x + 1] = 255 if x % 2 else 0
    f = m.fit_dib_to_frame(d, flag, 0)
    fs = fw * 3
    check(f"fit size {flag}", len(f), 40 + fw * fh * 3)
    check(f"fit header {flag}", struct.unpack_from("<ii", f, 4), (fw, fh))
    a, b, den = v1
    check(f"fit vertical {flag}", (f[40], f[40 + fs], f[40 + (fh - 1) * fs]),
          (0, (a * 0 + b * 7) // den, ((sh - 1) * 7) % 256))
    check(f"fit horizontal {flag}", (f[41], f[41 + 3]), (0, (94 * 255) // 127))

print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
