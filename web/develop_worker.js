// One worker of the page's pool: reads its frames from the picked files itself,
// develops them with the WebAssembly module, encodes each picture and stores
// it where the page said (the origin's private storage, a folder the user
// picked, or, where neither is there, a Blob handed back), and posts back only
// the outcome. Frames come several at a time: the next one is read meanwhile.
// A BMP goes from the module's memory straight into its file, and the frame's
// bytes are given back as soon as it is developed.

import { load } from './zuvaimg.mjs';
import { crc32 } from './crc32.js';

const kFrameBytes = { vga: 307200, 'vga-half': 76800, library: 125952 };
const kModuleInPlace = Symbol.for('zuvaimg.inPlace');
const kModuleDngRefusal = Symbol.for('zuvaimg.dngRefusal');
const kTypes = { bmp: 'image/bmp', png: 'image/png', dng: 'application/octet-stream' };
const ready = load();
let store = { kind: 'memory' };
let setFolder = null; // the private storage's folder of this set, once opened
let chain = Promise.resolve();

// A storing failure in the user's words.
function storeReason(error) {
  if (error?.name === 'QuotaExceededError') return "cannot store the picture: the browser's storage for this page is full";
  if (error?.name === 'NotAllowedError') return 'cannot store the picture: writing into the folder is not allowed';
  return `cannot store the picture: ${error?.message || error}`;
}

async function privateFolder() {
  if (setFolder === null) {
    const root = await navigator.storage.getDirectory();
    const run = await root.getDirectoryHandle(store.run, { create: true });
    setFolder = await run.getDirectoryHandle(store.set, { create: true });
  }
  return setFolder;
}

