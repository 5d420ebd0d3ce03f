// One worker of the page's pool: reads its frames from the picked files itself,
// develops them with the WebAssembly module, encodes each picture and stores
// it where the page said (the origin's private storage, a folder the user
// picked, or, where neither is there, a Blob handed back), and posts back only
// the outcomes, several in a message. Frames come many at a time: the next
// ones are read while one develops.
// In the private storage a worker's pictures go one after another into a pack
// file of its own, open while it works and closed when it runs out of frames:
// a file for each picture cost an open and a close, round trips to the
// browser that took as long as the developing. A closed pack is never written
// again, so the page may read its pictures as parts of the file. Previews
// are made here too, when the page asks for the frames on its screen.

import { load } from './zuvaimg.mjs';
import { crc32 } from './crc32.js';
import { jobFor, kJobBytes } from './frame_names.js';

const kModuleInPlace = Symbol.for('zuvaimg.inPlace');
const kModuleDngRefusal = Symbol.for('zuvaimg.dngRefusal');
const kTypes = { bmp: 'image/bmp', png: 'image/png', dng: 'application/octet-stream' };
const kThumbWidth = 160; // a preview's size, that of the page's cells
const kThumbHeight = 120;
const kReadAhead = 4; // frames being read while one develops
// A pack past this size is closed and the next one opened: a few closes a
// run cost nothing, and the 1700-frame test writes several packs a worker.
const kPackBytes = 64 * 1024 * 1024;
const kReportEvery = 100; // ms between messages of outcomes while frames keep coming
const kReportCount = 16; // or once this many outcomes wait,
const kLowWater = 6; // or once this few frames are left, so the page sends more in time
// The module, loaded once the page has sent the one it compiled for its workers (or none).
let moduleSent;
const ready = new Promise((resolve) => {
  moduleSent = resolve;
}).then((compiled) => load(compiled ? { compiled } : {}));
let store = { kind: 'memory' };
let setFolder = null; // the private storage's folder of this set, once opened
let pack = null; // the open pack: {name, access, size}
let packSerial = 0;
const waiting = []; // frames given and not yet read
const reading = []; // {frame, input}: frames being read, in order
let developing = false;
let outcomes = [];
let closed = []; // packs closed since the last message
let reportTimer = 0;

// A storing failure in the user's words.
function storeReason(error) {
  if (error?.name === 'QuotaExceededError') return "cannot store the picture: the browser's storage for this page is full";
  if (error?.name === 'NotAllowedError') return 'cannot store the picture: writing into the folder is not allowed';
  return `cannot store the picture: ${error?.message || error}`;
}

class StoreError extends Error {}

function privateFolder() {
  setFolder ??= (async () => {
    const root = await navigator.storage.getDirectory();
    const run = await root.getDirectoryHandle(store.run, { create: true });
    return run.getDirectoryHandle(store.set, { create: true });
  })();
  setFolder.catch(() => {
    setFolder = null;
  });
  return setFolder;
}

async function openPack() {
  if (pack) return pack;
  const name = `${store.worker}.${packSerial}`;
  packSerial += 1;
  const handle = await (await privateFolder()).getFileHandle(name, { create: true });
  pack = { name, access: await handle.createSyncAccessHandle(), size: 0 };
  // The pack's room made at once: a write that grows the file asks the
  // browser for the space first, which took 3 ms of the 4 a BMP's write cost.
  try {
    pack.access.truncate(kPackBytes);
  } catch {
    // no room ahead: the pack grows with each picture
  }
  return pack;
}

function closePack() {
  if (!pack) return;
  try {
    try {
      pack.access.truncate(pack.size); // the room not used given back
    } catch {
      // the pictures are read by their places: room past them harms nothing
    }
    pack.access.close();
  } finally {
    closed.push(pack.name);
    pack = null;
  }
}

// Appends a picture to the open pack, its CRC-32 given or worked out here; on
// failure the pack is cut back to what it held.
function append(bytes, crcOf = () => crc32(bytes)) {
  const at = pack.size;
  try {
    const written = pack.access.write(bytes, { at });
    if (written !== bytes.length) throw new Error(`${written} of ${bytes.length} bytes written`);
  } catch (error) {
    try {
      pack.access.truncate(at);
    } catch {
      // the pack keeps the part; nothing refers to it
    }
    throw new StoreError(storeReason(error));
  }
  pack.size += bytes.length;
  const where = { pack: pack.name, offset: at, size: bytes.length, crc: crcOf() };
  if (pack.size >= kPackBytes) closePack();
  return where;
}

