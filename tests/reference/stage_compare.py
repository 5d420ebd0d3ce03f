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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="path of reference_vga_stage")
    ap.add_argument("--sample", help="a 320x240 raw frame to use as well")
    ap.add_argument("--big", help="also the given 640x480 frame and larger seeded frames")
    args = ap.parse_args()
    cases = compare_vga.cases(True, args.sample)
    if args.big:
        cases += compare_vga.big_cases(args.big)
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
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
