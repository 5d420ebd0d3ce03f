#!/usr/bin/env bash
# The npm package as a user gets it: `npm pack` in the build, the tarball
# installed offline into a scratch project, and a sample developed through the
# installed package, byte for byte as the module in the build develops it.
# usage: npm_package_test.sh WEB_DIR SAMPLES_DIR
set -euo pipefail
web=$(cd "$1" && pwd)
samples=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export npm_config_cache="$scratch/cache" npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false

tarball=$(cd "$web" && npm pack --silent --pack-destination "$scratch")
tar -tzf "$scratch/$tarball" | sort > "$scratch/contents"
for f in package/LICENSE package/README.md package/package.json package/zuvaimg.d.ts package/zuvaimg.mjs \
         package/zuvaimg-core.mjs package/zuvaimg-wasm.mjs; do
  grep -qx "$f" "$scratch/contents" || { echo "missing from the package: $f"; exit 1; }
done

mkdir "$scratch/project"
cd "$scratch/project"
echo '{"name": "scratch", "version": "0.0.0", "private": true, "type": "module"}' > package.json
npm install --offline --silent "$scratch/$tarball"
cat > develop.mjs <<'JS'
import { load } from 'zuvaimg';
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
const [samples, web] = process.argv.slice(2);
const installed = await load();
const built = await (await import(pathToFileURL(`${web}/zuvaimg.mjs`).href)).load();
const frame = readFileSync(`${samples}/chart_vga.raw`);
const a = installed.encodeBmp(installed.developVga(frame, 640, 480));
const b = built.encodeBmp(built.developVga(frame, 640, 480));
if (a.length !== 921654 || !a.every((v, i) => v === b[i])) throw new Error('the installed package develops other bytes');
console.log(`zuvaimg ${installed.version()} from the package: chart_vga.raw developed`);
JS
node develop.mjs "$samples" "$web"
