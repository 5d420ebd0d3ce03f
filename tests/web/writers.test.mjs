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
const kMax32 = 0xffffffff;
const { ZipWriter, safeEntryName } = await import(pathToFileURL(join(webDir, 'zip_writer.js')).href);
const { crc32 } = await import(pathToFileURL(join(webDir, 'crc32.js')).href);
// The pictures' PNG files come from the library's encoder, in the built module.
const { load } = await import(pathToFileURL(join(process.env.ZUVA_WEB_NPM, 'zuvaimg.mjs')).href);
const { encodePng } = await load();
const { jobFor, pictureName } = await import(pathToFileURL(join(webDir, 'frame_names.js')).href);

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

// The CRC a bit at a time, as the polynomial defines it.
function crcBitwise(bytes, crc = 0) {
  let c = ~crc >>> 0;
  for (const byte of bytes) {
    c ^= byte;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return ~c >>> 0;
}

test('CRC-32 sixteen bytes a step equals the bitwise CRC at every length, offset and split', () => {
  const bytes = new Uint8Array(300);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 2654435761) >>> 24;
  for (let length = 0; length <= 70; ++length) {
    for (const offset of [0, 1, 3, 7]) {
      const part = bytes.subarray(offset, offset + length);
      assert.equal(crc32(part), crcBitwise(part), `length ${length}, offset ${offset}`);
    }
  }
  // Continued from a CRC, split anywhere: the CRC of the whole.
  for (const split of [0, 5, 16, 17, 299]) {
    assert.equal(crc32(bytes.subarray(split), crc32(bytes.subarray(0, split))), crcBitwise(bytes), `split ${split}`);
  }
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

test('pictures are named as the frames, cleaned, each part within 255 bytes', () => {
  const long = 'a'.repeat(255);
  const table = [
    ['day/f.raw', 'day/f.bmp'],
    ['f', 'f.bmp'],
    ['.raw', '.raw.bmp'], // a leading dot starts no extension
    ['day/.raw', 'day/.raw.bmp'],
    ['a.b/f', 'a.b/f.bmp'],
    ['col:on.raw', 'col_on.bmp'], // as col_on.raw's: the clash check sees one name
    ['../x/./f.raw', 'x/f.bmp'],
    ['c:\\win\\f.raw', 'c_/win/f.bmp'],
    ['..', 'picture.bmp'],
  ];
  for (const [name, want] of table) assert.equal(pictureName(name, 'bmp'), want, name);
  const bytes = (text) => new TextEncoder().encode(text).length;
  const names = [long, `${long}b`, `${long}c.raw`, `${'é'.repeat(200)}.raw`, `${long}/${long}x/f.raw`]
    .map((n) => pictureName(n, 'png'));
  for (const name of names) {
    for (const part of name.split('/')) assert.ok(bytes(part) <= 255, `${bytes(part)} bytes: ${part}`);
    assert.ok(name.endsWith('.png'), name);
    assert.ok(!name.includes('\uFFFD'), name);
  }
  assert.equal(new Set(names).size, names.length, 'long names of one head stay apart');
  assert.equal(pictureName(long, 'png'), pictureName(long, 'png'));
});

test('a frame\'s job by its size, or by the type chosen for it', () => {
  const table = [
    [307200, 'auto', 'vga'],
    [76800, 'auto', 'vga-half'],
    [125952, 'auto', 'library'],
    [1000, 'auto', null],
    [307200, 'vga', 'vga'], // exactly its size
    [307201, 'vga', 'vga'],
    [307199, 'vga', null],
    [76800, 'vga-half', 'vga-half'],
    [125952, 'library', 'library'],
    [125951, 'library', null],
  ];
  for (const [size, as, want] of table) {
    const { job, reason, needsType } = jobFor(size, as);
    assert.equal(job ?? null, want, `${size} as ${as}`);
    if (!want) assert.ok(reason && needsType && !reason.includes('--as'), reason);
  }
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

test('each entry keeps its own time, DOS fields and the extended timestamp', async () => {
  // Seconds: an odd one (DOS keeps even seconds), one before 1980 (DOS cannot
  // go there) and one past 2038 (the extended field cannot go there).
  const times = [1300000123, 1300000124, 86400 * 365 * 5, 2240611200];
  const zip = new ZipWriter(new Date(2024, 5, 1, 12, 30, 10));
  for (const [i, t] of times.entries()) zip.add(`${i}.png`, new Blob([]), 0, t * 1000);
  zip.add('default.png', new Blob([]), 0);
  const file = await saved(zip.finish(), 't.zip');
  try {
    const out = python(`import sys, zipfile, json
z = zipfile.ZipFile(sys.argv[1])
def stamp(extra):
    at = 0
    while at + 4 <= len(extra):
        tag, size = int.from_bytes(extra[at:at + 2], 'little'), int.from_bytes(extra[at + 2:at + 4], 'little')
        if tag == 0x5455:
            return int.from_bytes(extra[at + 5:at + 9], 'little', signed=True)
        at += 4 + size
local = []
with open(sys.argv[1], 'rb') as f:
    for i in z.infolist():
        f.seek(i.header_offset + 26)
        n, m = int.from_bytes(f.read(2), 'little'), int.from_bytes(f.read(2), 'little')
        local.append(stamp(f.read(n + m)[n:]))
print(json.dumps([[list(i.date_time), stamp(i.extra), s] for i, s in zip(z.infolist(), local)]))`, file.path);
    const entries = JSON.parse(out);
    const dos = (t) => {
      const d = new Date(t * 1000);
      return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds() & ~1];
    };
    assert.deepEqual(entries[0], [dos(1300000123), 1300000123, 1300000123]);
    assert.deepEqual(entries[1], [dos(1300000124), 1300000124, 1300000124]);
    assert.deepEqual(entries[2][1], 86400 * 365 * 5);
    assert.equal(entries[2][0][0], 1980);
    assert.deepEqual(entries[3], [dos(2240611200), null, null]);
    const fallback = new Date(2024, 5, 1, 12, 30, 10).getTime() / 1000;
    assert.deepEqual(entries[4], [[2024, 6, 1, 12, 30, 10], fallback, fallback]);
  } finally {
    file.done();
  }
});

test('an entry past 4 GiB keeps its time beside the ZIP64 offset', () => {
  // Blobs stand in by their size alone: the central records are all that is read.
  const zip = new ZipWriter();
  const big = { size: kMax32 - 1 };
  zip.add('a.bmp', big, 0, 1e12);
  zip.add('b.bmp', big, 0, 1e12);
  zip.add('c.bmp', new Blob([]), 0, 1300000123000);
  const parts = zip.finishParts();
  const central = parts[6 + 2];
  const c = new DataView(central.buffer);
  const name = c.getUint16(28, true);
  assert.equal(c.getUint32(42, true), kMax32);
  assert.equal(c.getUint16(30, true), 12 + 9);
  assert.deepEqual([c.getUint16(46 + name, true), c.getUint16(48 + name, true)], [0x0001, 8]);
  assert.equal(Number(c.getBigUint64(50 + name, true)), 2 * (30 + 5 + 9 + (kMax32 - 1)));
  assert.deepEqual([c.getUint16(58 + name, true), c.getUint16(60 + name, true), c.getUint8(62 + name)],
    [0x5455, 5, 1]);
  assert.equal(c.getInt32(63 + name, true), 1300000123);
});

test('more entries than 65535 take the ZIP64 end records', async () => {
  const zip = new ZipWriter();
  const count = 65536 + 5;
  // One empty file many times over, and a last one with bytes, read back by name.
  const empty = new Blob([]);
  for (let i = 0; i < count - 1; ++i) zip.add(`f/${i}.bmp`, empty, 0);
  const last = new TextEncoder().encode('last');
  zip.add('f/last.bmp', new Blob([last]), crc32(last));
  const blob = zip.finish();
  // The ZIP64 end locator points at the ZIP64 end record, 20 bytes before it.
  const tail = new DataView(await blob.slice(blob.size - 42).arrayBuffer());
  assert.equal(tail.getUint32(0, true), 0x07064b50);
  const record = Number(tail.getBigUint64(8, true));
  assert.equal(record, blob.size - 42 - 56);
  assert.equal(new DataView(await blob.slice(record, record + 4).arrayBuffer()).getUint32(0, true), 0x06064b50);
  const file = await saved(blob, 'many.zip');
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

test('PNG pixels are exact over several deflate blocks', async () => {
  // Noise of more than 128 KiB: the encoder stores what does not shrink, in several blocks.
  const width = 311;
  const height = 157;
  const rgb = new Uint8Array(width * height * 3);
  let x = 7;
  for (let i = 0; i < rgb.length; ++i) {
    x = (x * 1103515245 + 12345) >>> 0;
    rgb[i] = x >>> 24;
  }
  const png = encodePng({ width, height, rgb, pixelsPerMetre: 3780 });
  const file = await saved(new Blob([png]), 'p.png');
  try {
    const out = python(`import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print(im.mode, im.size[0], im.size[1], im.tobytes().hex(), round(im.info.get('dpi', (0, 0))[0]))`, file.path);
    const [mode, w, h, hex, dpi] = out.trim().split(' ');
    assert.deepEqual([mode, Number(w), Number(h)], ['RGB', width, height]);
    assert.equal(hex, Buffer.from(rgb).toString('hex'));
    assert.equal(Number(dpi), 96);
  } finally {
    file.done();
  }
});
