#!/usr/bin/env python3
"""Frames per second of zuvaimg.develop_vga over 640x480 frames with a
concurrent.futures.ThreadPoolExecutor of 1 thread and of 8 (or as given),
the best of several rounds each, and the ratio. Beside each rate, the
process's CPU time over the wall time: the processors the threads had. On a
machine busy with other work that is below the thread count, and the ratio
of the rates follows it rather than the code.

    PYTHONPATH=build/default/python /usr/bin/python3 python/bench/threads.py [--threads 8] [--frames 400]
"""

import argparse
import os
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import zuvaimg

SAMPLES = Path(__file__).resolve().parents[2] / "samples"


def frames(count):
    """count different 640x480 mosaics: the bundled photo with a few bytes changed each."""
    photo = (SAMPLES / "photo_vga.raw").read_bytes()
    out = []
    for i in range(count):
        frame = bytearray(photo)
        frame[i * 97 % len(frame)] ^= 0x5A
        out.append(bytes(frame))
    return out


def rate(work, threads, rounds, encode):
    def one(frame):
        picture = zuvaimg.develop_vga(frame)
        return zuvaimg.encode_bmp(picture) if encode else picture

    best = (0.0, 0.0)
    with ThreadPoolExecutor(max_workers=threads) as pool:
        list(pool.map(one, work[: threads * 2]))  # warm up the pool and the allocator
        for _ in range(rounds):
            start, cpu = time.perf_counter(), time.process_time()
            for _ in pool.map(one, work):
                pass
            wall = time.perf_counter() - start
            best = max(best, (len(work) / wall, (time.process_time() - cpu) / wall))
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--frames", type=int, default=400)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    work = frames(args.frames)
    print(f"zuvaimg {zuvaimg.__version__}, {os.cpu_count()} processors, {args.frames} frames of 640x480, "
          f"best of {args.rounds}")
    for encode, what in ((False, "develop_vga"), (True, "develop_vga + encode_bmp")):
        one, one_cpu = rate(work, 1, args.rounds, encode)
        many, many_cpu = rate(work, args.threads, args.rounds, encode)
        # Frames per CPU second with many threads over those with one: 1.00 when
        # the threads do not hold each other up, whatever the machine gives them.
        per_cpu = (many / many_cpu) / (one / one_cpu)
        print(f"{what:26} 1 thread {one:6.0f} frames/s (CPU/wall {one_cpu:.2f}), "
              f"{args.threads} threads {many:6.0f} frames/s (CPU/wall {many_cpu:.2f}): {many / one:.2f}x, "
              f"per CPU second {per_cpu:.2f}")


if __name__ == "__main__":
    main()
