#!/usr/bin/python3
"""The page in headless chromium: picks the bundled samples and a file of no known
size, waits for every frame, saves the ZIP and compares each picture's pixels,
decoded by Pillow, with the native program's BMP. The failure must show its
reason, and no request may leave the page's origin. The ZIP's entries keep
their frames' times, and PNG pictures and DNG masters are held to
zuvaimg-batch's bytes. With --screenshot it also
saves the page after the run (the picture in docs/). Last, the page opened as
a local file develops a picked folder too. The page's folder
must hold the page's files and nothing else. Exits 77 (skipped) when chromium,
its driver, selenium or Pillow is missing; fails when the native program is."""

import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from io import BytesIO
from pathlib import Path

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
# The comparisons need the native build; without it the test fails and says so.
NO_NATIVE = "build the native programs first (cmake --preset ci && cmake --build build/ci)"
PAGE_FILES = {"index.html", "page.css", "icon.svg", "zuvaimg-page.js"}


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIP)


try:
    from PIL import Image
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError as error:
    skip(f"{error.name} is not installed")


class Handler(SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, format, *args):
        Handler.requests.append(self.path)

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


def native_pictures(program, samples, scratch):
    """The native program's BMP for each sample, as Pillow images by picture name."""
    fields = {
        "chart_vga.raw": ["0", "0", "0", "1"],
        "photo_vga.raw": ["0", "0", "0", "1"],
        "chart_vga_half.raw": ["0", "0", "1", "1"],
        "chart_library.raw": ["125952", "1", "0", "0"],
    }
    out = {}
    for name, args in fields.items():
        bmp = scratch / (Path(name).stem + ".bmp")
        status = subprocess.run([program, str(bmp), str(samples / name), *args]).returncode
        if status != 1:
            sys.exit(f"native program failed on {name}")
        out[Path(name).stem + ".png"] = Image.open(bmp).convert("RGB")
    return out


def browser(download_dir, profile_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile_dir}"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    options.add_experimental_option("prefs", {"download.default_directory": str(download_dir),
                                              "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    return webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)


# Every frame's line on the page, [name, state, text, preview]: the failures
# are all in the page, and the grid draws only the rows near the screen, so
# the page is scrolled through it.
FRAME_LINES = """
const done = arguments[arguments.length - 1];
const grid = document.getElementById('grid');
const seen = {};
const collect = () => {
  for (const e of document.querySelectorAll('[data-frame]')) {
    seen[e.dataset.id] = [e.dataset.frame, e.dataset.state, e.textContent, e.dataset.preview || ''];
  }
};
collect();
const top = grid.getBoundingClientRect().top + scrollY;
let y = Math.max(0, top - innerHeight / 2);
const step = () => {
  scrollTo(0, y);
  requestAnimationFrame(() => requestAnimationFrame(() => {
    collect();
    y += innerHeight;
    if (y < top + grid.offsetHeight) step();
    else {
      scrollTo(0, 0);
      done(Object.values(seen));
    }
  }));
};
step();
"""


def frame_lines(driver):
    return driver.execute_async_script(FRAME_LINES)


# Stands in for the browser's folder picker, which headless chromium cannot
# answer: a real folder handle, of the page's private storage, with two frames
# written into it; or, with no bytes, a picker that fails.
PICKER = """
const [encoded, done] = arguments;
if (encoded === null) {
  window.showDirectoryPicker = async () => { throw new TypeError('no folder for you'); };
  done();
} else {
  const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
  const write = async (dir, name) => {
    const writable = await (await dir.getFileHandle(name, { create: true })).createWritable();
    await writable.write(bytes);
    await writable.close();
  };
  (async () => {
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('picked', { create: true });
    await write(await folder.getDirectoryHandle('sub', { create: true }), 'b.raw');
    await write(folder, 'a.raw');
    window.showDirectoryPicker = async () => folder;
    done();
  })();
}
"""


def drop_paths(driver, paths):
    """Drops files and folders on the page's drop zone as the browser delivers
    a drop from the desktop (the DevTools protocol's drag events), so the page
    gets the browser's own drag data, with handles to the folders."""
    x, y = driver.execute_script(
        "const r = document.getElementById('drop').getBoundingClientRect();"
        "return [r.x + r.width / 2, Math.min(Math.max(r.y + r.height / 2, 1), innerHeight - 1)];")
    data = {"items": [], "files": [str(p) for p in paths], "dragOperationsMask": 1}
    for kind in ["dragEnter", "dragOver", "drop"]:
        driver.execute_cdp_cmd("Input.dispatchDragEvent", {"type": kind, "x": x, "y": y, "data": data})


