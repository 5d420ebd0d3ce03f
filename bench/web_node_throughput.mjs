// The WebAssembly module in Node on a folder of VGA frames, as the page's
// workers can run it: one worker thread per core, all instantiating the one
// copy of the WebAssembly the main thread compiled, each taking the next frame
// from a shared counter (as zuvaimg-batch's workers do, so a worker slowed by
// another process leaves its frames to the others), reading it into a buffer
// it keeps, developing and encoding it in place (BMP or PNG, the module's
// encoders, the picture never copied out), and writing it into OUT_DIR.
// Prints the seconds from the start of the workers to the last picture
// written.
// usage: node web_node_throughput.mjs NPM_DIR WEB_SOURCE_DIR FRAMES_DIR bmp|png WORKERS OUT_DIR

import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { closeSync, openSync, readSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

// A frame's bytes past this are not read: the largest VGA frame the bench makes is 640x480.
const kFrameBytes = 640 * 480;

if (isMainThread) {
  const [npm, source, frames, format, workers, out] = process.argv.slice(2);
  const names = readdirSync(frames).filter((n) => n.endsWith('.raw')).sort();
  const next = new Int32Array(new SharedArrayBuffer(4));
  const start = performance.now();
  const compiled = await (await import(pathToFileURL(join(npm, 'zuvaimg.mjs')).href)).compile();
  await Promise.all(Array.from({ length: Number(workers) }, () => new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), {
      workerData: { npm, source, frames, format, out, names, next, compiled },
    });
    worker.on('message', resolve);
    worker.on('error', reject);
  })));
  console.log(((performance.now() - start) / 1000).toFixed(3));
} else {
  const { npm, frames, format, out, names, next, compiled } = workerData;
  const zuvaimg = await (await import(pathToFileURL(join(npm, 'zuvaimg.mjs')).href)).load({ compiled });
  const inPlace = zuvaimg[Symbol.for('zuvaimg.inPlace')];
  // One buffer for every frame: a fresh one per frame costs more than its develop
  // when every core is allocating and freeing at once.
  const buffer = new Uint8Array(kFrameBytes);
  for (let i = Atomics.add(next, 0, 1); i < names.length; i = Atomics.add(next, 0, 1)) {
    const name = names[i];
    const fd = openSync(join(frames, name), 'r');
    let length = 0;
    try {
      for (let got = 1; got > 0 && length < kFrameBytes; length += got) {
        got = readSync(fd, buffer, length, kFrameBytes - length, length);
      }
    } finally {
      closeSync(fd);
    }
    const target = join(out, name.replace(/\.raw$/, `.${format}`));
    inPlace.call(zuvaimg, 'vga', buffer.subarray(0, length), 0, false, (file) => writeFileSync(target, file), format);
  }
  parentPort.postMessage('done');
}
