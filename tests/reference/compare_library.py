#!/usr/bin/env python3
# Converts library frames with the program (zuvaimg, field 6 = 0) and with the
# reference model, and compares the BMP files byte for byte at both frame sizes.
import argparse
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import reference_model as model  # noqa: E402


def describe(a, b):
    if len(a) != len(b):
        return f"lengths differ: program {len(a)}, model {len(b)}"
    w, h = model.read_header(b[14:])[:2] if len(b) >= 54 else (0, 0)
    stride = model.row_stride(w) if w > 0 else 1
    for i in range(len(a)):
        if a[i] != b[i]:
            if i < 54:
                return f"header byte {i}: program {a[i]}, model {b[i]}"
            stored, col = divmod(i - 54, stride)
            x, ch = divmod(col, 3)
            count = sum(1 for j in range(54, len(a)) if a[j] != b[j])
            return (f"first difference at pixel x={x} y={h - 1 - stored} (from the top) channel "
                    f"{'BGR'[ch]}: program {a[i]}, model {b[i]}; {count} bytes differ")
    return "identical"


def step_run(tool, tmp, stage, data, args):
    src = os.path.join(tmp, "step_in.bin")
    dst = os.path.join(tmp, "step_out.bin")
    with open(src, "wb") as f:
        f.write(data)
    run = subprocess.run([tool, stage, src, dst] + [str(a) for a in args], capture_output=True)
    if run.returncode != 0:
        return None
    with open(dst, "rb") as f:
        return f.read()


def compare_steps(tool, tmp, name, data, wb, half):
    """Each step of the job gets the model's input for that step; returns failures."""
    raw = bytearray(model.LIB_RAW_BYTES)
    raw[:len(data[:model.LIB_RAW_BYTES])] = data[:model.LIB_RAW_BYTES]
    steps = []
    picture = model.huem_processcolor(raw)
    steps.append(("processcolor", bytes(raw), [], bytes(picture)))
    before = bytes(picture)
    model.huem_whitebalance(picture, wb)
    steps.append(("whitebalance", before, [wb], bytes(picture)))
    tw, th = (508, 365) if half == 0 else (254, 182)
    resampled = model.resample_dib(picture, (4, 8, 511, 239), tw, th, 2)
    steps.append(("resample", bytes(picture), [tw, th], bytes(resampled)))
    before = bytes(resampled)
    model.sharpen_dib(resampled, 2 if half == 0 else 0)
    steps.append(("sharpen", before, [2 if half == 0 else 0], bytes(resampled)))
    framed = model.fit_dib_to_frame(resampled, half, 0 if half == 0 else 2)
    steps.append(("fit", bytes(resampled), [half, 0 if half == 0 else 2], bytes(framed)))
    failures = 0
    for stage, given, args, want in steps:
        got = step_run(tool, tmp, stage, given, args)
        if got is None:
            print(f"  {name}: step {stage}: the step tool failed")
            failures += 1
        elif got != want:
            pad = bytes(14)  # describe() reads pictures as BMP files
            print(f"  {name}: step {stage}: {describe(pad + got, pad + want)}")
            failures += 1
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zuvaimg", required=True)
    ap.add_argument("--sample", help="a raw library frame to convert as well")
    ap.add_argument("--random", type=int, default=1, help="number of seeded random frames")
    ap.add_argument("--steps", help="path of reference_library_stage: also compare step by step")
    args = ap.parse_args()

    frames = []
    if args.sample and os.path.exists(args.sample):
        with open(args.sample, "rb") as f:
            frames.append(("sample", f.read()))
    for seed in range(args.random):
        rng = random.Random(100 + seed)
        frames.append((f"random seed {100 + seed}",
                       bytes(rng.randint(0, 255) for _ in range(model.LIB_RAW_BYTES))))

    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, data in frames:
            raw_path = os.path.join(tmp, "frame.lib")
            with open(raw_path, "wb") as f:
                f.write(data)
            for wb, half in ((1, 0), (1, 1), (0, 0), (-7, 1)):
                out = os.path.join(tmp, "out.bmp")
                if os.path.exists(out):
                    os.remove(out)
                run = subprocess.run([args.zuvaimg, out, raw_path, str(model.LIB_RAW_BYTES),
                                      str(wb), str(half), "0"], capture_output=True)
                label = f"{name}, white balance {wb}, half size {half}"
                if run.returncode != 1 or not os.path.exists(out):
                    failed += 1
                    print(f"FAIL {label}: zuvaimg status {run.returncode}")
                    continue
                with open(out, "rb") as f:
                    got = f.read()
                want = model.bmp_file(model.library_job(data, wb, half))
                if got == want:
                    passed += 1
                    print(f"ok   {label}")
                else:
                    failed += 1
                    print(f"FAIL {label}: {describe(got, want)}")
                    if args.steps:
                        compare_steps(args.steps, tmp, label, data, wb, half)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