async function writeHandle(handle, bytes) {
  const writable = await handle.createWritable();
  await writable.write(bytes);
  await writable.close();
}

// The folder of a picture's path within the user's folder, and its file's name.
async function inFolder(path, create) {
  const parts = path.split('/');
  let dir = store.folder;
  for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create });
  return { dir, name: parts[parts.length - 1] };
}

async function exists(path) {
  try {
    const { dir, name } = await inFolder(path, false);
    await dir.getFileHandle(name);
    return true;
  } catch {
    return false;
  }
}

// Stores a picture made outside the module's memory (its CRC-32 given when
// known); gives back where it went.
async function keep(path, bytes, type, crc = undefined) {
  if (store.kind === 'private') return append(bytes, () => crc ?? crc32(bytes));
  if (store.kind === 'folder') {
    // (No CRC: pictures in the user's folder go into no ZIP.)
    const { dir, name } = await inFolder(path, true);
    await writeHandle(await dir.getFileHandle(name, { create: true }), bytes);
    return { size: bytes.length };
  }
  crc ??= crc32(bytes);
  // In memory: the browser may refuse to hold the Blob (its storage full), which shows only on reading it.
  const blob = new Blob([bytes], { type });
  const back = await blob.arrayBuffer();
  if (back.byteLength !== bytes.length) throw new Error('the browser kept only part of it');
  return { size: bytes.length, crc, blob };
}

// A frame's bytes read into a buffer of `spare` by the file's byte stream, so a
// frame leaves no garbage: the stream read to its end (the buffer has a byte of
// room for the last, empty read), never cancelled. Chromium's byte streams of
// files were seen to stall for good while another stream ran in the worker,
// so a read that takes longer than kStalled gives the streams up for this
// worker, and frames are read whole from then on.
const kStalled = 5000;
const spare = []; // buffers for frames
const pictureSpare = []; // and for the pictures previews are made from
let byob = true;

async function readStreamed(part, pool = spare) {
  const reader = part.stream().getReader({ mode: 'byob' });
  let buffer = pool.pop();
  if (!buffer || buffer.byteLength < part.size + 1) buffer = new ArrayBuffer(Math.max(part.size, kJobBytes.vga) + 1);
  let got = 0;
  for (;;) {
    const { value, done } = await reader.read(new Uint8Array(buffer, got, buffer.byteLength - got));
    if (value) buffer = value.buffer;
    if (done) break;
    got += value.byteLength;
  }
  return { bytes: new Uint8Array(buffer, 0, got), reused: true };
}

async function readInto(part) {
  if (byob) {
    let timer;
    const stalled = new Promise((resolve) => {
      timer = setTimeout(resolve, kStalled, null);
    });
    try {
      const streamedRead = await Promise.race([readStreamed(part), stalled]);
      if (streamedRead) return streamedRead;
    } catch {
      // no byte streams here: read whole below
    } finally {
      clearTimeout(timer);
    }
    byob = false;
  }
  return { bytes: new Uint8Array(await part.arrayBuffer()) };
}

// The frame's bytes for its job, which its size tells; null where its picture is there already.
async function read(frame) {
  if (store.kind === 'folder' && (await exists(frame.path))) return null;
  try {
    const { job, reason, needsType } = jobFor(frame.file.size, frame.as);
    if (reason) return { reason, needsType };
    if (job === 'library' && Number.isNaN(frame.whiteBalance)) {
      return { reason: 'no White balance: enter a whole number from -32768 to 32767 in the options' };
    }
    frame.job = job;
    return await readInto(frame.file.slice(0, kJobBytes[frame.job]));
  } catch (error) {
    return { reason: `cannot read: ${error.message || error}` };
  }
}

// Gives a buffer's memory back now rather than at the next collection, which
// may come only after tens of megabytes of frames in each worker.
function release(view) {
  if (typeof view?.buffer?.transfer === 'function' && !view.buffer.detached) view.buffer.transfer(0);
}

