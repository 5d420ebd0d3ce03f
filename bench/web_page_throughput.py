#!/usr/bin/python3
"""Frames per second of the page in headless chromium: a folder of N VGA frames
(the bundled samples, copied) picked at once, timed from the pick until every
frame is done, for each picture format. Prints one line per format.
usage: bench/web_page_throughput.py [WEB_BUILD] [N]"""

import os
import shutil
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


class Quiet(SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def main():
    root = Path(__file__).resolve().parent.parent
    web = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "build/web/page"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    scratch = Path(tempfile.mkdtemp(prefix="zuvaimg-throughput-"))
    server = ThreadingHTTPServer(("127.0.0.1", 0), partial(Quiet, directory=str(web)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    driver = None
    try:
        frames = scratch / "frames"
        frames.mkdir()
        samples = [root / "samples/photo_vga.raw", root / "samples/chart_vga.raw"]
        paths = []
        for i in range(count):
            path = frames / f"frame{i:05d}.raw"
            shutil.copyfile(samples[i % 2], path)
            paths.append(str(path))
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={scratch / 'profile'}"]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
        workers = driver.execute_script("return navigator.hardwareConcurrency")
        for format in ["png", "bmp"]:
            clear = driver.find_element(By.ID, "clear")
            if clear.is_enabled():
                clear.click()
            Select(driver.find_element(By.ID, "format")).select_by_value(format)
            start = time.monotonic()
            driver.find_element(By.ID, "frames").send_keys("\n".join(paths))
            picked = time.monotonic() - start
            progress = driver.find_element(By.ID, "progress")
            WebDriverWait(driver, 1800, poll_frequency=0.2).until(
                lambda d: progress.get_attribute("data-done") == progress.get_attribute("data-total") == str(count))
            seconds = time.monotonic() - start
            failed = len(driver.find_elements(By.CSS_SELECTOR, '[data-state="failed"]'))
            print(f"{format}: {count} frames in {seconds:.1f} s, {count / seconds:.1f} frames/s, "
                  f"{workers} workers, {failed} failed (the pick itself took {picked:.1f} s)")
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
