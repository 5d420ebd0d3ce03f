#!/usr/bin/env python3
# Develops small seeded frames with the C++ pipeline (vga_develop) and with the
# independent reference model, and compares the DIBs byte for byte. On a
# difference it names the first differing pixel and channel and both values.
import argparse
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import reference_model as model  # noqa: E402


def random_frame(seed, w, h, lo=0, hi=255):
    rng = random.Random(seed)
    return bytes(rng.randint(lo, hi) for _ in range(w * h))


def structured_frame(seed, w, h):
    """Smooth colour gradients with patches, fine lines and a few hot and dead pixels."""
    rng = random.Random(seed)
    out = bytearray(w * h)
    for y in range(h):
        for x in range(w):
            red = (y % 2 == 0) and (x % 2 == 0)
            blue = (y % 2 == 1) and (x % 2 == 1)
            base = (x * 200) // max(1, w - 1) + 20
            if red:
                base = base * 3 // 4 + (y * 40) // h
            elif blue:
                base = 255 - base // 2
            if (x // 8 + y // 8) % 3 == 0:
                base //= 2
            if x % 11 == 5:
                base = 250
            out[y * w + x] = max(0, min(255, base + rng.randint(-3, 3)))
    for _ in range(max(2, w * h // 200)):
        i = rng.randrange(w * h)
        out[i] = rng.choice((0, 255))
    return bytes(out)


def flat_frame(value, w, h):
    return bytes([value]) * (w * h)


def big_cases(sample_full):
    out = []
    if sample_full and os.path.exists(sample_full):
        with open(sample_full, "rb") as f:
            out.append(("sample 640x480", 640, 480, f.read()[:640 * 480]))
    out.append(("random 640x480", 640, 480, random_frame(20, 640, 480)))
    out.append(("structured 640x480", 640, 480, structured_frame(21, 640, 480)))
    out.append(("random 320x240", 320, 240, random_frame(22, 320, 240)))
    out.append(("structured 320x240", 320, 240, structured_frame(23, 320, 240)))
    out.append(("random dark 320x240", 320, 240, random_frame(24, 320, 240, 0, 60)))
    return out


def cases(include_sample, sample_path):
    out = [
        ("random 64x48", 64, 48, random_frame(1, 64, 48)),
        ("random 66x34 (partial DCT blocks)", 66, 34, random_frame(2, 66, 34)),
        ("random 2x2", 2, 2, random_frame(3, 2, 2)),
        ("random 10x6", 10, 6, random_frame(4, 10, 6)),
        ("random 4x4", 4, 4, random_frame(5, 4, 4)),
        ("random dark 40x30", 40, 30, random_frame(6, 40, 30, 0, 40)),
        ("random bright 40x30", 40, 30, random_frame(7, 40, 30, 200, 255)),
        ("structured 64x48", 64, 48, structured_frame(8, 64, 48)),
        ("structured 98x70", 98, 70, structured_frame(9, 98, 70)),
        ("flat 16x16 narrow luma band", 16, 16, flat_frame(205, 16, 16)),
        ("flat 18x14 mid", 18, 14, flat_frame(128, 18, 14)),
        ("zero 8x8", 8, 8, flat_frame(0, 8, 8)),
    ]
    if include_sample and sample_path and os.path.exists(sample_path):
        with open(sample_path, "rb") as f:
            out.append(("sample 320x240", 320, 240, f.read()[:320 * 240]))
    return out


def describe(a, b, w, h):
    stride = model.row_stride(w)
    if len(a) != len(b):
        return f"lengths differ: program {len(a)}, model {len(b)}"
    for i in range(len(a)):
        if a[i] != b[i]:
            if i < 40:
                return f"header byte {i}: program {a[i]}, model {b[i]}"
            off = i - 40
            stored, col = divmod(off, stride)
            x, ch = divmod(col, 3)
            y = h - 1 - stored
            count = sum(1 for j in range(40, len(a)) if a[j] != b[j])
            return (f"first difference at pixel x={x} y={y} (from the top) "
                    f"channel {'BGR'[ch] if x < w else 'pad'}: program {a[i]}, model {b[i]}; "
                    f"{count} bytes differ")
    return "identical"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="path of vga_develop")
    ap.add_argument("--sample", help="a 320x240 raw frame to compare as well")
    ap.add_argument("--big", help="also the given 640x480 frame and larger seeded frames")
    ap.add_argument("--keep", help="folder in which to keep the frames and both DIBs")
    args = ap.parse_args()

    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        work = args.keep or tmp
        os.makedirs(work, exist_ok=True)
        for n, (name, w, h, frame) in enumerate(
                cases(True, args.sample) + (big_cases(args.big) if args.big else [])):
            raw_path = os.path.join(work, f"case{n}.raw")
            out_path = os.path.join(work, f"case{n}.program.dib")
            with open(raw_path, "wb") as f:
                f.write(frame)
            run = subprocess.run([args.tool, raw_path, str(w), str(h), out_path],
                                 capture_output=True, text=True)
            want = model.process_vga(frame, w, h)
            if args.keep:
                with open(os.path.join(work, f"case{n}.model.dib"), "wb") as f:
                    f.write(want)
            if run.returncode != 0:
                failed += 1
                print(f"FAIL {name}: vga_develop exited {run.returncode}: {run.stderr.strip()}")
                continue
            with open(out_path, "rb") as f:
                got = f.read()
            if got == want:
                passed += 1
                print(f"ok   {name}")
            else:
                failed += 1
                print(f"FAIL {name}: {describe(got, want, w, h)}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