// A BMP or PNG goes from the module's memory straight into the pack, its CRC
// worked out in the module; elsewhere it is copied out of the module, with its
// CRC where a ZIP may take it.
async function developInPlace(zuvaimg, frame, bytes) {
  const { path, job, whiteBalance, half, format } = frame;
  const modified = format === 'png' ? Math.floor(frame.file.lastModified / 1000) : undefined;
  const use = store.kind === 'private' ? append
    : (file, crcOf) => ({ file: file.slice(), crc: store.kind === 'folder' ? undefined : crcOf() });
  let out;
  try {
    out = zuvaimg[kModuleInPlace](job, bytes, whiteBalance, half, use, format, modified);
  } catch (error) {
    if (error instanceof StoreError) return { reason: error.message };
    return { reason: `${error.inEncoding ? 'cannot encode the picture' : 'cannot develop'}: ${error.message}` };
  }
  if (store.kind === 'private') return out;
  try {
    const kept = await keep(path, out.file, kTypes[format], out.crc);
    if (!kept.blob) release(out.file);
    return kept;
  } catch (error) {
    return { reason: error instanceof StoreError ? error.message : storeReason(error) };
  }
}

async function develop(frame, input) {
  const { path, job, whiteBalance, half, format } = frame;
  if (input.reason) return { reason: input.reason, needsType: input.needsType };
  const zuvaimg = await ready;
  if (store.kind === 'private') {
    try {
      await openPack();
    } catch (error) {
      return { reason: storeReason(error) };
    }
  }
  if (format === 'bmp' || format === 'png') return developInPlace(zuvaimg, frame, input.bytes);
  // A DNG master holds the frame and its picture: both go into the module.
  const refusal = zuvaimg[kModuleDngRefusal](job);
  if (refusal) return { reason: `cannot encode: ${refusal}` };
  let out;
  try {
    const picture = job === 'vga' ? zuvaimg.developVga(input.bytes, 640, 480)
      : job === 'vga-half' ? zuvaimg.developVga(input.bytes, 320, 240)
        : zuvaimg.developLibraryFrame(input.bytes, whiteBalance, half);
    try {
      // The frame's time and file name go inside the master, as zuvaimg-batch's do.
      const modified = Math.floor(frame.file.lastModified / 1000);
      out = zuvaimg.encodeDng(input.bytes, picture, { originalName: frame.file.name, modified });
    } catch (error) {
      return { reason: `cannot encode the picture: ${error.message || error}` };
    } finally {
      release(picture.rgb);
    }
  } catch (error) {
    return { reason: `cannot develop: ${error.message}` };
  }
  try {
    const kept = await keep(path, out, kTypes[format]);
    if (!kept.blob) release(out);
    return kept;
  } catch (error) {
    return { reason: error instanceof StoreError ? error.message : storeReason(error) };
  }
}

function report() {
  clearTimeout(reportTimer);
  reportTimer = 0;
  if (outcomes.length === 0 && closed.length === 0) return;
  self.postMessage({ type: 'outcomes', outcomes, closed });
  outcomes = [];
  closed = [];
}

// Starts the reads of the next frames and develops the first read; out of
// frames, the pack is closed and the outcomes go to the page at once.
function pump() {
  while (reading.length <= kReadAhead && waiting.length > 0) {
    const frame = waiting.shift();
    reading.push({ frame, input: read(frame) });
  }
  if (developing) return;
  if (reading.length === 0) {
    try {
      closePack();
    } catch {
      // the pictures were written; closing failed only to give the file back
    }
    report();
    return;
  }
  developing = true;
  const { frame, input } = reading.shift();
  (async () => {
    let outcome;
    try {
      const bytes = await input;
      outcome = bytes === null ? { skipped: true } : await develop(frame, bytes);
      if (bytes?.reused) spare.push(bytes.bytes.buffer);
      else release(bytes?.bytes);
    } catch (error) {
      outcome = { reason: `cannot develop: ${error.message || error}` };
    }
    // The frame's time, for the ZIP's entry: asked here, off the page's thread.
    outcomes.push({ id: frame.id, modified: frame.file.lastModified, ...outcome });
    if (outcomes.length >= kReportCount || waiting.length + reading.length <= kLowWater) report();
    else if (reportTimer === 0) reportTimer = setTimeout(report, kReportEvery);
    developing = false;
    pump();
  })();
}

// A stored picture's bytes, from the open pack or a closed one.
async function storedPicture({ pack: name, offset, size }) {
  if (pack?.name === name) {
    const bytes = new Uint8Array(size);
    const got = pack.access.read(bytes, { at: offset });
    if (got !== size) throw new Error(`${got} of ${size} bytes read`);
    return bytes;
  }
  const file = await (await (await privateFolder()).getFileHandle(name)).getFile();
  return file.slice(offset, offset + size);
}

