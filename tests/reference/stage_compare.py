#!/usr/bin/env python3
# Compares each VGA stage of the program with the reference model in isolation:
# every stage of the program (through reference_vga_stage) gets the very input
# the model's stage got, and its output is compared sample by sample.
import argparse
import array
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, HERE)
import reference_model as model  # noqa: E402
import compare_vga  # noqa: E402


def u16(values):
    a = array.array("H", values)
    if sys.byteorder != "little":
        a.byteswap()
    return a.tobytes()


def from_u16(data):
    a = array.array("H")
    a.frombytes(data)
    if sys.byteorder != "little":
        a.byteswap()
    return list(a)


def first_diff(got, want, w, labels=None):
    diffs = [i for i in range(min(len(got), len(want))) if got[i] != want[i]]
    if len(got) != len(want):
        return f"lengths differ: program {len(got)}, model {len(want)}"
    if not diffs:
        return None
    i = diffs[0]
    plane, k = divmod(i, len(want) // (len(labels) if labels else 1))
    name = labels[plane] if labels else "sample"
    y, x = divmod(k, w)
    return (f"{len(diffs)} differ; first {name} at x={x} y={y}: program {got[i]}, "
            f"model {want[i]}")


def run_stages(tool, name, frame, w, h, tmp):
    st = {}
    model.process_vga(frame, w, h, st)
    hw, hh = w // 2, h // 2
    Y, Cb, Cr = st["demosaic"]
    ycc3 = ("Y", "Cb", "Cr")
    plan = [
        ("defects", w, h, bytes(frame[:w * h]), st["defects"], None, "bytes"),
        ("load_expand", w, h, st["defects"], st["expand"], None, "u16"),
        ("white_balance", w, h, u16(st["expand"]), st["white_balance"], None, "u16"),
        ("demosaic", w, h, u16(st["white_balance"]), Y + Cb + Cr, ycc3, "u16"),
        ("haze", w, h, u16(Y + Cb + Cr), st["haze"] + Cb + Cr, ycc3, "u16"),
        ("gamma", w, h, u16(st["haze"] + Cb + Cr), st["gamma"] + Cb + Cr, ycc3, "u16"),
        ("sharpen", w, h, u16(st["gamma"] + Cb + Cr), st["sharpen"] + Cb + Cr, ycc3, "u16"),
    ]
    for c, full in (("cb", Cb), ("cr", Cr)):
        plan += [
            ("shrink", w, h, u16(full), st["shrink_" + c], None, "u16"),
            ("smooth", hw, hh, u16(st["shrink_" + c]), st["smooth_" + c], None, "u16"),
            ("expand", hw, hh, u16(st["smooth_" + c]), st["expand_" + c], None, "u16"),
        ]
    final = model.process_vga(frame, w, h)
    plan.append(("ycc", w, h, u16(st["sharpen"] + st["expand_cb"] + st["expand_cr"]),
                 final, None, "bytes"))
    failures = 0
    for stage, sw, sh, data, want, labels, kind in plan:
        src = os.path.join(tmp, "in.bin")
        dst = os.path.join(tmp, "out.bin")
        with open(src, "wb") as f:
            f.write(data)
        run = subprocess.run([tool, stage, str(sw), str(sh), src, dst], capture_output=True, text=True)
        if run.returncode != 0:
            print(f"  {name}: stage {stage}: harness exited {run.returncode} {run.stderr.strip()}")
            failures += 1
            continue
        with open(dst, "rb") as f:
            got = f.read()
        if kind == "u16":
            got = from_u16(got)
            want = list(want)
        else:
            want = bytes(want)
        if stage == "ycc":
            msg = None if got == want else compare_vga.describe(got, want, w, h)
        else:
            msg = first_diff(got, want, sw, labels)
        if msg:
            failures += 1
            print(f"  {name}: stage {stage}: {msg}")
    return failures


def direct_cases():
    """Stage inputs the whole pipeline rarely produces: (name, stage, w, h, input, expected)."""
    import random
    rng = random.Random(77)
    out = []
    # Every luma value through gamma; random luma through haze; Y/Cb/Cr of every chroma value.
    allv = list(range(65536))
    perm = allv[:]
    rng.shuffle(perm)
    ycc = allv + perm + perm[::-1]
    want = allv[:]
    model.gamma_correct(want, 65536, 170)
    out.append(("every luma value", "gamma", 256, 256, u16(ycc), want + ycc[65536:]))
    lum = [rng.randint(0, 65535) for _ in range(65536)]
    want = lum[:]
    model.haze(want, 65536)
    out.append(("random luma", "haze", 256, 256, u16(lum + perm + perm), want + perm + perm))
    band = [21845 + rng.randint(-120, 120) for _ in range(4096)]
    out.append(("narrow luma band", "haze", 64, 64, u16(band * 3), band * 3))
    ys = [rng.randint(0, 65535) for _ in range(65536)]
    out.append(("every chroma value", "ycc", 256, 256, u16(ys + perm + perm[::-1]),
                model.dib_header(256, 256, 256 * 768)
                + bytes(model.ycc_to_dib(ys, perm, perm[::-1], 256, 256))))
    # Sharpening around mid-grey and near the limits, where small details are held back.
    for base in (32768, 3, 65533, 1000):
        y = [max(0, min(65535, base + rng.randint(-6, 6))) for _ in range(48 * 32)]
        want = y[:]
        model.sharpen_luma(want, 48, 32)
        out.append((f"luma near {base}", "sharpen", 48, 32, u16(y * 3), want + y * 2))
    # DCT blocks whose DC lands on a half: centred samples summing to 4096k - 4.
    plane = []
    bw, bh = 8 * 8, 8 * 6
    blocks = {}
    for by in range(6):
        for bx in range(8):
            k = rng.randint(-7, 7)
            vals = [rng.randint(-300, 300) for _ in range(63)]
            vals.append(4096 * k - 4 - sum(vals))
            blocks[(by, bx)] = vals
    plane = [0] * (bw * bh)
    for (by, bx), vals in blocks.items():
        for i, v in enumerate(vals):
            r, c = divmod(i, 8)
            plane[(8 * by + r) * bw + 8 * bx + c] = max(0, min(65535, 32768 + v))
    want = plane[:]
    model.smooth_chroma(want, bw, bh)
    out.append(("DC on a half", "smooth", bw, bh, u16(plane), want))
    noisy = [rng.randint(0, 65535) for _ in range(37 * 21)]
    want = noisy[:]
    model.smooth_chroma(want, 37, 21)
    out.append(("full-range partial blocks", "smooth", 37, 21, u16(noisy), want))
    # Full-range mosaic through demosaic; bright large frame through white balance,
    # where 32-bit sums and products would wrap.
    mos = [rng.randint(0, 65535) for _ in range(64 * 48)]
    Y, Cb, Cr = model.demosaic(mos, 64, 48)
    out.append(("full-range mosaic", "demosaic", 64, 48, u16(mos), Y + Cb + Cr))
    w, h = 2728, 1200
    big = [50000 + ((i * 7919) % 5680) if (i // w) % 2 == 1 and i % 2 == 0 else 20000 + (i % 997)
           for i in range(w * h)]
    want = big[:]
    model.white_balance(want, w, h)
    out.append(("bright 2728x1200", "white_balance", w, h, u16(big), want))
    return out


def run_direct(tool, tmp):
    successes = failures = 0
    for name, stage, w, h, data, want in direct_cases():
        src = os.path.join(tmp, "in.bin")
        dst = os.path.join(tmp, "out.bin")
        with open(src, "wb") as f:
            f.write(data)
        run = subprocess.run([tool, stage, str(w), str(h), src, dst], capture_output=True, text=True)
        if run.returncode != 0:
            print(f"FAIL {name} ({stage}): harness exited {run.returncode}")
            failures += 1
            continue
        with open(dst, "rb") as f:
            got = f.read()
        if stage == "ycc":
            msg = None if got == bytes(want) else compare_vga.describe(got, bytes(want), w, h)
        else:
            labels = ("Y", "Cb", "Cr") if len(want) == 3 * w * h else None
            msg = first_diff(from_u16(got), list(want), w, labels)
        if msg:
            failures += 1
            print(f"FAIL {name} ({stage}): {msg}")
        else:
            successes += 1
            print(f"ok   {name} ({stage})")
    return successes, failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="path of reference_vga_stage")
    ap.add_argument("--sample", help="a 320x240 raw frame to use as well")
    ap.add_argument("--big", help="also the given 640x480 frame and larger seeded frames")
    ap.add_argument("--direct", action="store_true", help="also stage inputs made for the stages")
    args = ap.parse_args()
    cases = compare_vga.cases(True, args.sample)
    if args.big:
        cases += compare_vga.big_cases(args.big)
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        if args.direct:
            good, bad = run_direct(args.tool, tmp)
            passed += good
            failed += bad
        for name, w, h, frame in cases:
            bad = run_stages(args.tool, name, frame, w, h, tmp)
            if bad:
                failed += 1
                print(f"FAIL {name}: {bad} stage(s) differ")
            else:
                passed += 1
                print(f"ok   {name}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
