// encodePng of the WebAssembly module in Node on the two bundled VGA samples,
// developed once: prints each picture's median milliseconds per encoding over
// several repetitions, beside zuva_png_encode's native figures.
// usage: node web_png_bench.mjs WEB_DIR SAMPLES_DIR [REPETITIONS]

import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [webDir, samples, repetitions = '7'] = process.argv.slice(2);
const { load } = await import(pathToFileURL(`${webDir}/zuvaimg.mjs`).href);
const zuvaimg = await load();
const callsPerRepetition = 40;
for (const name of ['photo_vga', 'chart_vga']) {
  const picture = zuvaimg.developVga(new Uint8Array(readFileSync(`${samples}/${name}.raw`)), 640, 480);
  for (let i = 0; i < 10; ++i) zuvaimg.encodePng(picture);
  const times = [];
  for (let r = 0; r < Number(repetitions); ++r) {
    const start = performance.now();
    for (let i = 0; i < callsPerRepetition; ++i) zuvaimg.encodePng(picture);
    times.push((performance.now() - start) / callsPerRepetition);
  }
  times.sort((a, b) => a - b);
  console.log(`${name}: ${times[times.length >> 1].toFixed(3)} ms, ${zuvaimg.encodePng(picture).length} bytes`);
}