// A stored picture as a Blob: from a pack, the user's folder, or the page's memory.
async function pictureOf(source) {
  if (source.blob) return source.blob;
  if (source.path) {
    const { dir, name } = await inFolder(source.path, false);
    return (await dir.getFileHandle(name)).getFile();
  }
  return new Blob([await storedPicture(source)], { type: source.mime });
}

// A BMP picture made small by averaging boxes of its pixels. Its bytes are at
// hand as a buffer, which the collector sees; a Blob of them to decode would be
// held by the browser until a collection, which a small object does not bring.
function bmpThumb(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const start = view.getUint32(10, true);
  const width = view.getInt32(18, true);
  const height = view.getInt32(22, true);
  const stride = (width * 3 + 3) & ~3;
  if (width <= 0 || height <= 0 || start + stride * height > bytes.length) throw new Error('not a picture');
  const out = new Uint8ClampedArray(kThumbWidth * kThumbHeight * 4);
  for (let y = 0; y < kThumbHeight; ++y) {
    const y0 = Math.floor((y * height) / kThumbHeight);
    const y1 = Math.max(y0 + 1, Math.floor(((y + 1) * height) / kThumbHeight));
    for (let x = 0; x < kThumbWidth; ++x) {
      const x0 = Math.floor((x * width) / kThumbWidth);
      const x1 = Math.max(x0 + 1, Math.floor(((x + 1) * width) / kThumbWidth));
      let r = 0;
      let g = 0;
      let b = 0;
      for (let sy = y0; sy < y1; ++sy) {
        // Rows are stored bottom first, each pixel blue, green, red.
        for (let at = start + (height - 1 - sy) * stride + x0 * 3, sx = x0; sx < x1; ++sx, at += 3) {
          b += bytes[at];
          g += bytes[at + 1];
          r += bytes[at + 2];
        }
      }
      const n = (y1 - y0) * (x1 - x0);
      const o = (y * kThumbWidth + x) * 4;
      out[o] = r / n;
      out[o + 1] = g / n;
      out[o + 2] = b / n;
      out[o + 3] = 255;
    }
  }
  return new ImageData(out, kThumbWidth, kThumbHeight);
}

// A preview: made here rather than in the page, BMP pictures from their bytes,
// others decoded and made small by the browser.
async function thumbOf(source) {
  if (source.mime === kTypes.bmp) {
    // Read into a buffer kept for the next one: a worker making previews leaves no garbage.
    let bytes;
    if (source.pack !== undefined && pack?.name === source.pack) {
      let buffer = pictureSpare.pop();
      if (!buffer || buffer.byteLength < source.size) buffer = new ArrayBuffer(source.size + 1);
      bytes = new Uint8Array(buffer, 0, source.size);
      const got = pack.access.read(bytes, { at: source.offset });
      if (got !== source.size) throw new Error(`${got} of ${source.size} bytes read`);
    } else {
      const stored = source.pack === undefined ? await pictureOf(source) : await storedPicture(source);
      bytes = (await readStreamed(stored, pictureSpare)).bytes;
    }
    let small;
    try {
      small = bmpThumb(bytes);
    } finally {
      pictureSpare.push(bytes.buffer);
    }
    return createImageBitmap(small);
  }
  return createImageBitmap(await pictureOf(source), { resizeWidth: kThumbWidth, resizeHeight: kThumbHeight,
    resizeQuality: 'medium' });
}

function answer({ type, request, source }) {
  const made = type === 'thumb' ? thumbOf(source) : pictureOf(source);
  made.then((value) => {
    if (type === 'thumb') self.postMessage({ type, request, bitmap: value }, [value]);
    else self.postMessage({ type, request, blob: value });
  }, (error) => self.postMessage({ type, request, reason: String(error?.message || error) }));
}

self.onmessage = ({ data }) => {
  if (data.type === 'module') {
    moduleSent(data.module);
    return;
  }
  if (data.type === 'store') {
    closePack();
    store = data;
    setFolder = null;
    return;
  }
  if (data.type === 'picture' || data.type === 'thumb') {
    answer(data);
    return;
  }
  waiting.push(...data.frames);
  pump();
};
