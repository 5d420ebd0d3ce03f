// Writes the page's script as one classic script, so the page also runs from a
// double-clicked local file, where browsers load neither modules nor workers
// from files: the worker's modules (the WebAssembly module, the PNG writer and
// the worker itself) become one source text the page starts as a worker from
// a blob: URL, and the page's own modules are joined around it.
// usage: node bundle_page.mjs WEB_SOURCE_DIR MODULE_DIR OUT.js
// (MODULE_DIR: the npm package's folder in the build, with the module and the core it loads)

import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [source, modules, output] = process.argv.slice(2);
if (!source || !modules || !output) {
  console.error('usage: node bundle_page.mjs WEB_SOURCE_DIR MODULE_DIR OUT.js');
  process.exit(2);
}
const kBuilt = new Set(['zuvaimg-core.mjs', 'zuvaimg-wasm.mjs', 'zuvaimg.mjs']);

// A module's text without its imports and with its exports as plain declarations.
// The modules are the project's own, written to this form: single-line imports,
// exports only in front of declarations, and one default export.
function strip(name) {
  let text = readFileSync(join(kBuilt.has(name) ? modules : source, name), 'utf8');
  text = text.replace(/^import [^;]*;\n/gm, '');
  text = text.replace(/^export default \{[^}]*\};\n/m, '');
  text = text.replace(/^export default createZuvaCore;?\s*$/m, '');
  text = text.replace(/^export default ('[^']*');\n/m, 'const wasmBase64 = $1;\n');
  text = text.replace(/^export (const|function|class|async function) /gm, '$1 ');
  if (/^\s*(import|export)\b/m.test(text)) throw new Error(`${name}: an import or export is left`);
  return `// ${name}\n${text}`;
}

// Names declared at the top of the joined modules must not meet.
function checkNames(parts, what) {
  const seen = new Map();
  for (const part of parts) {
    for (const m of part.matchAll(/^(?:const|let|var|function|class|async function) ([A-Za-z_$][\w$]*)/gm)) {
      if (seen.has(m[1])) throw new Error(`${what}: ${m[1]} declared twice`);
      seen.set(m[1], true);
    }
  }
}

// The worker runs as a classic script (a module worker from a blob: URL is
// refused on a local page). The one module-only phrase left, the loader's
// import.meta.url, only names where a .wasm file would be; the bytes come as
// wasmBinary and nothing is fetched, so any base URL does.
const worker = ['zuvaimg-core.mjs', 'zuvaimg-wasm.mjs', 'zuvaimg.mjs', 'crc32.js', 'frame_names.js', 'develop_worker.js']
  .map((name) => strip(name).replaceAll('import.meta.url', "'file:///'"));
checkNames(worker, 'worker');
const page = ['crc32.js', 'frame_names.js', 'zip_writer.js', 'page.js'].map(strip);
checkNames(page, 'page');

// The module's bytes go in once, as kWasmBase64: the page compiles them once
// for all its workers, and the workers' source takes them from there.
const workerText = worker.join('\n');
const bytesLine = /^const wasmBase64 = ('[A-Za-z0-9+/=]*');$/m.exec(workerText);
if (!bytesLine) throw new Error('zuvaimg-wasm.mjs: the module\'s bytes are not where they were expected');
const before = workerText.slice(0, bytesLine.index);
const after = workerText.slice(bytesLine.index + bytesLine[0].length);

const text = `// The zuvaimg page's script, written by the build from the modules beside it.
(() => {
'use strict';
const kWasmBase64 = ${bytesLine[1]};
const kWorkerSource = ${JSON.stringify(before)} + \`const wasmBase64 = '\${kWasmBase64}';\` + ${JSON.stringify(after)};
${page.join('\n')}
})();
`;
mkdirSync(dirname(output), { recursive: true });
writeFileSync(`${output}.tmp`, text);
renameSync(`${output}.tmp`, output);