def chunks(png):
    """A PNG's chunks as (type, data), in order."""
    out, at = [], 8
    while at < len(png):
        size = int.from_bytes(png[at:at + 4], "big")
        out.append((png[at + 4:at + 8].decode(), png[at + 8:at + 8 + size]))
        at += 12 + size
    return out


def extended_time(extra):
    """The modification time in an entry's extended timestamp field (0x5455), or None."""
    at = 0
    while at + 4 <= len(extra):
        tag, size = int.from_bytes(extra[at:at + 2], "little"), int.from_bytes(extra[at + 2:at + 4], "little")
        if tag == 0x5455 and extra[at + 4] & 1:
            return int.from_bytes(extra[at + 5:at + 9], "little", signed=True)
        at += 4 + size
    return None


def check_dates(z, frame_of, native_png):
    """Each entry keeps its frame's time (DOS fields in local time, to the even
    second below; the extended field exactly), and a PNG is zuvaimg-batch's
    file byte for byte, tIME among its chunks (one encoder for both)."""
    for name, frame in frame_of.items():
        mtime = int(os.stat(frame).st_mtime)
        info = z.getinfo(name)
        assert info.date_time == time.localtime(mtime - mtime % 2)[:6], (name, info.date_time, mtime)
        assert extended_time(info.extra) == mtime, (name, info.extra)
    for name, png in native_png.items():
        got = z.read(name)
        assert "tIME" in [t for t, _ in chunks(png)] and got == png, (name, chunks(got)[:3], chunks(png)[:3])


