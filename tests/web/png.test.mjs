// The WebAssembly module's PNG files: the very bytes zuvaimg-batch writes for the
// same frame and time (one encoder, in the library, built here to WebAssembly),
// pixels that zlib reads back for pictures of every shape, and the failures
// with their codes. Run by CTest with ZUVA_WEB_DIR, ZUVA_SOURCE_DIR and, for the
// byte comparison, ZUVA_NATIVE_BIN (a native build's programs).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { inflateSync } from 'node:zlib';

const webDir = process.env.ZUVA_WEB_DIR;
const sourceDir = process.env.ZUVA_SOURCE_DIR;
const batch = process.env.ZUVA_NATIVE_BIN ? join(process.env.ZUVA_NATIVE_BIN, 'zuvaimg-batch') : '';
const { load } = await import(pathToFileURL(join(webDir, 'zuvaimg.mjs')).href);
const zuvaimg = await load();
const samplePath = (name) => join(sourceDir, 'samples', name);
const kModified = 1053166272; // 2003-05-17 10:11:12 UTC

// The rows a PNG holds (8-bit RGB, any of the five filters per row), undone.
function pixels(png) {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  let width = 0;
  let height = 0;
  const data = [];
  for (let at = 8; at < png.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    if (type === 'IHDR') [width, height] = [view.getUint32(at + 8), view.getUint32(at + 12)];
    if (type === 'IDAT') data.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const rows = inflateSync(Buffer.concat(data));
  const stride = 3 * width;
  const out = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const type = rows[y * (stride + 1)];
    assert.ok(type <= 4, 'a filter type');
    for (let i = 0; i < stride; ++i) {
      const a = i >= 3 ? out[y * stride + i - 3] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = i >= 3 && y > 0 ? out[(y - 1) * stride + i - 3] : 0;
      const [pa, pb, pc] = [Math.abs(b - c), Math.abs(a - c), Math.abs(a + b - 2 * c)];
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][type];
      out[y * stride + i] = (rows[y * (stride + 1) + 1 + i] + predicted) & 0xff;
    }
  }
  return out;
}

test('PNG files are the bytes zuvaimg-batch writes', (t) => {
  if (!existsSync(batch)) {
    t.skip(`no zuvaimg-batch at ${batch || '(ZUVA_NATIVE_BIN unset)'}`);
    return;
  }
  const dir = mkdtempSync(join(tmpdir(), 'zuvaimg-png-'));
  try {
    for (const [name, width, height] of [['chart_vga.raw', 640, 480], ['chart_vga_half.raw', 320, 240],
      ['photo_vga.raw', 640, 480]]) {
      const frame = join(dir, name);
      copyFileSync(samplePath(name), frame);
      utimesSync(frame, kModified, kModified);
      const native = new Uint8Array(execFileSync(batch, ['--format', 'png', '--stdout', frame],
        { maxBuffer: 1 << 24 }));
      const picture = zuvaimg.developVga(new Uint8Array(readFileSync(frame)), width, height);
      const png = zuvaimg.encodePng(picture, { modified: new Date(kModified * 1000) });
      assert.deepEqual(Buffer.from(png), Buffer.from(native), name);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('PNG files read back to the pictures\' pixels', () => {
  const photo = zuvaimg.developVga(new Uint8Array(readFileSync(samplePath('photo_vga.raw'))), 640, 480);
  const flat = { width: 333, height: 401, rgb: new Uint8Array(3 * 333 * 401).fill(7) };
  const noise = { width: 257, height: 300, rgb: new Uint8Array(3 * 257 * 300).map((_, i) => (i * 2654435761) >>> 24) };
  for (const picture of [photo, flat, noise, { width: 1, height: 1, rgb: new Uint8Array([1, 2, 3]) }]) {
    assert.deepEqual(pixels(zuvaimg.encodePng(picture)), picture.rgb, `${picture.width}x${picture.height}`);
  }
});

test('PNG failures carry the library\'s codes', () => {
  const picture = { width: 2, height: 2, rgb: new Uint8Array(12) };
  const failures = [
    ['not an object', () => zuvaimg.encodePng(null), 'bad_argument'],
    ['no pixels', () => zuvaimg.encodePng({ ...picture, width: 0 }), 'bad_argument'],
    ['short picture', () => zuvaimg.encodePng({ ...picture, rgb: picture.rgb.subarray(1) }), 'bad_argument'],
    ['time not a time', () => zuvaimg.encodePng(picture, { modified: 'today' }), 'bad_argument'],
  ];
  for (const [name, call, code] of failures) {
    assert.throws(call, (error) => error instanceof Error && error.code === code, name);
  }
});
