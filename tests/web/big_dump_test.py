#!/usr/bin/python3
"""A dump bigger than a browser keeps in memory, picked as a folder the moment
headless chromium has started: 1700 distinct VGA frames (the bundled chart
with a flat patch of its own in each, in two sub-folders) give 1.57 GB of BMP
pictures. Every frame must end done, the ZIP must hold every picture with the
bytes zuvaimg-batch writes for it and nothing else, the browser's memory must
stay within 600 MB of the idle browser's, and Clear must give the storage
back. The folder dropped (read through its handle) and cancelled while it is
listed, picked and cancelled, and dropped again must leave every picture
written once. Then a PNG run of part of the dump, pixel for pixel. Exits 77 (skipped)
like the page's test when chromium, selenium or Pillow is missing."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
import zlib
from functools import partial
from http.server import ThreadingHTTPServer
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
# (browser_test skips, exit 77, without selenium or Pillow.)
from browser_test import CHROMIUM, DRIVER, NO_NATIVE, Handler, browser, drop_paths, frame_lines, skip  # noqa: E402
from PIL import Image  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

FRAMES = 1700
PNG_FRAMES = 120
BOUND = 600 * 1000 * 1000


# Clicks Cancel once 20 more frames than now are dealt with.
CANCEL_AT_20 = """
const done = arguments[arguments.length - 1];
const bar = document.getElementById('progress');
const before = Number(bar.dataset.done);
const check = () => {
  if (Number(bar.dataset.done) < before + 20) return false;
  document.getElementById('cancel').click();
  done();
  return true;
};
if (!check()) new MutationObserver((_, seen) => check() && seen.disconnect()).observe(bar, { attributes: true });
"""

# Set before a drop on the fresh page: Cancel is clicked the moment the first frames are listed.
CANCEL_ON_LISTING = """
const bar = document.getElementById('progress');
window.cancelled = new Promise((done) => {
  new MutationObserver((_, seen) => {
    if (Number(bar.dataset.total) === 0) return;
    document.getElementById('cancel').click();
    seen.disconnect();
    done();
  }).observe(bar, { attributes: true });
});
"""


def make_dump(base, folder):
    """FRAMES frames, each the chart with a flat 16x16 patch of its own place and level."""
    names = []
    for i in range(FRAMES):
        frame = bytearray(base)
        x, y, level = 32 + (i // 64) % 36 * 16, 64 + (i // 64) // 36 * 16, 40 + (i % 64) * 3
        for row in range(y, y + 16):
            frame[row * 640 + x:row * 640 + x + 16] = bytes([level]) * 16
        name = f"roll{i % 2 + 1}/frame{i:04d}.raw"
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(frame)
        names.append(name)
    return names


def native_crcs(batch, folder, scratch):
    """The CRC-32 of zuvaimg-batch's BMP of every frame, by picture name; the pictures are let go at once."""
    out = scratch / "native"
    crcs = {}
    for roll in sorted(p for p in folder.iterdir() if p.is_dir()):
        subprocess.run([batch, "-q", "-o", str(out / roll.name), str(roll)], check=True)
        for bmp in (out / roll.name).iterdir():
            crcs[f"{folder.name}/{roll.name}/{bmp.name}"] = zlib.crc32(bmp.read_bytes())
        shutil.rmtree(out / roll.name)
    return crcs


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def own(pid):
    """A process's proportional set size."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        return 0
    return 0


def memory(root):
    """The proportional set size of the browser's processes (shared pages counted once)."""
    return sum(own(pid) for pid in descendants(root))


class Peak(threading.Thread):
    def __init__(self, root):
        super().__init__(daemon=True)
        self.root, self.peak, self.running = root, 0, True

    def run(self):
        while self.running:
            self.peak = max(self.peak, memory(self.root))
            time.sleep(0.25)


def wait_for_zip(downloads, timeout):
    archive = downloads / "zuvaimg-pictures.zip"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if archive.exists() and not any(p.suffix == ".crdownload" for p in downloads.iterdir()):
            return archive
        time.sleep(0.2)
    sys.exit("the ZIP was not saved")


def frame_states(driver):
    """Each frame's line on the page as (name, state); a failure's state carries its reason."""
    return [(name, f"failed: {text}" if state == "failed" else state) for name, state, text, _ in frame_lines(driver)]


def wait_settled(driver, count, timeout):
    progress = driver.find_element(By.ID, "progress")
    WebDriverWait(driver, timeout, poll_frequency=0.5).until(
        lambda d: progress.get_attribute("data-done") == progress.get_attribute("data-total") == str(count))
    bad = [f for f in frame_states(driver) if f[1] not in ("done", "skipped")]
    assert not bad, bad[:5]


