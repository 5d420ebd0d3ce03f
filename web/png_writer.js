// PNG files of 8-bit RGB pictures, deflated by the browser's CompressionStream
// (zlib, as PNG wants it) or, where that is missing, kept in stored blocks.
// Every pixel is written as given: no colour handling comes between. The
// chunks besides IDAT are the library's, in its order: IHDR, pHYs, tIME.

import { crc32 } from './crc32.js';

const kSignature = [137, 80, 78, 71, 13, 10, 26, 10];
const encoder = new TextEncoder();

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const v = new DataView(out.buffer);
  v.setUint32(0, data.length);
  out.set(encoder.encode(type), 4);
  out.set(data, 8);
  v.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

function adler32(bytes) {
  let a = 1;
  let b = 0;
  for (let i = 0; i < bytes.length; i += 4096) {
    const end = Math.min(i + 4096, bytes.length);
    for (let j = i; j < end; ++j) {
      a += bytes[j];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return ((b << 16) | a) >>> 0;
}

// A zlib stream of stored blocks.
function storedZlib(bytes) {
  const blocks = Math.max(1, Math.ceil(bytes.length / 65535));
  const out = new Uint8Array(2 + bytes.length + 5 * blocks + 4);
  out[0] = 0x78;
  out[1] = 0x01;
  let at = 2;
  for (let k = 0; k < blocks; ++k) {
    const from = k * 65535;
    const n = Math.min(65535, bytes.length - from);
    out[at] = k === blocks - 1 ? 1 : 0;
    out[at + 1] = n & 0xff;
    out[at + 2] = n >>> 8;
    out[at + 3] = ~n & 0xff;
    out[at + 4] = (~n >>> 8) & 0xff;
    out.set(bytes.subarray(from, from + n), at + 5);
    at += 5 + n;
  }
  new DataView(out.buffer).setUint32(at, adler32(bytes));
  return out;
}

async function zlib(bytes) {
  if (typeof CompressionStream !== 'function') return storedZlib(bytes);
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The tIME chunk's data of a time (whole seconds since 1970 UTC): the UTC
// date and time of day, or null for a year its two bytes cannot hold.
function pngTime(seconds) {
  const t = new Date(seconds * 1000);
  const year = t.getUTCFullYear();
  if (!(year >= 0 && year <= 65535)) return null;
  return new Uint8Array([year >> 8, year & 0xff, t.getUTCMonth() + 1, t.getUTCDate(), t.getUTCHours(),
    t.getUTCMinutes(), t.getUTCSeconds()]);
}

// The PNG file of {width, height, rgb}, with `modified` (seconds since 1970
// UTC, when given) as its tIME chunk.
export async function encodePng(picture, modified) {
  const { width, height, rgb } = picture;
  const stride = width * 3;
  // Each row behind a filter byte: 0, the row as it is.
  const rows = new Uint8Array((stride + 1) * height);
  for (let r = 0; r < height; ++r) rows.set(rgb.subarray(r * stride, (r + 1) * stride), r * (stride + 1) + 1);
  const header = new Uint8Array(13);
  const h = new DataView(header.buffer);
  h.setUint32(0, width);
  h.setUint32(4, height);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB, deflate, adaptive filters, no interlace
  const parts = [new Uint8Array(kSignature), chunk('IHDR', header)];
  if (picture.pixelsPerMetre > 0) {
    const phys = new Uint8Array(9);
    const p = new DataView(phys.buffer);
    p.setUint32(0, picture.pixelsPerMetre);
    p.setUint32(4, picture.pixelsPerMetre);
    phys[8] = 1; // metres
    parts.push(chunk('pHYs', phys));
  }
  const time = modified === undefined || modified === null ? null : pngTime(Math.floor(modified));
  if (time) parts.push(chunk('tIME', time));
  parts.push(chunk('IDAT', await zlib(rows)), chunk('IEND', new Uint8Array(0)));
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
