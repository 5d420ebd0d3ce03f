// Writes a WebAssembly file as a JavaScript module whose default export is the
// file in base64, for zuvaimg.mjs to hand to the module as its bytes.
// usage: node embed_wasm.mjs IN.wasm OUT.mjs

import { readFileSync, writeFileSync, renameSync } from 'node:fs';

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: node embed_wasm.mjs IN.wasm OUT.mjs');
  process.exit(2);
}
const base64 = readFileSync(input).toString('base64');
const text = `// The zuvaimg WebAssembly module in base64 (written by the build).\nexport default '${base64}';\n`;
writeFileSync(`${output}.tmp`, text);
renameSync(`${output}.tmp`, output);
