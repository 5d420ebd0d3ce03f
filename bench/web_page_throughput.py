#!/usr/bin/python3
"""Frames per second of the page in headless chromium, of the module in Node
(bench/web_node_throughput.mjs, one worker thread per core) and of
zuvaimg-batch, on the same folder of N distinct VGA frames (the bundled chart,
a patch of its own in each), in one run, for BMP and for PNG. The page is timed
twice, the folder given to its file input and dropped on it (the browser's own
drop, through the DevTools protocol: the page reads the folder through its
handle), from the pick until every frame is stored; the others until every
picture is written. All three write into memory where there is a /dev/shm: the browser's
profile, which holds the page's storage, and the others' output folders.
Prints each rate and its ratio to zuvaimg-batch's.
With EARLIER, the folder of another build's page, that page is timed too in
each round, in a tab of its own, to compare two builds on one machine at once.
usage: bench/web_page_throughput.py [N] [ROUNDS] [EARLIER]   (from the clone,
after the web workflow and the native build in build/ci)"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

ROOT = Path(__file__).resolve().parent.parent


class Quiet(SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def make_frames(folder, count):
    base = (ROOT / "samples/chart_vga.raw").read_bytes()
    for i in range(count):
        frame = bytearray(base)
        x, y, level = 32 + (i // 64) % 36 * 16, 64 + (i // 64) // 36 * 16 % 400, 40 + (i % 64) * 3
        for row in range(y, y + 16):
            frame[row * 640 + x:row * 640 + x + 16] = bytes([level]) * 16
        (folder / f"frame{i:05d}.raw").write_bytes(frame)


def drop_folder(driver, folder):
    """Drops a folder on the page as the browser delivers a drop from the
    desktop: the page gets the real drag data, and reads the folder through
    its handle where the browser gives one."""
    x, y = driver.execute_script(
        "const r = document.getElementById('drop').getBoundingClientRect();"
        "return [r.x + r.width / 2, r.y + r.height / 2];")
    data = {"items": [], "files": [str(folder)], "dragOperationsMask": 1}
    for kind in ["dragEnter", "dragOver", "drop"]:
        driver.execute_cdp_cmd("Input.dispatchDragEvent", {"type": kind, "x": x, "y": y, "data": data})


def page_seconds(driver, frames, format, count, name, dropped):
    clear = driver.find_element(By.ID, "clear")
    if clear.is_enabled():
        clear.click()
    Select(driver.find_element(By.ID, "format")).select_by_value(format)
    progress = driver.find_element(By.ID, "progress")
    driver.execute_script("scrollTo(0, 0)")
    start = time.monotonic()
    if dropped:
        drop_folder(driver, frames)
    else:
        driver.find_element(By.ID, "folder").send_keys(str(frames))
    WebDriverWait(driver, 1800, poll_frequency=0.05).until(lambda d: progress.get_attribute("data-total") == str(count))
    picked = time.monotonic() - start
    WebDriverWait(driver, 1800, poll_frequency=0.05).until(
        lambda d: progress.get_attribute("data-done") == progress.get_attribute("data-total") == str(count))
    seconds = time.monotonic() - start
    failed = len(driver.find_elements(By.CSS_SELECTOR, '[data-state="failed"]'))
    if failed:
        sys.exit(f"{failed} frames failed on the {name}")
    print(f"  {name}, {format}: {seconds:.2f} s, of which {picked:.2f} s until the page had the frames", flush=True)
    return seconds


def timed(command):
    start = time.monotonic()
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return time.monotonic() - start, out


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    page, npm, batch = ROOT / "build/web/page", ROOT / "build/web/npm", ROOT / "build/ci/bin/zuvaimg-batch"
    scratch = Path(tempfile.mkdtemp(prefix="zuvaimg-throughput-"))
    shm = Path(tempfile.mkdtemp(prefix="zuvaimg-throughput-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None))
    pages = {"page": page}
    if len(sys.argv) > 3:
        pages["earlier page"] = Path(sys.argv[3]).resolve()
    servers = {}
    for name, folder in pages.items():
        servers[name] = ThreadingHTTPServer(("127.0.0.1", 0), partial(Quiet, directory=str(folder)))
        threading.Thread(target=servers[name].serve_forever, daemon=True).start()
    driver = None
    try:
        frames = scratch / "frames"
        frames.mkdir()
        make_frames(frames, count)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={shm / 'profile'}"]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
        tabs = {}
        for name, server in servers.items():
            if tabs:
                driver.switch_to.new_window("tab")
            driver.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
            tabs[name] = driver.current_window_handle
        cores = driver.execute_script("return navigator.hardwareConcurrency")
        print(f"{count} VGA frames, {cores} cores, load {os.getloadavg()[0]:.1f}, {rounds} rounds (best of them)")
        for format in ["bmp", "png"]:
            ways = [(name, f"{name}, {'dropped' if dropped else 'input'}", dropped)
                    for name in tabs for dropped in (False, True)]
            best = {name: float("inf") for name in [*(way for _, way, _ in ways), "node", "batch"]}
            for _ in range(rounds):
                for name, way, dropped in ways:
                    driver.switch_to.window(tabs[name])
                    best[way] = min(best[way], page_seconds(driver, frames, format, count, way, dropped))
                out = shm / "node"
                out.mkdir()
                _, text = timed(["node", str(ROOT / "bench/web_node_throughput.mjs"), str(npm), str(ROOT / "web"),
                                 str(frames), format, str(cores), str(out)])
                best["node"] = min(best["node"], float(text))
                shutil.rmtree(out)
                out = shm / "batch"
                png = ["--png"] if format == "png" else []
                seconds, _ = timed([str(batch), "-q", "-o", str(out), *png, str(frames)])
                best["batch"] = min(best["batch"], seconds)
                shutil.rmtree(out)
            rate = {k: count / v for k, v in best.items()}
            pages = ", ".join(f"{way} {rate[way]:.0f} ({rate[way] / rate['batch']:.2f})" for _, way, _ in ways)
            print(f"{format}: frames/s (of zuvaimg-batch's): {pages}, "
                  f"module in Node {rate['node']:.0f} ({rate['node'] / rate['batch']:.2f}), "
                  f"zuvaimg-batch {rate['batch']:.0f}", flush=True)
    finally:
        if driver is not None:
            driver.quit()
        for server in servers.values():
            server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(shm, ignore_errors=True)


if __name__ == "__main__":
    main()
