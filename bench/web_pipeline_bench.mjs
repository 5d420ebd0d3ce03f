// developVga of the WebAssembly module in Node on the bundled photo sample:
// prints the median per-frame milliseconds of several repetitions.
// usage: node web_pipeline_bench.mjs WEB_DIR SAMPLES_DIR [REPETITIONS]

import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [webDir, samples, repetitions = '7'] = process.argv.slice(2);
const { load } = await import(pathToFileURL(`${webDir}/zuvaimg.mjs`).href);
const zuvaimg = await load();
const frame = new Uint8Array(readFileSync(`${samples}/photo_vga.raw`));
const callsPerRepetition = 30;
for (let i = 0; i < 10; ++i) zuvaimg.developVga(frame, 640, 480);
const times = [];
for (let r = 0; r < Number(repetitions); ++r) {
  const start = performance.now();
  for (let i = 0; i < callsPerRepetition; ++i) zuvaimg.developVga(frame, 640, 480);
  times.push((performance.now() - start) / callsPerRepetition);
}
times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)].toFixed(3));