def storage_used(driver):
    return driver.execute_async_script(
        "navigator.storage.estimate().then((e) => arguments[arguments.length - 1](e.usage));")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web-dir", required=True, type=Path)
    parser.add_argument("--samples", required=True, type=Path)
    parser.add_argument("--native-bin", required=True, type=Path)
    args = parser.parse_args()
    for path in (CHROMIUM, DRIVER):
        if not os.access(path, os.X_OK):
            skip(f"{path} is missing")
    batch = args.native_bin / "zuvaimg-batch"
    if not os.access(batch, os.X_OK):
        sys.exit(f"no native program at {batch}: {NO_NATIVE}")

    scratch = Path(tempfile.mkdtemp(prefix="zuvaimg-big-dump-"))
    server = ThreadingHTTPServer(("127.0.0.1", 0), partial(Handler, directory=str(args.web_dir)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    driver = None
    try:
        dump = scratch / "dump"
        names = make_dump((args.samples / "chart_vga.raw").read_bytes(), dump)
        want = native_crcs(str(batch), dump, scratch)
        assert len(want) == FRAMES and len(set(want.values())) == FRAMES, "frames not distinct"
        downloads = scratch / "downloads"
        downloads.mkdir()

        driver = browser(downloads, scratch / "profile")
        # A tall window, so reading every frame's line takes fewer screens of the grid.
        driver.set_window_size(1600, 2400)
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
        root = driver.service.process.pid
        idle = memory(root)
        peak = Peak(root)
        peak.start()
        started = time.monotonic()
        Select(driver.find_element(By.ID, "format")).select_by_value("bmp")
        progress = driver.find_element(By.ID, "progress")
        # Dropped, and cancelled the moment its first frames are listed: the
        # listing through the folder's handle stops, and no frame comes after.
        driver.set_script_timeout(120)
        driver.execute_script(CANCEL_ON_LISTING)
        drop_paths(driver, [dump])
        driver.execute_async_script("window.cancelled.then(arguments[0])")
        assert driver.find_element(By.ID, "drop").get_attribute("data-read") == "handles"
        listed = int(progress.get_attribute("data-total"))
        assert 0 < listed < FRAMES and progress.get_attribute("data-done") == str(listed), listed
        time.sleep(0.5)
        assert progress.get_attribute("data-total") == str(listed), "frames added after Cancel"
        # Then picked, and cancelled once 20 frames are done (clicked by the
        # page's own script: the whole dump takes little more than a second);
        # then dropped again: the frames done are skipped, the others
        # developed, and none written twice.
        driver.find_element(By.ID, "folder").send_keys(str(dump))
        driver.execute_async_script(CANCEL_AT_20)
        first = frame_states(driver)
        total = listed + FRAMES
        assert progress.get_attribute("data-done") == progress.get_attribute("data-total") == str(total)
        done = sum(1 for _, state in first if state == "done")
        assert len(first) == done < FRAMES, f"{done} done, {len(first)} shown after Cancel"
        assert int(progress.get_attribute("value")) == done, "the bar counts cancelled frames"
        assert f"{total - done} cancelled" in driver.find_element(By.ID, "progress-text").text
        drop_paths(driver, [dump])
        wait_settled(driver, total + FRAMES, 600)
        states = frame_states(driver)
        assert sorted(n for n, s in states if s == "done") == sorted(f"dump/{n}" for n in names)
        assert sum(1 for _, s in states if s == "skipped") == done, "re-added frames not skipped"
        developed = time.monotonic() - started

        driver.find_element(By.ID, "download-all").click()
        archive = wait_for_zip(downloads, 300)
        peak.running = False
        peak.join()
        with zipfile.ZipFile(archive) as z:
            assert z.testzip() is None
            got = {i.filename: i.CRC for i in z.infolist()}
        assert sorted(got) == sorted(want), sorted(set(got) ^ set(want))[:5]
        wrong = [n for n in want if got[n] != want[n]]
        assert not wrong, f"{len(wrong)} pictures differ from zuvaimg-batch's, first {wrong[0]}"
        size = archive.stat().st_size
        assert size > 1.5e9, size
        grew = peak.peak - idle
        assert grew <= BOUND, f"the browser grew by {grew / 1e6:.0f} MB over the run"
        archive.unlink()

        used = storage_used(driver)
        assert used > 1.5e9, used
        driver.find_element(By.ID, "clear").click()
        WebDriverWait(driver, 30).until(lambda d: storage_used(d) < 50e6)

        # A PNG run of part of the dump: the pictures' pixels are the BMPs'.
        part = scratch / "png" / "dump"
        part.mkdir(parents=True)
        for name in names[:PNG_FRAMES]:
            shutil.copyfile(dump / name, part / Path(name).name)
        shutil.rmtree(dump)
        Select(driver.find_element(By.ID, "format")).select_by_value("png")
        driver.find_element(By.ID, "folder").send_keys(str(part))
        wait_settled(driver, PNG_FRAMES, 300)
        assert len(frame_states(driver)) == PNG_FRAMES
        driver.find_element(By.ID, "download-all").click()
        archive = wait_for_zip(downloads, 120)
        native = scratch / "native-png"
        subprocess.run([str(batch), "-q", "-o", str(native), str(part)], check=True)
        with zipfile.ZipFile(archive) as z:
            assert len(z.namelist()) == PNG_FRAMES, len(z.namelist())
            for name in z.namelist():
                with z.open(name) as f:
                    png = Image.open(f).convert("RGB")
                bmp = Image.open(native / Path(name).with_suffix(".bmp").name).convert("RGB")
                assert png.tobytes() == bmp.tobytes(), f"{name}: pixels differ from zuvaimg-batch's"
        print(f"{FRAMES} frames (cancelled with {listed} listed, then with {done} done), "
              f"{size / 1e9:.2f} GB of BMP pictures in {developed:.1f} s; "
              f"the browser grew by {grew / 1e6:.0f} MB; {PNG_FRAMES} PNG pictures")
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
