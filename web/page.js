// The page: collects frames from drops and pickers, tells each frame's job by
// its size as zuvaimg-batch does, develops them on a pool of workers, shows
// the pictures as they finish and saves them one by one or all in one ZIP.
// The build joins it with its modules into zuvaimg-page.js, a classic script
// that carries the workers' source as kWorkerSource (tools/bundle_page.mjs).

import { ZipWriter } from './zip_writer.js';

const kJobBytes = { vga: 307200, 'vga-half': 76800, library: 125952 };
const kJobOfSize = new Map(Object.entries(kJobBytes).map(([job, bytes]) => [bytes, job]));
const $ = (id) => document.getElementById(id);

const frames = []; // {name, file, options, element, state, picture, crc, outName}
const taken = new Map(); // picture name -> frame name, so no two frames write one name
let queue = []; // frames waiting for a worker
let pool = [];
let idle = [];
let working = 0;
let done = 0;
let runStart = 0;
let runDone = 0;
let workerUrl = null;

// zuvaimg-batch's job for a frame, or its reason for failing it.
function jobFor(size, as) {
  if (as === 'auto') {
    const job = kJobOfSize.get(size);
    return job ? { job } : { reason: `unknown frame size ${size} bytes (use --as)` };
  }
  if (size < kJobBytes[as]) return { reason: `too short: ${size} bytes, a ${as} frame has ${kJobBytes[as]}` };
  return { job: as };
}

// The picture's name: the frame's with its extension replaced (a leading dot starts no extension).
function pictureName(name, format) {
  const slash = name.lastIndexOf('/');
  const dot = name.lastIndexOf('.');
  const stem = dot > slash + 1 ? name.slice(0, dot) : name;
  return `${stem}.${format}`;
}

function options() {
  const balance = Number($('white-balance').value);
  return {
    as: $('as').value,
    whiteBalance: Number.isInteger(balance) ? balance : NaN,
    half: $('half').checked,
    format: $('format').value,
  };
}

function showProgress() {
  const total = frames.length;
  const bar = $('progress');
  bar.max = Math.max(total, 1);
  bar.value = done;
  bar.dataset.done = String(done);
  bar.dataset.total = String(total);
  const left = total - done;
  let text = total === 0 ? 'No frames yet.' : `${done} of ${total} frames`;
  if (left > 0 && runDone > 0) {
    const seconds = (performance.now() - runStart) / 1000;
    const rate = runDone / seconds;
    text += `, ${rate.toFixed(1)} frames/s, about ${Math.ceil(left / rate)} s left`;
  } else if (left === 0 && total > 0) {
    const failed = frames.filter((f) => f.state === 'failed').length;
    text += failed ? `, ${failed} failed.` : ', all developed.';
  }
  $('progress-text').textContent = text;
  $('cancel').disabled = left === 0;
  $('download-all').disabled = !frames.some((f) => f.state === 'done');
  $('clear').disabled = total === 0 || left > 0;
}

function settle(frame, state, reason) {
  frame.state = state;
  frame.element.dataset.state = state;
  done += 1;
  runDone += 1;
  if (state === 'failed') {
    frame.element.querySelector('.reason').textContent = reason;
    frame.element.classList.add('failed');
    $('failures').append(frame.element);
    $('failures-heading').hidden = false;
  }
  showProgress();
}

function elementFor(name) {
  const item = document.createElement('li');
  item.dataset.frame = name;
  item.dataset.state = 'queued';
  const title = document.createElement('span');
  title.className = 'name';
  title.textContent = name;
  const reason = document.createElement('span');
  reason.className = 'reason';
  item.append(title, reason);
  return item;
}

function showPicture(frame, preview, previewType) {
  const item = frame.element;
  const url = URL.createObjectURL(frame.picture);
  const open = document.createElement('button');
  open.type = 'button';
  open.className = 'thumb';
  open.setAttribute('aria-label', `Show ${frame.outName}`);
  const img = document.createElement('img');
  img.src = URL.createObjectURL(new Blob([preview], { type: previewType }));
  img.alt = '';
  img.width = 160;
  img.loading = 'lazy';
  open.append(img);
  open.addEventListener('click', () => {
    $('viewer-title').textContent = frame.outName;
    $('viewer-picture').src = url;
    $('viewer-picture').alt = frame.outName;
    $('viewer').showModal();
  });
  const save = document.createElement('a');
  save.href = url;
  save.download = frame.outName.slice(frame.outName.lastIndexOf('/') + 1);
  save.textContent = 'Download';
  save.setAttribute('aria-label', `Download ${frame.outName}`);
  item.prepend(open);
  item.append(save);
}

function startWorker() {
  // From a blob: URL, the one way a page opened from a local file may start a worker.
  workerUrl ??= URL.createObjectURL(new Blob([kWorkerSource], { type: 'text/javascript' }));
  const worker = new Worker(workerUrl);
  worker.onmessage = ({ data }) => {
    const frame = frames[data.id];
    working -= 1;
    idle.push(worker);
    if (frame.state === 'working') {
      if (data.reason) {
        settle(frame, 'failed', data.reason);
      } else {
        const type = frame.options.format === 'png' ? 'image/png' : 'image/bmp';
        frame.picture = new Blob([data.out], { type });
        frame.crc = data.crc;
        showPicture(frame, data.preview, data.previewType);
        settle(frame, 'done');
      }
    }
    dispatch();
  };
  // A worker that fails outside a frame's own failure (its script, or memory
  // running out in the module) fails the frame it had and is replaced.
  worker.onerror = (event) => {
    event.preventDefault();
    worker.terminate();
    const at = pool.indexOf(worker);
    if (at < 0) return;
    const fresh = startWorker();
    pool[at] = fresh;
    idle.push(fresh);
    for (const frame of frames) {
      if (frame.worker === worker && frame.state === 'working') {
        working -= 1;
        settle(frame, 'failed', `cannot develop: ${event.message || 'the worker stopped'}`);
      }
    }
    dispatch();
  };
  return worker;
}

