// The WebAssembly module under Node: the bundled samples and seeded frames give
// the native program's bytes, every failure carries its code, and calls give
// their memory back. Run by CTest with ZUVA_WEB_DIR (the built module) and,
// for the byte comparisons, ZUVA_NATIVE_BIN (a native build's programs).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const webDir = process.env.ZUVA_WEB_DIR;
const sourceDir = process.env.ZUVA_SOURCE_DIR;
const nativeProgram = process.env.ZUVA_NATIVE_BIN ? join(process.env.ZUVA_NATIVE_BIN, 'zuvaimg') : '';
const { load } = await import(pathToFileURL(join(webDir, 'zuvaimg.mjs')).href);
const zuvaimg = await load();
const seams = zuvaimg[Symbol.for('zuvaimg.testSeams')];
const { crc32: jsCrc32 } = await import(pathToFileURL(join(sourceDir, 'web', 'crc32.js')).href);
const sample = (name) => new Uint8Array(readFileSync(join(sourceDir, 'samples', name)));

// Bytes from a fixed generator, so a failure replays.
function seeded(n, seed) {
  const out = new Uint8Array(n);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}

// What the native program writes for the frame, through its six-field command line.
function nativeBmp(frame, fields) {
  const dir = mkdtempSync(join(tmpdir(), 'zuvaimg-web-'));
  try {
    writeFileSync(join(dir, 'in.raw'), frame);
    execFileSync(nativeProgram, [join(dir, 'out.bmp'), join(dir, 'in.raw'), ...fields], { stdio: 'ignore' });
    return new Uint8Array(readFileSync(join(dir, 'out.bmp')));
  } catch (error) {
    if (error.status === 1) return new Uint8Array(readFileSync(join(dir, 'out.bmp')));
    throw error;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const cases = [
  { name: 'chart_vga', frame: () => sample('chart_vga.raw'), vga: [640, 480], fields: ['0', '0', '0', '1'] },
  { name: 'photo_vga', frame: () => sample('photo_vga.raw'), vga: [640, 480], fields: ['0', '0', '0', '1'] },
  { name: 'chart_vga_half', frame: () => sample('chart_vga_half.raw'), vga: [320, 240], fields: ['0', '0', '1', '1'] },
  { name: 'noise_vga', frame: () => seeded(640 * 480, 11), vga: [640, 480], fields: ['0', '0', '0', '1'] },
  { name: 'chart_library', frame: () => sample('chart_library.raw'), library: [1, false], fields: ['125952', '1', '0', '0'] },
  { name: 'chart_library_half', frame: () => sample('chart_library.raw'), library: [1, true], fields: ['125952', '1', '1', '0'] },
  { name: 'noise_library', frame: () => seeded(125952, 13), library: [-7, false], fields: ['125952', '-7', '0', '0'] },
];

function develop(c, frame) {
  return c.vga ? zuvaimg.developVga(frame, ...c.vga) : zuvaimg.developLibraryFrame(frame, ...c.library);
}

// The comparisons need the native build; without it they fail and say so, never pass unchecked.
const kNoNative = 'build the native programs first (cmake --preset ci && cmake --build build/ci), ' +
  'or point ZUVA_NATIVE_BIN at a native build\'s bin folder';

test('the bundled samples and seeded frames give the native program\'s bytes', () => {
  assert.ok(existsSync(nativeProgram), `no native program at ${nativeProgram || '(ZUVA_NATIVE_BIN unset)'}: ${kNoNative}`);
  for (const c of cases) {
    const frame = c.frame();
    const picture = develop(c, frame);
    const bmp = zuvaimg.encodeBmp(picture);
    assert.deepEqual(Buffer.from(bmp), Buffer.from(nativeBmp(frame, c.fields)), c.name);
  }
});

// The pipeline's edges: frames of many sizes, against the native pipeline's DIB
// (the BMP file less its 14-byte file header) from tools/vga_develop.
test('frames of every kind of size give the native pipeline\'s bytes', () => {
  const vgaDevelop = process.env.ZUVA_NATIVE_BIN ? join(process.env.ZUVA_NATIVE_BIN, 'vga_develop') : '';
  assert.ok(existsSync(vgaDevelop), `no vga_develop at ${vgaDevelop || '(ZUVA_NATIVE_BIN unset)'}: ${kNoNative}`);
  const dir = mkdtempSync(join(tmpdir(), 'zuvaimg-web-'));
  try {
    const sizes = [[2, 2], [4, 2], [2, 6], [10, 6], [12, 10], [18, 2], [30, 34], [66, 62], [126, 130], [322, 242],
                   [2728, 8], [8, 2728], [1000, 50]];
    for (const [w, h] of sizes) {
      const frame = seeded(w * h, w * 7919 + h);
      writeFileSync(join(dir, 'in.raw'), frame);
      execFileSync(vgaDevelop, [join(dir, 'in.raw'), String(w), String(h), join(dir, 'out.dib')]);
      const bmp = zuvaimg.encodeBmp(zuvaimg.developVga(frame, w, h));
      assert.deepEqual(Buffer.from(bmp.subarray(14)), readFileSync(join(dir, 'out.dib')), `${w}x${h}`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a picture is its rgb rows, top first, with the resolution the BMP records', () => {
  const picture = zuvaimg.developLibraryFrame(sample('chart_library.raw'), 1, true);
  assert.equal(picture.width, 320);
  assert.equal(picture.height, 240);
  assert.ok(picture.rgb instanceof Uint8Array);
  assert.equal(picture.rgb.length, 320 * 240 * 3);
  const bmp = zuvaimg.encodeBmp(picture);
  const view = new DataView(bmp.buffer, bmp.byteOffset, bmp.byteLength);
  assert.equal(view.getInt32(38, true), picture.pixelsPerMetre);
  // The BMP's last row is the picture's first, in B G R order.
  const top = 54 + 239 * 320 * 3;
  assert.deepEqual([bmp[top + 2], bmp[top + 1], bmp[top]], [...picture.rgb.subarray(0, 3)]);
});

// An ArrayBuffer transferred to another thread, as a worker's postMessage
// leaves it, or a view made of it before.
function detached(View) {
  const buffer = sample('chart_vga.raw').slice().buffer;
  const view = View ? new View(buffer) : buffer;
  structuredClone(buffer, { transfer: [buffer] });
  return view;
}

test('a view over part of a buffer is read from its own bytes only', () => {
  const frame = sample('chart_vga.raw');
  const want = zuvaimg.developVga(frame, 640, 480).rgb;
  const around = new Uint8Array(frame.length + 64).fill(200);
  around.set(frame, 32);
  for (const View of [DataView, Int8Array, Uint8ClampedArray]) {
    const view = new View(around.buffer, 32, frame.length);
    assert.deepEqual(zuvaimg.developVga(view, 640, 480).rgb, want, View.name);
  }
});

test('the frame is read, never changed, and bytes past it are ignored', () => {
  const frame = sample('chart_vga.raw');
  const longer = new Uint8Array(frame.length + 1000);
  longer.set(frame);
  longer.fill(7, frame.length);
  const copy = longer.slice();
  const a = zuvaimg.developVga(frame, 640, 480);
  const b = zuvaimg.developVga(longer.buffer, 640, 480);
  assert.deepEqual(a.rgb, b.rgb);
  assert.deepEqual(longer, copy);
});

test('every failure throws an Error with the C++ Error\'s name and the library\'s words', () => {
  const vga = sample('chart_vga.raw');
  const library = sample('chart_library.raw');
  const failures = [
    ['odd width', () => zuvaimg.developVga(vga, 641, 480), 'refused_size', /^refused size/],
    ['zero height', () => zuvaimg.developVga(vga, 640, 0), 'refused_size', /^refused size/],
    ['side over 2728', () => zuvaimg.developVga(vga, 2730, 2), 'refused_size', /^refused size/],
    ['side beyond int', () => zuvaimg.developVga(vga, 2 ** 40, 2), 'refused_size', /^refused size/],
    // Past int32 a value is refused, never wrapped (2**32 + 640 is no 640).
    ['side 2**32 + 640', () => zuvaimg.developVga(vga, 2 ** 32 + 640, 480), 'refused_size', /^refused size/],
    ['white balance 2**32 + 1', () => zuvaimg.developLibraryFrame(library, 2 ** 32 + 1, false), 'bad_argument', /white balance/],
    ['half size as text', () => zuvaimg.developLibraryFrame(library, 1, 'false'), 'bad_argument', /true or false/],
    ['half size left out', () => zuvaimg.developLibraryFrame(library, 1), 'bad_argument', /true or false/],
    ['detached buffer', () => zuvaimg.developVga(detached(), 640, 480), 'bad_argument', /detached/],
    ['view of a detached buffer', () => zuvaimg.developVga(detached(DataView), 640, 480), 'bad_argument', /detached/],
    ['Uint8Array of a detached buffer', () => zuvaimg.developVga(detached(Uint8Array), 640, 480), 'bad_argument', /detached/],
    ['short mosaic', () => zuvaimg.developVga(vga.subarray(0, 307199), 640, 480), 'short_input', /shorter/],
    ['short library frame', () => zuvaimg.developLibraryFrame(library.subarray(0, 125951), 1, false), 'short_input', /shorter/],
    ['white balance 32768', () => zuvaimg.developLibraryFrame(library, 32768, false), 'bad_argument', /white balance/],
    ['white balance -32769', () => zuvaimg.developLibraryFrame(library, -32769, false), 'bad_argument', /white balance/],
    ['white balance 1.5', () => zuvaimg.developLibraryFrame(library, 1.5, false), 'bad_argument', /integer/],
    ['width as text', () => zuvaimg.developVga(vga, '640', 480), 'bad_argument', /integer/],
    ['bytes as an array', () => zuvaimg.developVga([1, 2, 3, 4], 2, 2), 'bad_argument', /Uint8Array/],
    ['progress not a function', () => zuvaimg.developVga(vga, 640, 480, 5), 'bad_argument', /function/],
    ['picture without rgb bytes', () => zuvaimg.encodeBmp({ width: 2, height: 2, rgb: new Uint8Array(11) }), 'bad_argument', /rgb bytes/],
    ['picture without pixels', () => zuvaimg.encodeBmp({ width: 0, height: 2, rgb: new Uint8Array(12) }), 'bad_argument', /pixels/],
    ['no picture', () => zuvaimg.encodeBmp(null), 'bad_argument', /object/],
  ];
  for (const [name, call, code, words] of failures) {
    assert.throws(call, (error) => error instanceof Error && error.code === code && words.test(error.message), name);
  }
  // The colour library is linked into the module, so no_colour_library arises
  // only when a seam takes it away.
  seams.withoutColourLibrary(true);
  try {
    assert.throws(() => zuvaimg.developLibraryFrame(library, 1, false),
                  (error) => error.code === 'no_colour_library' && /colour library/.test(error.message));
  } finally {
    seams.withoutColourLibrary(false);
  }
  assert.equal(zuvaimg.developLibraryFrame(library, 1, true).width, 320);
  // Both kinds of frame develop on the worker's kept plans and ask that layer for nothing.
  seams.failAllocationAt(0);
  assert.equal(zuvaimg.developLibraryFrame(library, 1, false).width, 640);
  seams.failAllocationAt(0);
  assert.equal(zuvaimg.developVga(vga, 640, 480).width, 640);
  seams.failAllocationAt(-1);
});

test('progress reports every step, and what the callback throws leaves the call', () => {
  const steps = [];
  zuvaimg.developVga(sample('chart_vga_half.raw'), 320, 240, (step, total) => steps.push([step, total]));
  assert.ok(steps.length > 1);
  steps.forEach(([step, total], i) => assert.deepEqual([step, total], [i, steps.length]));
  const stop = new Error('stop');
  assert.throws(() => zuvaimg.developVga(sample('chart_vga_half.raw'), 320, 240, () => { throw stop; }), (e) => e === stop);
});

test('the page\'s in-place files are the encoders\' bytes', () => {
  const inPlace = zuvaimg[Symbol.for('zuvaimg.inPlace')];
  const frames = [
    ['vga', sample('chart_vga.raw'), () => zuvaimg.developVga(sample('chart_vga.raw'), 640, 480)],
    ['vga-half', sample('chart_vga_half.raw'), () => zuvaimg.developVga(sample('chart_vga_half.raw'), 320, 240)],
    ['library', sample('chart_library.raw'), () => zuvaimg.developLibraryFrame(sample('chart_library.raw'), 2, true)],
  ];
  for (const [job, bytes, developed] of frames) {
    const picture = developed();
    const call = (...format) => inPlace.call(zuvaimg, job, bytes, 2, true, (file) => file.slice(), ...format);
    assert.deepEqual(call(), zuvaimg.encodeBmp(picture), job);
    assert.deepEqual(call('png'), zuvaimg.encodePng(picture), job);
    assert.deepEqual(call('png', 1700000000), zuvaimg.encodePng(picture, { modified: 1700000000 }), job);
    // The CRC handed with a file is the file's, as the page's ZIP records it.
    for (const format of ['bmp', 'png']) {
      const [file, crc] = inPlace.call(zuvaimg, job, bytes, 2, true, (f, crcOf) => [f.slice(), crcOf()], format);
      assert.equal(crc, jsCrc32(file), `${job} ${format}`);
    }
  }
});

test('crc32 is the CRC-32 of ZIP and PNG, continued from the one given', () => {
  assert.equal(zuvaimg.crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
  assert.equal(zuvaimg.crc32(new Uint8Array(0)), 0);
  assert.equal(zuvaimg.crc32(new ArrayBuffer(0), 0xdeadbeef), 0xdeadbeef);
  const bytes = seeded(70001, 9);
  for (const length of [1, 15, 16, 17, 255, 4096, 70001]) {
    const part = new DataView(bytes.buffer, 3, length - 3 > 0 ? length - 3 : 0);
    assert.equal(zuvaimg.crc32(part), jsCrc32(new Uint8Array(bytes.buffer, 3, part.byteLength)), `length ${length}`);
  }
  for (const split of [0, 1, 31, 70000]) {
    const first = zuvaimg.crc32(bytes.subarray(0, split));
    assert.equal(zuvaimg.crc32(bytes.subarray(split), first), jsCrc32(bytes), `split ${split}`);
  }
  for (const crc of [-1, 2 ** 32, 0.5, '0', null]) {
    assert.throws(() => zuvaimg.crc32(bytes, crc), (e) => e.code === 'bad_argument', String(crc));
  }
  assert.throws(() => zuvaimg.crc32('123'), (e) => e.code === 'bad_argument');
});

test('a thousand calls give their memory back', () => {
  const vga = sample('chart_vga.raw');
  const library = sample('chart_library.raw');
  const small = seeded(64 * 48, 5);
  const calls = [
    () => zuvaimg.developVga(vga, 640, 480),
    () => zuvaimg.developLibraryFrame(library, 1, false),
    () => zuvaimg.encodeBmp(zuvaimg.developLibraryFrame(library, 0, true)),
    () => zuvaimg[Symbol.for('zuvaimg.inPlace')]('vga', vga, 0, false, (file) => file.length, 'png', 0),
    () => zuvaimg.developVga(small, 64, 48, (step) => { if (step === 3) throw new Error('stop'); }),
    () => zuvaimg.developVga(small, 63, 48),
    () => zuvaimg.developVga(small.subarray(1), 64, 48),
  ];
  const run = (i) => {
    // The large frames now and then, the small ones and the failures every time.
    const k = i % 50 === 0 ? i / 50 % 4 : 4 + i % 3;
    try {
      calls[k]();
    } catch {
      // failures are part of the mix
    }
  };
  for (let i = 0; i < 150; ++i) run(i);
  // Every allocation in turn failing part-way must give back what came before it.
  for (let index = 0; index < 40; ++index) {
    seams.failAllocationAt(index);
    run([0, 50, 150][index % 3]);
  }
  seams.failAllocationAt(-1);
  const highWater = seams.memoryBytes();
  const inUse = seams.heapInUse();
  for (let i = 0; i < 1000; ++i) run(i);
  assert.equal(seams.memoryBytes(), highWater);
  assert.equal(seams.heapInUse(), inUse);
});

test('a worker loading the compiled module of another thread develops the same picture', async () => {
  const { compile } = await import(pathToFileURL(join(webDir, 'zuvaimg.mjs')).href);
  const compiled = await compile();
  const frame = sample('chart_vga.raw');
  const script = `
    const { parentPort, workerData } = require('node:worker_threads');
    import(workerData.url).then(({ load }) => load({ compiled: workerData.compiled })).then((z) =>
      parentPort.postMessage(z.developVga(workerData.frame, 640, 480).rgb));`;
  const { Worker } = await import('node:worker_threads');
  const rgb = await new Promise((resolve, reject) => {
    const worker = new Worker(script, {
      eval: true, workerData: { url: pathToFileURL(join(webDir, 'zuvaimg.mjs')).href, compiled, frame },
    });
    worker.on('message', (message) => {
      resolve(message);
      worker.terminate();
    });
    worker.on('error', reject);
  });
  assert.deepEqual(new Uint8Array(rgb), zuvaimg.developVga(frame, 640, 480).rgb);
  await assert.rejects(load({ compiled: new Uint8Array(4) }), (e) => e.code === 'bad_argument');
});

test('version is the library\'s', () => {
  assert.match(zuvaimg.version(), /^\d+\.\d+\.\d+$/);
});
