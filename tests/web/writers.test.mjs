// The page's ZIP and PNG writers under Node, read back by Python's zipfile and
// Pillow (independent readers): names and folders kept, CRCs right, the ZIP64
// end records once there are more entries than the classic fields hold, and
// PNG pixels exact whether deflated or stored.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const webDir = process.env.ZUVA_WEB_DIR;
const { ZipWriter, safeEntryName } = await import(pathToFileURL(join(webDir, 'zip_writer.js')).href);
const { crc32 } = await import(pathToFileURL(join(webDir, 'crc32.js')).href);
const { encodePng } = await import(pathToFileURL(join(webDir, 'png_writer.js')).href);

function python(script, ...args) {
  return execFileSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' });
}

async function saved(blob, name) {
  const dir = mkdtempSync(join(tmpdir(), 'zuvaimg-writers-'));
  const path = join(dir, name);
  writeFileSync(path, new Uint8Array(await blob.arrayBuffer()));
  return { path, done: () => rmSync(dir, { recursive: true, force: true }) };
}

test('CRC-32 of known strings', () => {
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
  assert.equal(crc32(new Uint8Array(0)), 0);
});

test('entry names are kept, folders too, and cannot climb out', () => {
  const table = [
    ['a.png', 'a.png'],
    ['dir/sub/a.png', 'dir/sub/a.png'],
    ['/abs/a.png', 'abs/a.png'],
    ['../../etc/a.png', 'etc/a.png'],
    ['x/./y//a.png', 'x/y/a.png'],
    ['c:\\win\\a.png', 'c_/win/a.png'],
    ['..', 'picture'],
  ];
  for (const [name, want] of table) assert.equal(safeEntryName(name), want, name);
});

test('a ZIP of stored pictures reads back with its names and bytes', async () => {
  const files = [['one.bmp', 'first'], ['folder/two.png', 'second file'], ['folder/ünïcode ✓.png', '']];
  const zip = new ZipWriter(new Date(2024, 5, 1, 12, 30, 10));
  for (const [name, text] of files) {
    const bytes = new TextEncoder().encode(text);
    zip.add(name, new Blob([bytes]), crc32(bytes));
  }
  const file = await saved(zip.finish(), 'a.zip');
  try {
    const out = python(`import sys, zipfile, json
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps([[i.filename, z.read(i).decode(), i.compress_type, list(i.date_time)] for i in z.infolist()]))`, file.path);
    const entries = JSON.parse(out);
    assert.deepEqual(entries.map((e) => [e[0], e[1]]), files);
    for (const e of entries) {
      assert.equal(e[2], 0);
      assert.deepEqual(e[3], [2024, 6, 1, 12, 30, 10]);
    }
  } finally {
    file.done();
  }
});

test('more entries than 65535 take the ZIP64 end records', async () => {
  const zip = new ZipWriter();
  const count = 65536 + 5;
  // One empty file many times over, and a last one with bytes, read back by name.
  const empty = new Blob([]);
  for (let i = 0; i < count - 1; ++i) zip.add(`f/${i}.bmp`, empty, 0);
  const last = new TextEncoder().encode('last');
  zip.add('f/last.bmp', new Blob([last]), crc32(last));
  const file = await saved(zip.finish(), 'many.zip');
  try {
    const out = python(`import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
assert names[-1] == 'f/last.bmp' and z.read(names[-1]) == b'last'
print(len(names))`, file.path);
    assert.equal(Number(out), count);
  } finally {
    file.done();
  }
});

test('PNG pixels are exact, deflated by the platform or in stored blocks', async () => {
  const width = 37;
  const height = 23;
  const rgb = new Uint8Array(width * height * 3);
  let x = 7;
  for (let i = 0; i < rgb.length; ++i) {
    x = (x * 1103515245 + 12345) >>> 0;
    rgb[i] = x >>> 24;
  }
  const deflate = globalThis.CompressionStream;
  for (const stored of [false, true]) {
    if (stored) globalThis.CompressionStream = undefined;
    try {
      const png = await encodePng({ width, height, rgb, pixelsPerMetre: 3780 });
      const file = await saved(new Blob([png]), 'p.png');
      try {
        const out = python(`import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print(im.mode, im.size[0], im.size[1], im.tobytes().hex(), round(im.info.get('dpi', (0, 0))[0]))`, file.path);
        const [mode, w, h, hex, dpi] = out.trim().split(' ');
        assert.deepEqual([mode, Number(w), Number(h)], ['RGB', width, height]);
        assert.equal(hex, Buffer.from(rgb).toString('hex'), stored ? 'stored' : 'deflated');
        assert.equal(Number(dpi), 96);
      } finally {
        file.done();
      }
    } finally {
      globalThis.CompressionStream = deflate;
    }
  }
});