function dispatch() {
  if (pool.length === 0 && queue.length > 0) {
    const count = Math.max(1, navigator.hardwareConcurrency || 2);
    pool = Array.from({ length: count }, startWorker);
    idle = [...pool];
  }
  while (idle.length > 0 && queue.length > 0) {
    const frame = queue.shift();
    const worker = idle.pop();
    frame.state = 'working';
    frame.worker = worker;
    frame.element.dataset.state = 'working';
    working += 1;
    const { whiteBalance, half, format } = frame.options;
    worker.postMessage({ id: frame.id, file: frame.file, job: frame.job, whiteBalance, half, format });
  }
}

// Adds frames, each {name, file}: the name is the path within a dropped or picked folder.
function addFrames(found) {
  const opts = options();
  if (queue.length === 0 && working === 0) {
    runStart = performance.now();
    runDone = 0;
  }
  for (const { name, file, unreadable } of found) {
    const frame = { id: frames.length, name, file, options: opts, element: elementFor(name), state: 'queued' };
    frames.push(frame);
    $('grid').append(frame.element);
    frame.outName = pictureName(name, opts.format);
    const { job, reason } = unreadable ? { reason: `cannot read: ${unreadable}` } : jobFor(file.size, opts.as);
    const other = taken.get(frame.outName);
    if (reason) {
      settle(frame, 'failed', reason);
    } else if (other !== undefined) {
      settle(frame, 'failed', `${other} and ${name} would both be written to ${frame.outName}`);
    } else {
      taken.set(frame.outName, name);
      frame.job = job;
      queue.push(frame);
    }
  }
  showProgress();
  dispatch();
}

function cancel() {
  const stopped = queue.splice(0);
  for (const worker of pool) worker.terminate();
  pool = [];
  idle = [];
  working = 0;
  for (const frame of frames) {
    if (frame.state === 'working' || stopped.includes(frame)) {
      taken.delete(frame.outName);
      settle(frame, 'failed', 'cancelled');
    }
  }
}

function clear() {
  for (const frame of frames) {
    for (const el of frame.element.querySelectorAll('img, a')) {
      if (el.src) URL.revokeObjectURL(el.src);
      if (el.href) URL.revokeObjectURL(el.href);
    }
  }
  frames.length = 0;
  taken.clear();
  done = 0;
  runDone = 0;
  $('grid').replaceChildren();
  $('failures').replaceChildren();
  $('failures-heading').hidden = true;
  showProgress();
}

function downloadAll() {
  const zip = new ZipWriter();
  for (const frame of frames) {
    if (frame.state === 'done') zip.add(frame.outName, frame.picture, frame.crc);
  }
  const url = URL.createObjectURL(zip.finish());
  const link = document.createElement('a');
  link.href = url;
  link.download = 'zuvaimg-pictures.zip';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// A folder's frames as zuvaimg-batch takes them: no hidden names, no pictures
// left by an earlier run, in name order; sub-folders are followed.
function isFrameName(name) {
  return !name.startsWith('.') && !/\.(bmp|png)$/i.test(name);
}

function readAll(reader) {
  return new Promise((resolve, reject) => {
    const entries = [];
    const next = () => reader.readEntries((batch) => {
      if (batch.length === 0) resolve(entries);
      else {
        entries.push(...batch);
        next();
      }
    }, reject);
    next();
  });
}

async function walk(entry, path, out) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    out.push({ name: path, file });
    return;
  }
  const entries = (await readAll(entry.createReader())).filter((e) => isFrameName(e.name));
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const child of entries) await walk(child, `${path}/${child.name}`, out);
}

async function dropped(items) {
  // Entries are taken while the event lasts; reading them may come later.
  const entries = [...items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  const found = [];
  for (const entry of entries) {
    try {
      await walk(entry, entry.name, found);
    } catch (error) {
      found.push({ name: entry.name, file: new Blob([]), unreadable: error.message || String(error) });
    }
  }
  addFrames(found);
}

function picked(input, inFolder) {
  let found = [...input.files].map((file) => ({ name: (inFolder && file.webkitRelativePath) || file.name, file }));
  if (inFolder) {
    found = found.filter(({ name }) => name.split('/').every(isFrameName));
    found.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  }
  addFrames(found);
  input.value = '';
}

$('frames').addEventListener('change', () => picked($('frames'), false));
$('folder').addEventListener('change', () => picked($('folder'), true));
$('cancel').addEventListener('click', cancel);
$('clear').addEventListener('click', clear);
$('download-all').addEventListener('click', downloadAll);
$('viewer-close').addEventListener('click', () => $('viewer').close());
const drop = $('drop');
for (const type of ['dragenter', 'dragover']) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer?.items?.length) dropped(event.dataTransfer.items);
});
showProgress();
