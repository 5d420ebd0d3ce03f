// One worker of the page's pool: develops one frame at a time with the
// WebAssembly module, encodes the picture and a small preview of it, and hands
// both back with the picture's CRC-32 for the ZIP. Previews are JPEG where the
// worker has a canvas (a few kilobytes each, so ten thousand stay small), else BMP.

import { load } from './zuvaimg.mjs';
import { encodePng } from './png_writer.js';
import { crc32 } from './crc32.js';

const kFrameBytes = { vga: 307200, 'vga-half': 76800, library: 125952 };
const kPreviewWidth = 160;
const ready = load();

// Every n-th pixel of every n-th row, n chosen for a preview of about kPreviewWidth pixels.
function preview(picture) {
  const step = Math.max(1, Math.floor(picture.width / kPreviewWidth));
  const width = Math.floor(picture.width / step);
  const height = Math.floor(picture.height / step);
  const rgb = new Uint8Array(width * height * 3);
  for (let r = 0; r < height; ++r) {
    for (let c = 0; c < width; ++c) {
      const from = ((r * step) * picture.width + c * step) * 3;
      rgb.set(picture.rgb.subarray(from, from + 3), (r * width + c) * 3);
    }
  }
  return { width, height, rgb, pixelsPerMetre: 0 };
}

async function previewFile(zuvaimg, picture) {
  const small = preview(picture);
  if (typeof OffscreenCanvas === 'function') {
    try {
      const rgba = new Uint8ClampedArray(small.width * small.height * 4);
      for (let i = 0, j = 0; i < small.rgb.length; i += 3, j += 4) {
        rgba[j] = small.rgb[i];
        rgba[j + 1] = small.rgb[i + 1];
        rgba[j + 2] = small.rgb[i + 2];
        rgba[j + 3] = 255;
      }
      const canvas = new OffscreenCanvas(small.width, small.height);
      canvas.getContext('2d').putImageData(new ImageData(rgba, small.width, small.height), 0, 0);
      const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.85 });
      return { bytes: new Uint8Array(await blob.arrayBuffer()), type: 'image/jpeg' };
    } catch {
      // a canvas that cannot encode: the BMP below
    }
  }
  return { bytes: zuvaimg.encodeBmp(small), type: 'image/bmp' };
}

async function develop({ file, job, whiteBalance, half, format }) {
  const zuvaimg = await ready;
  let bytes;
  try {
    bytes = new Uint8Array(await file.slice(0, kFrameBytes[job]).arrayBuffer());
  } catch (error) {
    return { reason: `cannot read: ${error.message}` };
  }
  let picture;
  try {
    picture = job === 'vga' ? zuvaimg.developVga(bytes, 640, 480)
      : job === 'vga-half' ? zuvaimg.developVga(bytes, 320, 240)
        : zuvaimg.developLibraryFrame(bytes, whiteBalance, half);
  } catch (error) {
    return { reason: `cannot develop: ${error.message}` };
  }
  let out;
  try {
    out = format === 'png' ? await encodePng(picture) : zuvaimg.encodeBmp(picture);
  } catch {
    return { reason: 'cannot encode the picture' };
  }
  const small = await previewFile(zuvaimg, picture);
  return { out, crc: crc32(out), width: picture.width, height: picture.height, preview: small.bytes,
           previewType: small.type };
}

self.onmessage = async ({ data }) => {
  let result;
  try {
    result = await develop(data);
  } catch (error) {
    result = { reason: `cannot develop: ${error.message || error}` };
  }
  const transfer = result.out ? [result.out.buffer, result.preview.buffer] : [];
  self.postMessage({ id: data.id, ...result }, transfer);
};
