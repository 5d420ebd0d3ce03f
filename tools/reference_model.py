#!/usr/bin/env python3
# Independent reference model of the converter, in plain Python, used as a test
# oracle: the VGA colour pipeline and the library-frame job, byte for byte.
# Floats are IEEE doubles evaluated in the written order; C truncation is explicit.
"""Reference model of zuvaimg.

Usage:
  reference_model.py vga RAW WIDTH HEIGHT OUT.dib
  reference_model.py library RAW WHITE_BALANCE HALF_SIZE OUT.dib [RAW_SIZE]
  reference_model.py bmp OUT.bmp INPUT RAW_SIZE WHITE_BALANCE HALF_SIZE VGA_INPUT

`vga` and `library` write the packed DIB (40-byte header and rows) that the
program builds in memory; `bmp` takes the program's own six fields and writes
the whole BMP file (14-byte file header and DIB). Exit status 0 on success.
"""

import math
import struct
import sys


def cdiv(a, b):
    """C integer division: the quotient truncated toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def row_stride(width, bit_count=24):
    """((width x bit count + 31) with the low five bits cleared) / 8, in 16 bits."""
    return (((width * bit_count + 31) & 0xFFFF) & ~31) // 8


def dib_header(width, height, size_image, xppm=0, yppm=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, size_image,
                       xppm, yppm, 0, 0)


# --------------------------------------------------------------------------
# VGA pipeline
# --------------------------------------------------------------------------

EXPAND_TABLE = (
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 42, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 78, 79, 80,
    81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96,
    97, 98, 99, 100, 102, 103, 104, 105, 106, 108, 109, 110, 111, 112, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 123, 124, 126, 127, 129, 130, 132, 133, 135,
    136, 138, 139, 140, 142, 143, 144, 146, 147, 148, 150, 152, 154, 156, 158, 160,
    162, 163, 165, 166, 168, 169, 171, 172, 174, 176, 178, 180, 182, 184, 186, 188,
    190, 192, 194, 196, 198, 200, 202, 205, 207, 210, 213, 216, 219, 222, 224, 226,
    229, 231, 234, 236, 238, 241, 243, 246, 252, 258, 262, 266, 270, 273, 276, 279,
    282, 285, 288, 291, 294, 300, 306, 312, 318, 322, 326, 330, 336, 342, 346, 350,
    354, 358, 362, 366, 378, 384, 390, 396, 402, 414, 426, 432, 438, 442, 446, 450,
    456, 462, 474, 486, 498, 510, 516, 522, 534, 546, 558, 570, 576, 582, 588, 594,
    606, 618, 630, 642, 654, 678, 690, 702, 726, 750, 762, 786, 822, 846, 862, 870,
)
assert len(EXPAND_TABLE) == 256


def fix_defects(raw, w, h, t=24):
    """In place on a bytearray; neighbours two rows/columns away, in scan order."""
    for y in range(2, h - 2):
        up = (y - 2) * w
        mid = y * w
        dn = (y + 2) * w
        for x in range(2, w - 2):
            c = raw[mid + x]
            nw = raw[up + x - 2]
            n = raw[up + x]
            ne = raw[up + x + 2]
            we = raw[mid + x - 2]
            e = raw[mid + x + 2]
            sw = raw[dn + x - 2]
            s = raw[dn + x]
            se = raw[dn + x + 2]
            hi = max(nw, n, ne, we, e, sw, s, se)
            if c - t >= hi:
                defect = True
            else:
                lo = min(nw, n, ne, we, e, sw, s, se)
                defect = c + 6 <= lo
            if defect:
                raw[mid + x] = sorted((c, n, we, e, s))[2]


def load_expand(raw, n):
    table = [v * 64 for v in EXPAND_TABLE]
    return [table[raw[i]] for i in range(n)]


def white_balance(wcd, w, h):
    sr = sgr = sgb = sb = 0
    for y in range(0, h - 1, 2):
        r0 = y * w
        r1 = r0 + w
        for x in range(0, w - 1, 2):
            sr += wcd[r0 + x] >> 8
            sgr += wcd[r0 + x + 1] >> 8
            sgb += wcd[r1 + x] >> 8
            sb += wcd[r1 + x + 1] >> 8
    # Sums are 64-bit: they never wrap for the accepted sizes.
    sr >>= 8
    sgr >>= 8
    sgb >>= 8
    sb >>= 8
    gl = (sgr + sgb) // 2

    def gain(sx):
        if sx == 0:
            return lambda v: 0
        return lambda v: min(65535, (v * gl + sx - 1) // sx)

    red = gain(sr)
    blue = gain(sb)
    red_cache = {}
    blue_cache = {}
    for y in range(0, h - 1, 2):
        r0 = y * w
        r1 = r0 + w
        for x in range(0, w - 1, 2):
            s = wcd[r0 + x]
            v = red_cache.get(s)
            if v is None:
                v = red_cache[s] = red(s)
            wcd[r0 + x] = v
            s = wcd[r1 + x + 1]
            v = blue_cache.get(s)
            if v is None:
                v = blue_cache[s] = blue(s)
            wcd[r1 + x + 1] = v


W_R = 0.299
W_G = 0.587
W_B = 0.114
CHROMA_EXPONENT = 1 / 2.9
assert CHROMA_EXPONENT == 0.3448275862068966


def demosaic(S, W, H):
    n = W * H
    Y = [0] * n
    for y in range(H):
        wy = min(y, H - 2)
        for x in range(W):
            wx = min(x, W - 2)
            a = S[wy * W + wx]
            b = S[wy * W + wx + 1]
            c = S[(wy + 1) * W + wx]
            d = S[(wy + 1) * W + wx + 1]
            ey = (wy & 1) == 0
            ex = (wx & 1) == 0
            if ey and ex:
                ry, rx = wy, wx
                blue = d
                g = (b + c) // 2
            elif ey:
                ry, rx = wy, wx + 1
                blue = c
                g = (a + d) // 2
            elif ex:
                ry, rx = wy + 1, wx
                blue = b
                g = (a + d) // 2
            else:
                ry, rx = wy + 1, wx + 1
                blue = a
                g = (b + c) // 2
            if y < H - 2 and x < W - 2:
                rx2 = rx + 2 if rx == wx else rx - 2
                ry2 = ry + 2 if ry == wy else ry - 2
                r = (9 * S[ry * W + rx] + 3 * S[ry * W + rx2] + 3 * S[ry2 * W + rx]
                     + S[ry2 * W + rx2]) // 16
            else:
                r = S[ry * W + rx]
            v = int((W_R * r + W_G * g) + W_B * blue)
            Y[y * W + x] = 65535 if v > 65535 else v
    Cb = [0] * n
    Cr = [0] * n
    pcache = {}
    hw = W // 2
    hh = H // 2
    for i in range(hh):
        down = 0 if i == hh - 1 else 1
        y0 = 2 * i
        for j in range(hw):
            right = 0 if j == hw - 1 else 1
            x0 = 2 * j
            ya = (Y[y0 * W + x0] + Y[y0 * W + x0 + right] + Y[(y0 + down) * W + x0]
                  + Y[(y0 + down) * W + x0 + right] + 3) // 4
            cb0 = cdiv(S[(y0 + 1) * W + x0 + 1] - ya, 2)
            ra = (S[y0 * W + x0] + S[y0 * W + x0 + 2 * right]
                  + S[(y0 + 2 * down) * W + x0] + S[(y0 + 2 * down) * W + x0 + 2 * right]
                  + 3) // 4
            cr0 = int((ra - ya) / 1.6)
            if ya != 0:
                p = pcache.get(ya)
                if p is None:
                    p = pcache[ya] = math.pow(ya / 49152.0, CHROMA_EXPONENT)
                cb = int(((float(cb0) * p) / ya) * 49152)
                cr = int(((float(cr0) / ya) * p) * 49152)
            else:
                cb = cb0
                cr = cr0
            cb += 32768
            cr += 32768
            cb = 0 if cb < 0 else (65535 if cb > 65535 else cb)
            cr = 0 if cr < 0 else (65535 if cr > 65535 else cr)
            for k in (y0 * W + x0, y0 * W + x0 + 1, (y0 + 1) * W + x0, (y0 + 1) * W + x0 + 1):
                Cb[k] = cb
                Cr[k] = cr
    return Y, Cb, Cr


def haze(Y, n):
    hist = [0] * 65536
    for s in Y:
        hist[s] += 1
    t = (n * 5) // 1000
    k = 0
    acc = 0
    while k < 21845 and acc <= t:
        acc += hist[k]
        k += 1
    lo = k
    m = 65535
    acc = 0
    while m > 21845 and acc <= t:
        acc += hist[m]
        m -= 1
    hi = m
    d = (hi - lo) >> 8
    if d == 0:
        return  # range below 256: luma left as it is
    table = [min(65535, ((v - lo if v > lo else 0) * 255) // d) for v in range(65536)]
    for i in range(n):
        Y[i] = table[Y[i]]


def gamma_table(gamma=170):
    if gamma != 0:
        e = 1.0 / (gamma / 100.0)
    else:
        e = sys.float_info.max
    table = [0] * 65536
    for i in range(1, 65536):
        v = math.pow(i / 65535.0, e) * 65535.0
        table[i] = 65535 if v > 65535 else int(v)
    return table


def gamma_correct(Y, n, gamma=170):
    table = gamma_table(gamma)
    for i in range(n):
        Y[i] = table[Y[i]]


def sharpen_luma(Y, W, H):
    src = Y[:]  # the ring only ever holds rows as they were before the stage

    def padded(r):
        row = src[r * W:(r + 1) * W]
        return [row[0]] + row + [row[-1]]

    rows = [padded(r) for r in range(H)]
    for i in range(H):
        a = rows[i - 1 if i > 0 else 0]
        m = rows[i]
        b = rows[i + 1 if i + 1 < H else H - 1]
        # column sums of the three rows, then a sliding three-wide sum
        col = [a[k] + m[k] + b[k] for k in range(W + 2)]
        base = i * W
        for j in range(W):
            mean = (col[j] + col[j + 1] + col[j + 2]) // 9
            c = m[j + 1]
            d = c - mean
            if d >= 4 or d <= -4:
                v = c + 4 * d
                Y[base + j] = 0 if v <= 0 else (65535 if v > 65535 else v)


def shrink_chroma(P, w, h):
    hw = w // 2
    hh = h // 2
    out = [0] * (hw * hh)

    def taps(idx, half):
        c0 = 2 * idx
        left = c0 if idx == 0 else c0 - 1
        c1 = c0 + 1
        c2 = c0 + 2
        if idx == half - 1:
            c1 = c0
            c2 = c0 + 1
        if idx == half - 2:
            c2 = c0 + 1
        return left, c0, c1, c2

    ctaps = [taps(j, hw) for j in range(hw)]
    for i in range(hh):
        up, r0, r1, r2 = taps(i, hh)
        U = up * w
        R0 = r0 * w
        R1 = r1 * w
        R2 = r2 * w
        o = i * hw
        for j in range(hw):
            left, c0, c1, c2 = ctaps[j]
            s = 4 * (P[R0 + c0] + P[R0 + c1] + P[R1 + c0] + P[R1 + c1]) \
                + 2 * (P[U + c0] + P[U + c1] + P[R0 + left] + P[R0 + c2]
                       + P[R1 + left] + P[R1 + c2] + P[R2 + c0] + P[R2 + c1])
            out[o + j] = (s + 31) >> 5
    return out


def expand_chroma(Hp, hw, hh, F):
    fw = 2 * hw
    for i in range(hh):
        i1 = i if i == hh - 1 else i + 1
        for j in range(hw):
            j1 = j if j == hw - 1 else j + 1
            a = Hp[i * hw + j]
            b = Hp[i * hw + j1]
            c = Hp[i1 * hw + j]
            d = Hp[i1 * hw + j1]
            o = 2 * i * fw + 2 * j
            F[o] = (9 * a + 3 * b + 3 * c + d + 15) >> 4
            F[o + 1] = (3 * a + 9 * b + c + 3 * d + 15) >> 4
            F[o + fw] = (3 * a + b + 9 * c + 3 * d + 15) >> 4
            F[o + fw + 1] = (a + 3 * b + 3 * c + 9 * d + 15) >> 4


def init_dct():
    pi = math.atan(1.0) * 4.0
    C = [[0.0] * 8 for _ in range(8)]
    for n in range(8):
        C[0][n] = 1.0 / math.sqrt(8.0)
    for k in range(1, 8):
        for n in range(8):
            C[k][n] = math.sqrt(0.25) * math.cos((2 * n + 1) * pi * k / 16.0)
    Q = [[(u + 1 + v + 1) * 256 for v in range(8)] for u in range(8)]
    return C, Q


DCT_C, DCT_Q = init_dct()


def smooth_block(X):
    """X: 8x8 list of centred integer samples; returns 8x8 output samples."""
    C = DCT_C
    Q = DCT_Q
    # Horizontal: T[r][v] = sum_k X[r][k] * C[v][k]
    T = []
    for r in range(8):
        xr = [float(val) for val in X[r]]
        row = []
        for v in range(8):
            cv = C[v]
            s = 0.0
            for k in range(8):
                s += xr[k] * cv[k]
            row.append(s)
        T.append(row)
    # Vertical: D[u][v] = sum_k C[u][k] * T[k][v]; round, quantise, dequantise
    q = [[0] * 8 for _ in range(8)]
    any_nonzero = False
    for u in range(8):
        cu = C[u]
        qu = Q[u]
        for v in range(8):
            s = 0.0
            for k in range(8):
                s += cu[k] * T[k][v]
            if s >= 0:
                iv = int(s + 0.5)
            else:
                iv = int(s - 0.5)
            qq = cdiv(iv, qu[v]) * qu[v]
            if qq:
                q[u][v] = qq
                any_nonzero = True
    if not any_nonzero:
        return [[32768] * 8 for _ in range(8)]
    # Inverse horizontal: T2[u][c] = sum_k q[u][k] * C[k][c]. Zero coefficients
    # add exact zeros, so leaving them out changes no sum.
    T2 = []
    for u in range(8):
        qu = q[u]
        nz = [(k, float(qu[k])) for k in range(8) if qu[k]]
        row = []
        for c in range(8):
            s = 0.0
            for k, val in nz:
                s += val * C[k][c]
            row.append(s)
        T2.append(row)
    out = []
    for r in range(8):
        row = []
        for c in range(8):
            s = 0.0
            for k in range(8):
                s += C[k][r] * T2[k][c]
            yv = s + 32768.0
            if yv < 0:
                row.append(0)
            elif yv > 65535:
                row.append(65535)
            else:
                row.append(int(yv + 0.5))
        out.append(row)
    return out


def smooth_chroma(P, w, h):
    for y in range(0, h, 8):
        for x in range(0, w, 8):
            rows = [min(y + r, h - 1) for r in range(8)]
            cols = [min(x + c, w - 1) for c in range(8)]
            X = [[P[rr * w + cc] - 32768 for cc in cols] for rr in rows]
            out = smooth_block(X)
            for r in range(8):
                if y + r >= h:
                    break
                base = (y + r) * w + x
                orow = out[r]
                for c in range(8):
                    if x + c >= w:
                        break
                    P[base + c] = orow[c]


def _clamp_tables():
    tr = [int((v - 32768) * 1.402) for v in range(65536)]
    tgb = [int((v - 32768) * 0.34414) for v in range(65536)]
    tgr = [int((v - 32768) * 0.71414) for v in range(65536)]
    tb = [int((v - 32768) * 1.772) for v in range(65536)]
    return tr, tgb, tgr, tb


def ycc_to_dib(Y, Cb, Cr, w, h):
    tr, tgb, tgr, tb = _clamp_tables()
    stride = row_stride(w)
    rows = bytearray(stride * h)

    def top(v):
        return 0 if v < 0 else (255 if v > 65535 else v >> 8)

    for r in range(h):
        o = (h - 1 - r) * stride
        base = r * w
        for x in range(w):
            i = base + x
            yv = Y[i]
            cb = Cb[i]
            cr = Cr[i]
            red = yv + tr[cr]
            green = yv - tgb[cb] - tgr[cr]
            blue = yv + tb[cb] - 8
            rows[o] = top(blue)
            rows[o + 1] = top(green)
            rows[o + 2] = top(red)
            o += 3
    return rows


def process_vga(raw_bytes, w, h, stages=None):
    """HUEM_ProcessColorVGA: returns the packed DIB bytes (header and rows).

    When `stages` is a dict, intermediate buffers are recorded in it by name.
    """
    if w < 2 or h < 2 or w > 2728 or h > 2728 or (w & 1) or (h & 1):
        return None
    n = w * h
    raw = bytearray(raw_bytes[:n])
    fix_defects(raw, w, h, 24)
    if stages is not None:
        stages["defects"] = bytes(raw)
    wcd = load_expand(raw, n)
    if stages is not None:
        stages["expand"] = wcd[:]
    white_balance(wcd, w, h)
    if stages is not None:
        stages["white_balance"] = wcd[:]
    Y, Cb, Cr = demosaic(wcd, w, h)
    if stages is not None:
        stages["demosaic"] = (Y[:], Cb[:], Cr[:])
    haze(Y, n)
    if stages is not None:
        stages["haze"] = Y[:]
    gamma_correct(Y, n, 170)
    if stages is not None:
        stages["gamma"] = Y[:]
    sharpen_luma(Y, w, h)
    if stages is not None:
        stages["sharpen"] = Y[:]
    hw, hh = w // 2, h // 2
    for name, plane in (("cb", Cb), ("cr", Cr)):
        half = shrink_chroma(plane, w, h)
        if stages is not None:
            stages["shrink_" + name] = half[:]
        smooth_chroma(half, hw, hh)
        if stages is not None:
            stages["smooth_" + name] = half[:]
        expand_chroma(half, hw, hh, plane)
        if stages is not None:
            stages["expand_" + name] = plane[:]
    stride = row_stride(w)
    rows = ycc_to_dib(Y, Cb, Cr, w, h)
    return dib_header(w, h, stride * h) + bytes(rows)


# --------------------------------------------------------------------------
# Library job: the stand-in colour library and the picture geometry
# --------------------------------------------------------------------------

LIB_W = 512
LIB_H = 246
LIB_RAW_BYTES = LIB_W * LIB_H


def huem_processcolor(raw):
    """Fills a 512x246 packed DIB (returned as a bytearray with header)."""
    w, h = LIB_W, LIB_H
    stride = row_stride(w)
    dib = bytearray(dib_header(w, h, stride * h)) + bytearray(stride * h)

    def colour(y, x):
        if (y & 1) == 0 and (x & 1) == 0:
            return 0  # red
        if (y & 1) == 1 and (x & 1) == 1:
            return 2  # blue
        return 1

    for y in range(h):
        ys = (max(y - 1, 0), y, min(y + 1, h - 1))
        o = 40 + (h - 1 - y) * stride
        for x in range(w):
            xs = (max(x - 1, 0), x, min(x + 1, w - 1))
            sums = [0, 0, 0]
            counts = [0, 0, 0]
            for yy in ys:
                for xx in xs:
                    c = colour(yy, xx)
                    sums[c] += raw[yy * w + xx]
                    counts[c] += 1
            own = colour(y, x)
            rgb = [0, 0, 0]
            for c in range(3):
                if c == own:
                    rgb[c] = raw[y * w + x]
                else:
                    rgb[c] = (sums[c] + counts[c] // 2) // counts[c]
            dib[o + 3 * x] = rgb[2]
            dib[o + 3 * x + 1] = rgb[1]
            dib[o + 3 * x + 2] = rgb[0]
    return dib


def read_header(dib):
    (bi_size, width, height, planes, bits, comp, size_image, xp, yp, used,
     important) = struct.unpack_from("<IiiHHIIiiII", dib, 0)
    return width, height, bits, size_image


def huem_whitebalance(dib, value):
    if value == 0:
        return
    w, h, _, _ = read_header(dib)
    stride = row_stride(w)
    sr = sg = sb = 0
    for y in range(h):
        o = 40 + y * stride
        for x in range(w):
            p = o + 3 * x
            sb += dib[p]
            sg += dib[p + 1]
            sr += dib[p + 2]
    for y in range(h):
        o = 40 + y * stride
        for x in range(w):
            p = o + 3 * x
            if sr > 0:
                dib[p + 2] = min(255, (dib[p + 2] * sg + sr // 2) // sr)
            if sb > 0:
                dib[p] = min(255, (dib[p] * sg + sb // 2) // sb)


def resample_dib(src, rect, tw, th, mode):
    w, h, bits, _ = read_header(src)
    sstride = row_stride(w, bits)
    tstride = row_stride(tw, bits)
    out = bytearray(dib_header(tw, th, tstride * th)) + bytearray(tstride * th)
    struct.pack_into("<H", out, 14, bits)
    if rect is None:
        rect = (0, 0, w - 1, h - 1)
    left, top, right, bottom = rect
    l2 = min(max(left, 0), w - 1)
    r2 = min(max(right, l2), w - 1)
    t2 = min(max(top, 0), h - 1)
    b2 = min(max(bottom, t2), h - 1)
    cw = r2 - l2 + 1
    ch = b2 - t2 + 1

    def srow(y):
        return 40 + (h - 1 - y) * sstride

    out_row = 0
    t = 0
    for y in range(t2, b2 + 1):
        row0 = srow(y)
        row1 = srow(y + 1 if y < h - 1 else y)
        while t < th:
            fy = t / th
            dst = 40 + (th - 1 - out_row) * tstride
            a = 0
            col = 0
            for x in range(l2, r2 + 1):
                x1 = x + 1 if x < w - 1 else x
                p00 = row0 + 3 * x
                p01 = row0 + 3 * x1
                p10 = row1 + 3 * x
                p11 = row1 + 3 * x1
                while a < tw:
                    fx = a / tw
                    d = dst + 3 * col
                    for ch_ in range(3):
                        if mode == 0:
                            out[d + ch_] = src[p00 + ch_]
                        else:
                            v00 = src[p00 + ch_]
                            v01 = src[p01 + ch_]
                            v10 = src[p10 + ch_]
                            v11 = src[p11 + ch_]
                            tp = v00 + int((v01 - v00) * fx)
                            bt = v10 + int((v11 - v10) * fx)
                            out[d + ch_] = tp + int((bt - tp) * fy)
                    col += 1
                    a += cw
                a -= tw
            out_row += 1
            t += ch
        t -= th
    return out


SHARPEN_PRESETS = {
    True: ([-1, -1, -1, -1, 12, -1, -1, -1, -1], 4, 3),
    False: ([-1, -1, -1, -1, 14, -1, -1, -1, -1], 6, 5),
}


def convolve_dib(dib, mask, kernel, kw, kh, divisor, bias, c):
    w, h, bits, _ = read_header(dib)
    if bits != 24 or divisor == 0:
        return 0
    stride = row_stride(w)
    bx = cdiv(kw + 1, 2) - 1
    by = cdiv(kh + 1, 2) - 1
    pw = 3 * (w + kw - 1)
    padded = bytearray(pw * (h + kh - 1))
    rowsrc = [bytes(dib[40 + r * stride:40 + r * stride + 3 * w]) for r in range(h)]
    order = [0] * by + list(range(h)) + [h - 1] * by
    for j, r in enumerate(order):
        row = rowsrc[r]
        line = row[0:3] * bx + row + row[3 * w - 3:3 * w] * bx
        padded[j * pw:j * pw + len(line)] = line
    taps = [((k // kw) * pw + (k % kw) * 3, kernel[k]) for k in range(kw * kh) if kernel[k]]
    for chan_bit, ch in ((1, 2), (2, 1), (4, 0)):
        if not mask & chan_bit:
            continue
        for y in range(h):
            wrow = y * pw + ch
            prow = 40 + y * stride + ch
            for x in range(w):
                start = wrow + 3 * x
                s = 0
                for off, wt in taps:
                    s += wt * padded[start + off]
                value = cdiv(s, divisor) + bias
                value = 0 if value < 0 else (255 if value > 255 else value)
                old = dib[prow + 3 * x]
                if c >= 0:
                    store = abs(value - old) >= c
                else:
                    store = abs(value - old) <= -c
                if store:
                    dib[prow + 3 * x] = value
    return 1


def sharpen_dib(dib, mode):
    kernel, divisor, threshold = SHARPEN_PRESETS[mode != 0]
    return convolve_dib(dib, 7, kernel, 3, 3, divisor, 0, threshold)


def make_stretch_pattern(a, n):
    pairs = []
    b = 0
    for _ in range(n):
        b += a
        if b > n:
            b -= n
            pairs.append((a - b, b))
        elif b == n:
            b = 0
            pairs.append((a - 1, 1))
        else:
            pairs.append((a, 0))
    return pairs


def fit_dib_to_frame(src, flag, mode):
    if flag != 0:
        fw, fh, sw, sh, den, num = 320, 240, 254, 182, 91, 120
    else:
        if mode == 1:
            return src
        fw, fh, sw, sh, den, num = 640, 480, 508, 365, 73, 96
    pattern = make_stretch_pattern(127, 160) * 4
    sstride = row_stride(sw)
    frame = [bytearray(fw * 3) for _ in range(fh)]
    # Horizontal pass into the staged rows at the top of the frame.
    for r in range(sh):
        srow = src[40 + r * sstride:40 + r * sstride + 3 * sw]
        out = frame[fh - sh + r]
        p = 0
        for j in range(fw - 1):
            w0, w1 = pattern[j]
            if w1 == 0:
                out[3 * j:3 * j + 3] = srow[3 * p:3 * p + 3]
            else:
                for b in range(3):
                    out[3 * j + b] = (w0 * srow[3 * p + b] + w1 * srow[3 * p + 3 + b]) // 127
                p += 1
        out[3 * (fw - 1):3 * fw] = srow[3 * p:3 * p + 3]
    # Vertical pass, in place from the bottom up.
    R = fh - sh
    A = 0
    for k in range(fh):
        A += den
        if A > num:
            A -= num
            r0 = bytes(frame[R])
            r1 = bytes(frame[R + 1])
            wa = den - A
            wb = A
            frame[k] = bytearray(((r0[i] * wa + r1[i] * wb) & 0xFFFF) // (wa + wb)
                                 for i in range(fw * 3))
            R += 1
        elif A == num:
            frame[k] = bytearray(frame[R])
            A = 0
            R += 1
        else:
            frame[k] = bytearray(frame[R])
    pixels = b"".join(bytes(r) for r in frame)
    if flag == 0 and mode == 2:
        packed = pixels[0::6], pixels[1::6], pixels[2::6]
        px = bytearray(len(packed[0]) * 3)
        px[0::3], px[1::3], px[2::3] = packed
        rows = [px[i * 960:(i + 1) * 960] for i in range(0, 480, 2)]
        return dib_header(320, 240, 230400, 5905, 5905) + b"".join(rows)
    return dib_header(fw, fh, fw * fh * 3, 5905, 5905) + pixels


def library_job(raw_bytes, white_balance_value, half_size):
    raw = bytearray(LIB_RAW_BYTES)
    take = raw_bytes[:LIB_RAW_BYTES]
    raw[:len(take)] = take
    picture = huem_processcolor(raw)
    huem_whitebalance(picture, white_balance_value)
    if half_size == 0:
        resampled = resample_dib(picture, (4, 8, 511, 239), 508, 365, 2)
        sharpen_dib(resampled, 2)
        framed = fit_dib_to_frame(resampled, half_size, 0)
        dib_bytes = 921640
    else:
        resampled = resample_dib(picture, (4, 8, 511, 239), 254, 182, 2)
        sharpen_dib(resampled, 0)
        framed = fit_dib_to_frame(resampled, half_size, 2)
        dib_bytes = 230440
    return bytes(framed[:dib_bytes])


def bmp_file(dib):
    return struct.pack("<HIHHI", 0x4D42, len(dib) + 14, 0, 0, 54) + dib


# --------------------------------------------------------------------------
# Command line
# --------------------------------------------------------------------------

def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) >= 5 and argv[0] == "vga":
        w, h = int(argv[2]), int(argv[3])
        data = _read(argv[1])
        if len(data) < w * h:
            print("input shorter than width x height", file=sys.stderr)
            return 1
        dib = process_vga(data, w, h)
        if dib is None:
            print("unsupported size", file=sys.stderr)
            return 1
        _write(argv[4], dib)
        return 0
    if len(argv) >= 5 and argv[0] == "library":
        data = _read(argv[1])
        if len(argv) >= 6:
            size = int(argv[5])
            if size <= 0 or len(data) < size:
                return 1
            data = data[:size]
        _write(argv[4], library_job(data, int(argv[2]), int(argv[3])))
        return 0
    if len(argv) == 7 and argv[0] == "bmp":
        out, inp = argv[1], argv[2]
        raw_size, wb, half, vga = (int(v) for v in argv[3:7])
        data = _read(inp)
        if vga != 0:
            w, h = (640, 480) if half == 0 else (320, 240)
            if len(data) < w * h:
                return 1
            dib = process_vga(data, w, h)
        else:
            if raw_size <= 0 or len(data) < raw_size:
                return 1
            dib = library_job(data[:raw_size], wb, half)
        _write(out, bmp_file(dib))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