async function writeHandle(handle, bytes) {
  if (typeof handle.createSyncAccessHandle === 'function') {
    const access = await handle.createSyncAccessHandle();
    try {
      access.truncate(0);
      const written = access.write(bytes, { at: 0 });
      if (written !== bytes.length) throw new Error(`${written} of ${bytes.length} bytes written`);
      access.flush();
    } finally {
      access.close();
    }
  } else {
    const writable = await handle.createWritable();
    await writable.write(bytes);
    await writable.close();
  }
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

// Stores the picture; gives back what the page keeps of it (a Blob, kept in memory) or nothing.
async function keep(id, path, bytes, type) {
  if (store.kind === 'private') {
    const dir = await privateFolder();
    const handle = await dir.getFileHandle(String(id), { create: true });
    try {
      await writeHandle(handle, bytes);
    } catch (error) {
      await dir.removeEntry(String(id)).catch(() => {});
      throw error;
    }
    return undefined;
  }
  if (store.kind === 'folder') {
    const { dir, name } = await inFolder(path, true);
    await writeHandle(await dir.getFileHandle(name, { create: true }), bytes);
    return undefined;
  }
  // In memory: the browser may refuse to hold the Blob (its storage full), which shows only on reading it.
  const blob = new Blob([bytes], { type });
  const back = await blob.arrayBuffer();
  if (back.byteLength !== bytes.length) throw new Error('the browser kept only part of it');
  return blob;
}

// A frame's bytes read into a buffer of `spare` by the file's byte stream, so a
// frame leaves no garbage: the stream read to its end (the buffer has a byte of
// room for the last, empty read), never cancelled. Chromium's byte streams of
// files were seen to stall for good while another stream (the browser's
// deflate, which PNG pictures used to take) ran in the worker, so PNG frames
// are still read whole, and a read that takes longer than kStalled gives the
// streams up for this worker.
const kStalled = 5000;
const spare = [];
let byob = true;

async function readStreamed(part) {
  const reader = part.stream().getReader({ mode: 'byob' });
  let buffer = spare.pop() ?? new ArrayBuffer(kFrameBytes.vga + 1);
  let got = 0;
  for (;;) {
    const { value, done } = await reader.read(new Uint8Array(buffer, got, buffer.byteLength - got));
    if (value) buffer = value.buffer;
    if (done) break;
    got += value.byteLength;
  }
  return { bytes: new Uint8Array(buffer, 0, got), reused: true };
}

async function readInto(part, streamed) {
  if (streamed && byob) {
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

async function read(file, job, format) {
  try {
    return await readInto(file.slice(0, kFrameBytes[job]), format === 'bmp');
  } catch (error) {
    return { reason: `cannot read: ${error.message || error}` };
  }
}

// Gives a buffer's memory back now rather than at the next collection, which
// may come only after tens of megabytes of frames in each worker.
function release(view) {
  if (typeof view?.buffer?.transfer === 'function' && !view.buffer.detached) view.buffer.transfer(0);
}

class StoreError extends Error {}

// A BMP picture written from the module's memory into the private storage's file through a handle opened first.
// The picture's file in the private storage with a handle open on it, or why
// not; opened as the frame arrives, while the frames before it develop.
async function openTarget(id) {
  try {
    const dir = await privateFolder();
    return { dir, access: await (await dir.getFileHandle(String(id), { create: true })).createSyncAccessHandle() };
  } catch (error) {
    return { reason: storeReason(error) };
  }
}

async function developBmpInPlace(zuvaimg, { id, job, whiteBalance, half }, bytes, opening) {
  const { dir, access, reason } = await opening;
  if (reason) return { reason };
  let failed = null;
  try {
    return zuvaimg[kModuleInPlace](job, bytes, whiteBalance, half, (file) => {
      try {
        access.truncate(0);
        const written = access.write(file, { at: 0 });
        if (written !== file.length) throw new Error(`${written} of ${file.length} bytes written`);
        access.flush();
      } catch (error) {
        throw new StoreError(storeReason(error));
      }
      return { size: file.length, crc: crc32(file) };
    });
  } catch (error) {
    failed = { reason: error instanceof StoreError ? error.message : `cannot develop: ${error.message}` };
    return failed;
  } finally {
    access.close();
    if (failed) await dir.removeEntry(String(id)).catch(() => {});
  }
}

const inPlace = typeof FileSystemFileHandle === 'function' &&
  typeof FileSystemFileHandle.prototype.createSyncAccessHandle === 'function';

async function develop(frame, input, opening) {
  const { id, path, job, whiteBalance, half, format } = frame;
  if (input.reason) {
    if (opening) {
      const { dir, access } = await opening;
      access?.close();
      await dir?.removeEntry(String(id)).catch(() => {});
    }
    return { reason: input.reason };
  }
  const zuvaimg = await ready;
  if (opening) return developBmpInPlace(zuvaimg, frame, input.bytes, opening);
  const refusal = format === 'dng' ? zuvaimg[kModuleDngRefusal](job) : '';
  if (refusal) return { reason: `cannot encode: ${refusal}` };
  let out;
  try {
    if (format === 'bmp') {
      out = zuvaimg[kModuleInPlace](job, input.bytes, whiteBalance, half, (file) => file.slice());
    } else {
      const picture = job === 'vga' ? zuvaimg.developVga(input.bytes, 640, 480)
        : job === 'vga-half' ? zuvaimg.developVga(input.bytes, 320, 240)
          : zuvaimg.developLibraryFrame(input.bytes, whiteBalance, half);
      try {
        // The frame's time goes inside the picture (and a DNG master's the
        // frame's file name too), as zuvaimg-batch's do.
        const modified = Math.floor(frame.file.lastModified / 1000);
        out = format === 'dng'
          ? zuvaimg.encodeDng(input.bytes, picture, { originalName: frame.file.name, modified })
          : zuvaimg.encodePng(picture, { modified });
      } catch (error) {
        return { reason: `cannot encode the picture: ${error.message || error}` };
      } finally {
        release(picture.rgb);
      }
    }
  } catch (error) {
    return { reason: `cannot develop: ${error.message}` };
  }
  let blob;
  try {
    blob = await keep(id, path, out, kTypes[format]);
  } catch (error) {
    return { reason: storeReason(error) };
  }
  const done = { size: out.length, crc: crc32(out), blob };
  if (!blob) release(out);
  return done;
}

self.onmessage = ({ data }) => {
  if (data.type === 'store') {
    store = data;
    setFolder = null;
    return;
  }
  // Reading, and opening the picture's file, start now, while the frames before this one develop.
  const skip = store.kind === 'folder' ? exists(data.path) : Promise.resolve(false);
  const input = skip.then((there) => (there ? null : read(data.file, data.job, data.format)));
  const opening = data.format === 'bmp' && store.kind === 'private' && inPlace ? openTarget(data.id) : null;
  chain = chain.then(async () => {
    let result;
    try {
      const bytes = await input;
      result = bytes === null ? { skipped: true } : await develop(data, bytes, opening);
      if (bytes?.reused) spare.push(bytes.bytes.buffer);
      else release(bytes?.bytes);
    } catch (error) {
      result = { reason: `cannot develop: ${error.message || error}` };
    }
    self.postMessage({ id: data.id, ...result });
  });
};
