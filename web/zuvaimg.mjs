// zuvaimg for JavaScript: develops raw frames from the camera into pictures with
// the library compiled to WebAssembly. One module for browsers, workers and
// Node 18+; the WebAssembly comes as a module of its own, so nothing is fetched.

import createZuvaCore from './zuvaimg-core.mjs';
import wasmBase64 from './zuvaimg-wasm.mjs';

// Values of the C++ Error the module itself reports; the names, error.code,
// come from the library (errorName below).
const kRefusedSize = 1;
const kShortInput = 2;
const kOutOfMemory = 5;
const kBadArgument = 3;
const kStoppedByCallback = -1;
const kLibraryFrameBytes = 125952;
const kInt32Min = -2147483648;
const kInt32Max = 2147483647;

// Seams for the tests, under a key no caller meets by chance: the module's memory
// and the heap's bytes in use now, a fault that fails one allocation, and the
// colour library taken away.
const kTestSeams = Symbol.for('zuvaimg.testSeams');
// The page's workers' way to a BMP file without copying the picture out of the module.
const kInPlace = Symbol.for('zuvaimg.inPlace');
// The page's workers' way to the library's words for a frame kind without a DNG master.
const kDngRefusal = Symbol.for('zuvaimg.dngRefusal');

// The library's name of each error value, filled when the module is loaded.
let errorName = () => '';

function fail(code, message) {
  const error = new Error(message);
  error.code = errorName(code);
  return error;
}

// The bytes of a Uint8Array, an ArrayBuffer or a view of part of one (only that part).
function asBytes(value, what) {
  let buffer;
  if (value instanceof ArrayBuffer) buffer = value;
  else if (ArrayBuffer.isView(value)) buffer = value.buffer;
  else throw fail(kBadArgument, `${what} must be a Uint8Array, an ArrayBuffer or a view of one`);
  // A buffer handed to another thread (detached) has no bytes to read: any view of it throws.
  try {
    new Uint8Array(buffer);
  } catch {
    throw fail(kBadArgument, `${what} is in an ArrayBuffer that was transferred away (detached)`);
  }
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
}

function asBoolean(value, what) {
  if (typeof value !== 'boolean') throw fail(kBadArgument, `${what} must be true or false`);
  return value;
}

// An int for the C++ side: integers beyond int32 become the nearest end of its
// range, which the library refuses as it would any value out of range.
function asInt(value, what) {
  if (!Number.isInteger(value)) throw fail(kBadArgument, `${what} must be an integer`);
  return Math.min(Math.max(value, kInt32Min), kInt32Max);
}

// Whole seconds since 1970 UTC from a Date or a number of seconds, or null.
function asSeconds(value, what) {
  if (value === undefined || value === null) return null;
  const seconds = value instanceof Date ? value.getTime() / 1000 : value;
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) {
    throw fail(kBadArgument, `${what} must be a Date or a number of seconds`);
  }
  return Math.floor(seconds);
}

