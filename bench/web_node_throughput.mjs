// The WebAssembly module in Node on a folder of VGA frames, as the page's
// workers can run it: one worker thread per core, each developing its share
// and encoding it in place (BMP or PNG, the module's encoders, the picture
// never copied out), and writing it into OUT_DIR. Prints the seconds from the
// first frame to the last picture written.
// usage: node web_node_throughput.mjs NPM_DIR WEB_SOURCE_DIR FRAMES_DIR bmp|png WORKERS OUT_DIR

import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

if (isMainThread) {
  const [npm, source, frames, format, workers, out] = process.argv.slice(2);
  const names = readdirSync(frames).filter((n) => n.endsWith('.raw')).sort();
  const count = Number(workers);
  const start = performance.now();
  await Promise.all(Array.from({ length: count }, (_, k) => new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), {
      workerData: { npm, source, frames, format, out, names: names.filter((name, i) => i % count === k) },
    });
    worker.on('message', resolve);
    worker.on('error', reject);
  })));
  console.log(((performance.now() - start) / 1000).toFixed(3));
} else {
  const { npm, frames, format, out, names } = workerData;
  const zuvaimg = await (await import(pathToFileURL(join(npm, 'zuvaimg.mjs')).href)).load();
  const inPlace = zuvaimg[Symbol.for('zuvaimg.inPlace')];
  for (const name of names) {
    const target = join(out, name.replace(/\.raw$/, `.${format}`));
    inPlace.call(zuvaimg, 'vga', readFileSync(join(frames, name)), 0, false, (file) => writeFileSync(target, file),
      format);
  }
  parentPort.postMessage('done');
}
