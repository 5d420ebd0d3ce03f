// The WebAssembly module's DNG masters: the very bytes zuvaimg-batch writes for
// the same frame, name and time (one encoder, in the library), and the
// failures with their codes. Run by CTest with ZUVA_WEB_DIR, ZUVA_SOURCE_DIR and,
// for the byte comparison, ZUVA_NATIVE_BIN (a native build's programs).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const webDir = process.env.ZUVA_WEB_DIR;
const sourceDir = process.env.ZUVA_SOURCE_DIR;
const batch = process.env.ZUVA_NATIVE_BIN ? join(process.env.ZUVA_NATIVE_BIN, 'zuvaimg-batch') : '';
const { load } = await import(pathToFileURL(join(webDir, 'zuvaimg.mjs')).href);
const zuvaimg = await load();
const samplePath = (name) => join(sourceDir, 'samples', name);
const kModified = 1053166272.75; // 2003-05-17 10:11:12.75 UTC

test('DNG masters are the bytes zuvaimg-batch writes', (t) => {
  if (!existsSync(batch)) {
    t.skip(`no zuvaimg-batch at ${batch || '(ZUVA_NATIVE_BIN unset)'}`);
    return;
  }
  const dir = mkdtempSync(join(tmpdir(), 'zuvaimg-dng-'));
  try {
    for (const [name, width, height] of [['chart_vga.raw', 640, 480], ['chart_vga_half.raw', 320, 240],
      ['photo_vga.raw', 640, 480]]) {
      const frame = join(dir, name);
      copyFileSync(samplePath(name), frame);
      utimesSync(frame, kModified, kModified);
      const native = new Uint8Array(execFileSync(batch, ['--format', 'dng', '--stdout', frame],
        { maxBuffer: 1 << 24 }));
      const mosaic = new Uint8Array(readFileSync(frame));
      const picture = zuvaimg.developVga(mosaic, width, height);
      const seconds = zuvaimg.encodeDng(mosaic, picture, { originalName: name, modified: kModified });
      assert.deepEqual(Buffer.from(seconds), Buffer.from(native), name);
      const date = zuvaimg.encodeDng(mosaic, picture, { originalName: name, modified: new Date(kModified * 1000) });
      assert.deepEqual(Buffer.from(date), Buffer.from(native), `${name} from a Date`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('DNG failures carry the library\'s codes', () => {
  const vga = new Uint8Array(readFileSync(samplePath('chart_vga.raw')));
  const picture = zuvaimg.developVga(vga, 640, 480);
  const failures = [
    ['short mosaic', () => zuvaimg.encodeDng(vga.subarray(0, 1000), picture), 'short_input'],
    ['odd sides', () => zuvaimg.encodeDng(vga, { ...picture, width: 639 }), 'refused_size'],
    ['short picture', () => zuvaimg.encodeDng(vga, { ...picture, rgb: picture.rgb.subarray(1) }), 'bad_argument'],
    ['name not text', () => zuvaimg.encodeDng(vga, picture, { originalName: 5 }), 'bad_argument'],
    ['time not a time', () => zuvaimg.encodeDng(vga, picture, { modified: 'today' }), 'bad_argument'],
  ];
  for (const [name, call, code] of failures) {
    assert.throws(call, (error) => error instanceof Error && error.code === code, name);
  }
});