function bind(core) {
  const describe = (code) => core.UTF8ToString(core._zw_describe(code));
  errorName = (code) => core.UTF8ToString(core._zw_error_name(code));

  // Copies `bytes` into the module, runs `call` with their address and length and
  // gives the copy back, whatever happens.
  function withInput(bytes, call) {
    const at = core._malloc(Math.max(bytes.length, 1));
    if (at === 0) throw fail(kOutOfMemory, describe(kOutOfMemory));
    try {
      core.HEAPU8.set(bytes, at);
      return call(at, bytes.length);
    } finally {
      core._free(at);
    }
  }

  // Reads the outcome the binding left at `at` and gives it back to the module.
  function take(at, thrown) {
    if (at === 0) throw fail(kOutOfMemory, describe(kOutOfMemory));
    try {
      const fields = new Int32Array(core.HEAPU8.buffer, at, 6);
      const code = fields[0];
      if (code === kStoppedByCallback) throw thrown.error;
      if (code !== 0) throw fail(code, describe(code));
      const bytes = fields[4] >>> 0;
      const size = fields[5] >>> 0;
      return {
        width: fields[1],
        height: fields[2],
        pixelsPerMetre: fields[3],
        bytes: core.HEAPU8.slice(bytes, bytes + size),
      };
    } finally {
      core._zw_release(at);
    }
  }

  // The outcome at `at` checked; its fields, or what it failed with (the outcome given back then).
  function fieldsOf(at, thrown) {
    if (at === 0) throw fail(kOutOfMemory, describe(kOutOfMemory));
    const fields = Array.from(new Int32Array(core.HEAPU8.buffer, at, 6));
    if (fields[0] !== 0) {
      core._zw_release(at);
      if (fields[0] === kStoppedByCallback) throw thrown.error;
      throw fail(fields[0], describe(fields[0]));
    }
    return fields;
  }

  // The file (format 0 BMP, 1 PNG, whose tIME is options.modified when given)
  // of a picture given from JavaScript: its rgb copied once into a picture of
  // the module's, and encoded there.
  function encodeGiven(pic, format, options) {
    if (pic === null || typeof pic !== 'object') throw fail(kBadArgument, 'picture must be an object');
    const w = asInt(pic.width, 'picture.width');
    const h = asInt(pic.height, 'picture.height');
    const ppm = asInt(pic.pixelsPerMetre ?? 0, 'picture.pixelsPerMetre');
    const rgb = asBytes(pic.rgb, 'picture.rgb');
    const seconds = asSeconds(options.modified, 'modified');
    const given = core._zw_picture(w, h, ppm, rgb.length);
    const fields = fieldsOf(given, {});
    try {
      core.HEAPU8.set(rgb, fields[4]);
      return take(core._zw_encode_developed(given, format, seconds === null ? 0 : 1, seconds ?? 0)).bytes;
    } finally {
      core._zw_release(given);
    }
  }

  function picture(outcome) {
    return {
      width: outcome.width,
      height: outcome.height,
      rgb: outcome.bytes,
      pixelsPerMetre: outcome.pixelsPerMetre,
    };
  }

  return {
    // Develops a Bayer mosaic of width x height bytes (even sides from 2 to 2728).
    // onProgress(step, total) is called after each step; what it throws leaves the call.
    developVga(bytes, width, height, onProgress) {
      const mosaic = asBytes(bytes, 'bytes');
      const w = asInt(width, 'width');
      const h = asInt(height, 'height');
      if (onProgress !== undefined && onProgress !== null && typeof onProgress !== 'function') {
        throw fail(kBadArgument, 'onProgress must be a function');
      }
      // Only the frame's own bytes are copied in; any past it are ignored anyway.
      const needed = w > 0 && h > 0 ? w * h : 0;
      const input = mosaic.length > needed && needed > 0 ? mosaic.subarray(0, needed) : mosaic;
      const thrown = {};
      const before = core.zuvaProgress;
      core.zuvaProgress = (step, total) => {
        try {
          onProgress(step, total);
          return 0;
        } catch (error) {
          thrown.error = error;
          return 1;
        }
      };
      try {
        const withProgress = typeof onProgress === 'function' ? 1 : 0;
        return picture(take(withInput(input, (at, n) => core._zw_develop_vga(at, n, w, h, withProgress)), thrown));
      } finally {
        core.zuvaProgress = before;
      }
    },

    // Develops a colour-library frame (its first 125952 bytes) into a 640x480
    // picture, or 320x240 with halfSize.
    developLibraryFrame(bytes, whiteBalance, halfSize) {
      const raw = asBytes(bytes, 'bytes');
      const balance = asInt(whiteBalance, 'whiteBalance');
      const half = asBoolean(halfSize, 'halfSize');
      const input = raw.length > kLibraryFrameBytes ? raw.subarray(0, kLibraryFrameBytes) : raw;
      return picture(take(withInput(input, (at, n) => core._zw_develop_library_frame(at, n, balance, half ? 1 : 0))));
    },

    // The bytes of the BMP file the zuvaimg command writes for the picture.
    encodeBmp(pic) {
      const file = encodeGiven(pic, 0, {});
      if (file.length === 0) {
        throw fail(kBadArgument, 'picture without pixels, or with fewer rgb bytes than its size needs');
      }
      return file;
    },

    // The PNG file of the picture: the bytes zuvaimg-batch writes for it (the
    // library's encoder). options.modified (a Date, or seconds since 1970 UTC)
    // becomes the file's tIME chunk when given.
    encodePng(pic, options = {}) {
      const file = encodeGiven(pic, 1, options);
      if (file.length === 0) {
        throw fail(kBadArgument, 'picture without pixels, or with rgb bytes that do not match its size');
      }
      return file;
    },

    // The DNG master of a VGA frame: its codes as a raw image for raw editors,
    // with developVga's picture of the same mosaic inside. options.originalName
    // (the frame's file name) and options.modified (a Date, or seconds since
    // 1970 UTC) are recorded when given. The same bytes as zuvaimg-batch's.
    encodeDng(bytes, pic, options = {}) {
      const mosaic = asBytes(bytes, 'bytes');
      if (pic === null || typeof pic !== 'object') throw fail(kBadArgument, 'picture must be an object');
      const w = asInt(pic.width, 'picture.width');
      const h = asInt(pic.height, 'picture.height');
      const ppm = asInt(pic.pixelsPerMetre ?? 0, 'picture.pixelsPerMetre');
      const rgb = asBytes(pic.rgb, 'picture.rgb');
      const name = options.originalName ?? '';
      if (typeof name !== 'string') throw fail(kBadArgument, 'originalName must be a string');
      const modified = asSeconds(options.modified, 'modified');
      if (w > 0 && h > 0 && mosaic.length < w * h) throw fail(kShortInput, describe(kShortInput));
      if (w > 0 && h > 0 && rgb.length < 3 * w * h) throw fail(kBadArgument, 'picture.rgb is shorter than its size needs');
      const nameBytes = new TextEncoder().encode(`${name}\0`);
      const file = take(withInput(mosaic, (m, mn) => withInput(rgb, (r, rn) => withInput(nameBytes, (n) =>
        core._zw_encode_dng(m, mn, w, h, ppm, r, rn, n, modified === null ? 0 : 1, modified ?? 0))))).bytes;
      if (file.length === 0) throw fail(kRefusedSize, describe(kRefusedSize));
      return file;
    },

    // The CRC-32 of the bytes (that of ZIP and PNG), continued from `crc`
    // (the CRC of the bytes before them; 0 to start).
    crc32(bytes, crc = 0) {
      const data = asBytes(bytes, 'bytes');
      if (!Number.isInteger(crc) || crc < 0 || crc > 0xffffffff) {
        throw fail(kBadArgument, 'crc must be an integer from 0 to 4294967295');
      }
      return withInput(data, (at, n) => core._zw_crc32(at, n, crc)) >>> 0;
    },

    // The library's version, "MAJOR.MINOR.PATCH".
    version() {
      return core.UTF8ToString(core._zw_version());
    },

    // Develops a frame of `job` ('vga', 'vga-half' or 'library') and hands `use`
    // the bytes of its BMP file (or, with format 'png', its PNG file, whose
    // tIME is `modified` when given) where the module made them, valid only
    // during the call, and a function giving their CRC-32, worked out there
    // too; gives back what `use` gives. Nothing of the picture is copied.
    [kInPlace](job, bytes, whiteBalance, halfSize, use, format = 'bmp', modified = undefined) {
      const raw = asBytes(bytes, 'bytes');
      let developed;
      if (job === 'library') {
        const balance = asInt(whiteBalance, 'whiteBalance');
        const half = asBoolean(halfSize, 'halfSize');
        const input = raw.subarray(0, kLibraryFrameBytes);
        developed = withInput(input, (at, n) => core._zw_develop_library_frame(at, n, balance, half ? 1 : 0));
      } else {
        const [w, h] = job === 'vga' ? [640, 480] : [320, 240];
        developed = withInput(raw.subarray(0, w * h), (at, n) => core._zw_develop_vga(at, n, w, h, 0));
      }
      const pic = fieldsOf(developed, {});
      if (pic[5] === 0) {
        core._zw_release(developed);
        throw fail(kBadArgument, 'picture without pixels');
      }
      try {
        const seconds = asSeconds(modified, 'modified');
        const encoded = core._zw_encode_developed(developed, format === 'png' ? 1 : 0, seconds === null ? 0 : 1,
          seconds ?? 0);
        let file;
        try {
          file = fieldsOf(encoded, {});
        } catch (error) {
          error.inEncoding = true; // the picture was developed: the page says it could not be encoded
          throw error;
        }
        try {
          const size = file[5] >>> 0;
          return use(core.HEAPU8.subarray(file[4], file[4] + size), () => core._zw_crc32(file[4], size, 0) >>> 0);
        } finally {
          core._zw_release(encoded);
        }
      } finally {
        core._zw_release(developed);
      }
    },

    // Why a frame of `job` has no DNG master, in the library's words; '' when it has one.
    [kDngRefusal](job) {
      const name = new TextEncoder().encode(`${job}\0`);
      return core.UTF8ToString(withInput(name, (at) => core._zw_dng_refusal(at)));
    },

    [kTestSeams]: {
      memoryBytes: () => core.HEAPU8.buffer.byteLength,
      heapInUse: () => core._zw_test_heap_in_use() >>> 0,
      failAllocationAt: (index) => core._zw_test_fail_allocation_at(index),
      withoutColourLibrary: (without) => core._zw_test_without_colour_library(without ? 1 : 0),
    },
  };
}

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

let loading = null;

// The page's way to share one compiled module among its workers (each would
// otherwise compile its own copy of the code, some 2.5 MB a worker): a
// WebAssembly.Module of these bytes, put here before the first load.
const kCompiled = Symbol.for('zuvaimg.compiled');

// The module's settings: its bytes to compile, or the compiled module to
// instantiate (its bytes where that fails).
function coreSettings(failed) {
  const compiled = globalThis[kCompiled];
  if (!(compiled instanceof WebAssembly.Module)) return { wasmBinary: decodeBase64(wasmBase64) };
  return {
    instantiateWasm(imports, done) {
      let instance = null;
      try {
        instance = new WebAssembly.Instance(compiled, imports);
      } catch {
        // compiled for other imports: from the bytes below
      }
      if (instance) done(instance, compiled);
      else {
        WebAssembly.instantiate(decodeBase64(wasmBase64), imports).then((made) => done(made.instance, made.module),
          failed);
      }
      return {};
    },
  };
}

// Resolves to the API; later calls share the one instance.
export function load() {
  if (loading === null) {
    loading = new Promise((resolve, reject) => {
      createZuvaCore(coreSettings(reject)).then(resolve, reject);
    }).then(bind);
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

export default { load };