def dng_masters(driver, origin, args, scratch, downloads):
    """DNG masters: the page's bytes are zuvaimg-batch's for the same frame and
    time (a picked file's lastModified is its mtime), and a library frame fails
    with the native program's words."""
    frames = scratch / "dng"
    frames.mkdir()
    shutil.copyfile(args.samples / "chart_vga.raw", frames / "master.raw")
    shutil.copyfile(args.samples / "chart_library.raw", frames / "library.raw")
    when = 1_300_000_123
    for frame in frames.iterdir():
        os.utime(frame, (when, when))
    native = scratch / "dng-native"
    batch = subprocess.run([str(args.native_bin / "zuvaimg-batch"), "--format", "dng", "-o", str(native),
                            str(frames / "master.raw"), str(frames / "library.raw")],
                           capture_output=True, text=True)
    refusal = next(line for line in batch.stderr.splitlines() if "library.raw" in line)
    refusal = refusal[refusal.index("cannot encode: "):]

    driver.get(f"{origin}/index.html")
    Select(driver.find_element(By.ID, "format")).select_by_value("dng")
    driver.find_element(By.ID, "frames").send_keys("\n".join(str(frames / n) for n in ["master.raw", "library.raw"]))
    WebDriverWait(driver, 30).until(
        lambda d: d.find_element(By.ID, "progress").get_attribute("data-done") == "2")
    state, text = [(e.get_attribute("data-state"), e.text)
                   for e in driver.find_elements(By.CSS_SELECTOR, '[data-frame="library.raw"]')][0]
    assert state == "failed" and refusal in text, (state, text, refusal)
    archive = downloads / "zuvaimg-pictures.zip"
    archive.unlink()
    driver.find_element(By.ID, "download-all").click()
    deadline = time.monotonic() + 30
    while not archive.exists() and time.monotonic() < deadline:
        time.sleep(0.1)
    with zipfile.ZipFile(archive) as z:
        assert z.namelist() == ["master.dng"], z.namelist()
        assert z.read("master.dng") == (native / "master.dng").read_bytes(), "the page's DNG is not zuvaimg-batch's"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web-dir", required=True, type=Path)
    parser.add_argument("--samples", required=True, type=Path)
    parser.add_argument("--native-bin", required=True, type=Path)
    parser.add_argument("--screenshot", type=Path, help="also save the page after the run here (PNG)")
    args = parser.parse_args()
    args.samples = args.samples.resolve()
    for path in (CHROMIUM, DRIVER):
        if not os.access(path, os.X_OK):
            skip(f"{path} is missing")
    program = args.native_bin / "zuvaimg"
    if not os.access(program, os.X_OK):
        sys.exit(f"no native program at {program}: {NO_NATIVE}")

    shipped = {p.name for p in args.web_dir.iterdir()}
    assert shipped == PAGE_FILES, f"the page's folder holds {sorted(shipped ^ PAGE_FILES)} beyond or short of its files"

    scratch = Path(tempfile.mkdtemp(prefix="zuvaimg-browser-"))
    server = ThreadingHTTPServer(("127.0.0.1", 0), partial(Handler, directory=str(args.web_dir)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_address[1]}"
    driver = None
    try:
        expected = native_pictures(str(program), args.samples, scratch)
        odd = scratch / "odd.raw"
        odd.write_bytes(bytes(1000))
        # A VGA frame with a byte too many (its size tells no type), and two
        # frames whose pictures' names become one once cleaned.
        longer = scratch / "longer.raw"
        longer.write_bytes((args.samples / "chart_vga.raw").read_bytes() + b"x")
        for name in ["col:on.raw", "col_on.raw"]:
            shutil.copyfile(args.samples / "chart_vga_half.raw", scratch / name)
        # A frame whose size tells no type leaves its picture's name to the next
        # frame of that name, picked after it.
        (scratch / "short.raw").write_bytes(bytes(1000))
        shutil.copyfile(args.samples / "chart_vga_half.raw", scratch / "short.bin")
        expected["col_on.png"] = expected["chart_vga_half.png"]
        expected["longer.png"] = expected["chart_vga.png"]
        expected["short.png"] = expected["chart_vga_half.png"]
        picks = [args.samples / n for n in ["chart_vga.raw", "photo_vga.raw", "chart_vga_half.raw",
                                            "chart_library.raw"]] + [odd, longer, scratch / "col:on.raw",
                                                                     scratch / "col_on.raw", scratch / "short.raw",
                                                                     scratch / "short.bin"]
        # The frame each picture comes from, and zuvaimg-batch's PNG of two of them.
        frame_of = {Path(p.name.replace(":", "_")).stem + ".png": p for p in picks
                    if p.name not in ("odd.raw", "col_on.raw", "short.raw")}
        subprocess.run([str(args.native_bin / "zuvaimg-batch"), "--format", "png", "-o", str(scratch / "png"),
                        str(args.samples / "chart_vga.raw"), str(args.samples / "chart_library.raw")], check=True)
        native_png = {n: (scratch / "png" / n).read_bytes() for n in ["chart_vga.png", "chart_library.png"]}
        downloads = scratch / "downloads"
        downloads.mkdir()
        driver = browser(downloads, scratch / "profile")
        driver.get(f"{origin}/index.html")

        def options_of(name):
            return [o.get_attribute("value") for o in driver.find_elements(By.CSS_SELECTOR, f"#{name} option")]

        # The hooks other tests drive the page by.
        assert options_of("as") == ["auto", "vga", "vga-half", "library"], options_of("as")
        assert options_of("format") == ["png", "bmp", "dng"], options_of("format")
        assert driver.find_element(By.ID, "white-balance").get_attribute("value") == "1"
        assert driver.find_element(By.ID, "half").get_attribute("type") == "checkbox"
        frames_input = driver.find_element(By.CSS_SELECTOR, "input#frames")
        assert frames_input.get_attribute("type") == "file" and frames_input.get_attribute("multiple") == "true"
        driver.find_element(By.ID, "frames").send_keys("\n".join(str(p) for p in picks))
        progress = driver.find_element(By.ID, "progress")
        WebDriverWait(driver, 60).until(
            lambda d: progress.get_attribute("data-done") == progress.get_attribute("data-total") == str(len(picks)))

        states = {name: (state, text) for name, state, text, _ in frame_lines(driver)}
        for name in ["chart_vga.raw", "photo_vga.raw", "chart_vga_half.raw", "chart_library.raw", "col:on.raw",
                     "short.bin"]:
            assert states[name][0] == "done", (name, states[name])
        assert states["short.raw"][0] == "failed", states["short.raw"]
        state, text = states["odd.raw"]
        assert state == "failed" and "unknown frame size 1000 bytes: choose its Frame type above" in text, (state, text)
        state, text = states["col_on.raw"]
        assert state == "failed" and "col:on.raw and col_on.raw would both be written to col_on.png" in text, text
        assert driver.find_element(By.ID, "progress").get_attribute("aria-label"), "the bar has no name"

        # The frame type chosen afterwards: the frames waiting for one develop, or fail for it.
        Select(driver.find_element(By.ID, "as")).select_by_value("vga")
        WebDriverWait(driver, 30).until(
            lambda d: ["longer.raw", "done"] in [line[:2] for line in frame_lines(d)])
        # Every picture developed has its preview, made by a worker from the stored picture.
        WebDriverWait(driver, 30).until(
            lambda d: all(line[3] == "drawn" for line in frame_lines(d) if line[1] == "done"))
        text = driver.find_element(By.CSS_SELECTOR, '[data-frame="odd.raw"]').text
        assert "too short: 1000 bytes, a VGA frame has 307200" in text, text
        text = driver.find_element(By.CSS_SELECTOR, '[data-frame="short.raw"]').text
        assert "too short: 1000 bytes, a VGA frame has 307200" in text, text

        if args.screenshot:
            driver.execute_script("document.activeElement.blur()")
            driver.set_window_size(1000, 1180)
            driver.save_screenshot(str(args.screenshot))

        driver.find_element(By.ID, "download-all").click()
        archive = downloads / "zuvaimg-pictures.zip"
        deadline = time.monotonic() + 30
        while not archive.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        assert archive.exists(), "the ZIP was not saved"
        with zipfile.ZipFile(archive) as z:
            assert z.testzip() is None
            assert sorted(z.namelist()) == sorted(expected), z.namelist()
            for name, want in expected.items():
                got = Image.open(BytesIO(z.read(name)))
                assert got.mode == "RGB" and got.size == want.size, (name, got.mode, got.size)
                assert got.tobytes() == want.tobytes(), f"{name}: pixels differ from the native program's"
            check_dates(z, frame_of, native_png)

        # Nothing beyond the page's own files: every request the page made, and
        # no Content-Security-Policy complaint in the console.
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            # The browser's own pages (the first tab's) are no part of the test.
            if message["method"] == "Network.requestWillBeSent" and \
                    message["params"].get("documentURL", "").startswith(origin + "/"):
                url = message["params"]["request"]["url"]
                assert url.startswith((origin + "/", "blob:", "data:")), f"request left the origin: {url}"
        complaints = [e["message"] for e in driver.get_log("browser") if "Content Security Policy" in e["message"]]
        assert not complaints, complaints

        dng_masters(driver, origin, args, scratch, downloads)

        # A folder given to the file input, and dropped (read through its handle):
        # its frames by their paths within it, in name order, sub-folders followed,
        # hidden files and pictures of an earlier run passed over; a frame dropped
        # beside it too. Then the same with the page opened as a local file, as a
        # double click opens it.
        roll = scratch / "roll"
        (roll / "day2").mkdir(parents=True)
        for name in ["a.raw", "day2/b.raw", ".hidden.raw", "c.raw"]:
            shutil.copyfile(args.samples / "chart_vga_half.raw", roll / name)
        (roll / "a.bmp").write_bytes(b"BM")
        (roll / "odd.raw").write_bytes(bytes(10))
        single = scratch / "single" / "lone.raw"
        single.parent.mkdir()
        shutil.copyfile(args.samples / "chart_vga_half.raw", single)
        in_folder = [["roll/a.raw", "done"], ["roll/c.raw", "done"], ["roll/day2/b.raw", "done"],
                     ["roll/odd.raw", "failed"]]
        for url in [f"{origin}/index.html", (args.web_dir.resolve() / "index.html").as_uri()]:
            for dropped in (False, True):
                driver.get(url)
                if dropped:
                    drop_paths(driver, [roll, single])
                else:
                    driver.find_element(By.ID, "folder").send_keys(str(roll))
                count = len(in_folder) + dropped
                WebDriverWait(driver, 30).until(
                    lambda d: d.find_element(By.ID, "progress").get_attribute("data-done") == str(count))
                lines = [line[:2] for line in frame_lines(driver)]
                assert lines == in_folder + [["lone.raw", "done"]] * dropped, (url, dropped, lines)
                if dropped:
                    read = driver.find_element(By.ID, "drop").get_attribute("data-read")
                    assert read == "handles", f"a dropped folder read through {read}, not its handle"

        # "Choose a folder…" opens the browser's folder picker, and the folder
        # it gives is read through its handle; a picker that fails says so.
        driver.get(f"{origin}/index.html")
        choose = driver.find_element(By.CSS_SELECTOR, "label[for=folder]")
        frame = base64.b64encode((args.samples / "chart_vga_half.raw").read_bytes()).decode()
        driver.execute_async_script(PICKER, frame)
        choose.click()
        WebDriverWait(driver, 30).until(
            lambda d: d.find_element(By.ID, "progress").get_attribute("data-done") == "2")
        lines = [line[:2] for line in frame_lines(driver)]
        assert lines == [["picked/a.raw", "done"], ["picked/sub/b.raw", "done"]], lines
        driver.execute_async_script(PICKER, None)
        choose.click()
        WebDriverWait(driver, 30).until(lambda d: "no folder for you" in d.find_element(By.ID, "pick-status").text)
        print(f"{len(picks)} frames; the page asked for {sorted(set(Handler.requests))}")
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
