// The page: collects frames from drops and pickers and hands them, many at a
// message, to a pool of workers that tell each frame's job by its size as
// zuvaimg-batch does, and read, develop and store them. Pictures go to the
// origin's private storage (or a folder the user picked), not the page's
// memory; a frame is done once its picture is stored. The ZIP is made of the
// stored files, never copied; the grid draws only what is on screen.
// The build joins it with its modules into zuvaimg-page.js, a classic script
// that carries the workers' source as kWorkerSource (tools/bundle_page.mjs).

import { ZipWriter } from './zip_writer.js';
import { jobFor, pictureName } from './frame_names.js';

// Workers at most: each holds the module and its memory, some 25 MB, so
// beyond this the browser would outgrow 600 MB above its idle size.
const kMaxWorkers = 16;
// Frames a worker holds at most: it reads a few ahead of the one it develops
// and says how it went some at a time, so it must have more than it reports.
const kInFlight = 24;
const kShowEvery = 250; // ms between redraws of the progress
const kAnnounceEvery = 20_000; // ms between spoken progress reports
const $ = (id) => document.getElementById(id);

const frames = []; // {id, name, file, options, state, outName, pack, offset, size, crc, blob, needsType, failure}
const taken = new Map(); // picture name -> the frame holding it, so no two frames write one picture
// Picture name -> frames waiting for the one holding it: a frame may yet fail
// for its size, which the worker tells, and leave the name to the next.
const held = new Map();
let queue = [];
let pool = []; // {worker, load, serial, requests}
let workerSerial = 0;
// The private storage's packs still open, each with the worker writing it;
// a picture in a closed pack is read as part of the pack's file.
const packOwner = new Map();
let packFiles = new Map(); // pack name -> a promise of its File, once closed
let requestSerial = 0;
let counts = { done: 0, skipped: 0, failed: 0, cancelled: 0 };
let runStart = 0;
let runSettled = 0;
let workerUrl = null;
let compiled = null; // a promise of the module compiled for the workers
let showTimer = 0;
// Folders being listed through their handles, and the stops (Cancel, Clear)
// counted, so a listing knows it was stopped.
let listingsUnderWay = 0;
let listings = 0;
let lastAnnounce = 0;
// Where pictures go: 'private' (the origin's private storage), 'folder' or 'memory'.
const store = { kind: 'memory', run: `run-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`, set: 0,
  folder: null, folderName: '' };

const settledCount = () => counts.done + counts.skipped + counts.failed + counts.cancelled;
const working = () => frames.length - settledCount();

function options() {
  const text = $('white-balance').value.trim();
  const balance = text === '' ? NaN : Number(text);
  const ok = Number.isInteger(balance) && balance >= -32768 && balance <= 32767;
  $('white-balance-error').textContent = ok ? '' : 'White balance must be a whole number from -32768 to 32767.';
  return { as: $('as').value, whiteBalance: ok ? balance : NaN, half: $('half').checked, format: $('format').value };
}

function showProgress() {
  clearTimeout(showTimer);
  showTimer = 0;
  const total = frames.length;
  const settled = settledCount();
  const bar = $('progress');
  // The bar shows the frames dealt with; cancelled ones are not.
  bar.max = Math.max(total, 1);
  bar.value = settled - counts.cancelled;
  bar.dataset.done = String(settled);
  bar.dataset.total = String(total);
  const left = total - settled;
  // A folder still being listed is work under way, though its frames so far may all be done.
  const listing = listingsUnderWay > 0;
  const parts = [];
  if (counts.done) parts.push(`${counts.done} developed`);
  if (counts.skipped) parts.push(`${counts.skipped} already developed`);
  if (counts.failed) parts.push(`${counts.failed} failed`);
  if (counts.cancelled) parts.push(`${counts.cancelled} cancelled`);
  let text = total === 0 ? 'No frames yet.' : `${settled} of ${total} frames: ${parts.join(', ') || 'starting'}`;
  if (left > 0 && runSettled > 0) {
    const rate = runSettled / ((performance.now() - runStart) / 1000);
    text += `; ${rate.toFixed(1)} frames/s, about ${Math.ceil(left / rate)} s left`;
  } else if (left === 0 && total > 0 && !listing) {
    text += counts.failed || counts.cancelled ? '.' : '. All developed.';
    showStorage();
  }
  $('progress-text').textContent = text;
  const now = performance.now();
  if ((left === 0 && !listing) || now - lastAnnounce >= kAnnounceEvery) {
    lastAnnounce = now;
    if ($('announce').textContent !== text) $('announce').textContent = text;
  }
  $('cancel').disabled = left === 0 && !listing;
  const zippable = store.kind !== 'folder' && counts.done > 0 && left === 0 && !listing;
  $('download-all').disabled = !zippable;
  $('save-zip').disabled = !zippable;
  $('clear').disabled = total === 0 || left > 0 || listing;
  $('save-folder').disabled = total > 0;
  // The grid is drawn with the counts, so what it shows agrees with them.
  renderGrid();
}

// Redraws a few times a second at most, and at once when the last frame settles.
function showSoon() {
  if (working() === 0) showProgress();
  else if (showTimer === 0) showTimer = setTimeout(showProgress, kShowEvery);
}

// A failed frame leaves the grid for the list of failures, with its reason.
function fail(frame, reason) {
  const item = document.createElement('li');
  item.dataset.frame = frame.name;
  item.dataset.id = String(frame.id);
  item.dataset.state = 'failed';
  const title = document.createElement('span');
  title.className = 'name';
  title.textContent = frame.name;
  const why = document.createElement('span');
  why.className = 'reason';
  why.textContent = reason;
  item.append(title, why);
  frame.failure = item;
  $('failures').append(item);
  $('failures-heading').hidden = false;
  grid.dirty = true;
}

function settle(frame, state, reason) {
  frame.state = state;
  // The frame's File is let go once it is dealt with (a frame waiting for its
  // Frame type keeps it): held by the page, each of thousands of Files keeps
  // the browser's record of it too.
  if (state !== 'failed' || !frame.needsType) frame.file = null;
  counts[state] += 1;
  runSettled += 1;
  if (state === 'failed') fail(frame, reason);
  if (state === 'cancelled') grid.dirty = true;
  if (held.size > 0) releaseHeld(frame);
  showSoon();
}

let setFolder = null; // {set, dir: a promise of its folder in the private storage}

const kTypes = { bmp: 'image/bmp', png: 'image/png', dng: 'application/octet-stream' };

// A closed pack's file, looked up once: a ZIP of thousands of pictures asks for each.
function packFile(frame) {
  let file = packFiles.get(frame.pack);
  if (!file) {
    if (setFolder?.set !== frame.set) {
      const run = navigator.storage.getDirectory().then((root) => root.getDirectoryHandle(store.run));
      setFolder = { set: frame.set, dir: run.then((r) => r.getDirectoryHandle(String(frame.set))) };
    }
    file = setFolder.dir.then((dir) => dir.getFileHandle(frame.pack)).then((handle) => handle.getFile());
    file.catch(() => {
      packFiles.delete(frame.pack);
      setFolder = null;
    });
    packFiles.set(frame.pack, file);
  }
  return file;
}

// Where a worker finds a frame's stored picture.
function sourceOf(frame) {
  const mime = kTypes[frame.options.format];
  if (store.kind === 'private') return { pack: frame.pack, offset: frame.offset, size: frame.size, mime };
  if (store.kind === 'folder') return { path: frame.outName, mime };
  return { blob: frame.blob, mime };
}

// Asks a worker for a frame's picture ('picture': a Blob) or its preview
// ('thumb': an ImageBitmap): the worker writing its pack where that is still
// open, else any, one started if none is running.
function askWorker(type, frame) {
  let entry = packOwner.get(frame.pack);
  if (!entry) {
    if (pool.length === 0) pool.push(startWorker());
    requestSerial += 1;
    entry = pool[requestSerial % pool.length];
  }
  return new Promise((resolve, reject) => {
    requestSerial += 1;
    entry.requests.set(requestSerial, { resolve, reject });
    entry.worker.postMessage({ type, request: requestSerial, source: sourceOf(frame) });
  });
}

// The stored picture, as part of a disk-backed File where it is stored on disk.
async function pictureFile(frame) {
  if (store.kind === 'memory') return frame.blob;
  if (store.kind === 'private') {
    if (packOwner.has(frame.pack)) return askWorker('picture', frame);
    return (await packFile(frame)).slice(frame.offset, frame.offset + frame.size, kTypes[frame.options.format]);
  }
  const parts = frame.outName.split('/');
  let dir = store.folder;
  for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part);
  return (await dir.getFileHandle(parts[parts.length - 1])).getFile();
}

// The grid draws only the rows on screen and a quarter of a screen either side
// of them; the frames themselves are data, so ten thousand of them cost no more
// than the few dozen cells drawn. Previews are small pictures the workers
// make from the stored ones, asked for only for frames drawn, and a few
// hundred are kept for scrolling back.
const kCellMin = 160; // px: the narrowest cell
const kGap = 12; // px between cells
const kTextHeight = 72; // px under the preview: the name, the reason and Download
const kOverscan = 0.25; // of a screen's height, drawn above and below it
const kThumbsKept = 300;
const kThumbsAsked = 6; // previews asked for at once, so scrolling fast asks for few
const grid = { shown: [], dirty: true, cells: new Map(), pending: 0, asking: 0 };
const thumbs = new Map(); // frame id -> ImageBitmap, the least recently drawn first

const inGrid = (frame) => frame.state !== 'failed' && frame.state !== 'cancelled';

function gridSoon() {
  if (grid.pending === 0) grid.pending = requestAnimationFrame(renderGrid);
}

function cellFor(frame) {
  const item = document.createElement('li');
  item.dataset.frame = frame.name;
  item.dataset.id = String(frame.id);
  const open = document.createElement('button');
  open.type = 'button';
  open.className = 'thumb open';
  open.setAttribute('aria-label', `Show ${frame.outName}`);
  const canvas = document.createElement('canvas');
  canvas.width = 160;
  canvas.height = 120;
  open.append(canvas);
  open.addEventListener('click', () => view(frame));
  const title = document.createElement('span');
  title.className = 'name';
  title.textContent = frame.name;
  title.title = frame.name;
  const reason = document.createElement('span');
  reason.className = 'reason';
  const save = document.createElement('button');
  save.type = 'button';
  save.className = 'save link';
  save.textContent = 'Download';
  save.setAttribute('aria-label', `Download ${frame.outName}`);
  save.addEventListener('click', () => saveOne(frame));
  item.append(open, title, reason, save);
  return item;
}

function keepThumb(id, bitmap) {
  const before = thumbs.get(id);
  if (before !== bitmap) before?.close();
  thumbs.delete(id);
  thumbs.set(id, bitmap);
  for (const [oldest, kept] of thumbs) {
    if (thumbs.size <= kThumbsKept) break;
    kept.close();
    thumbs.delete(oldest);
  }
}

function drawThumb(cell, frame) {
  const bitmap = thumbs.get(frame.id);
  if (bitmap) {
    keepThumb(frame.id, bitmap);
    const canvas = cell.querySelector('canvas');
    canvas.getContext('2d').drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    cell.dataset.preview = 'drawn';
    return;
  }
  // A DNG master has no picture the browser draws.
  if (frame.thumb || frame.options.format === 'dng' || grid.asking >= kThumbsAsked) return;
  grid.asking += 1;
  frame.thumb = askWorker('thumb', frame).then((made) => {
    if (frames[frame.id] !== frame) return made.close();
    keepThumb(frame.id, made);
    frame.thumb = null;
    return undefined;
  }, () => {}).finally(() => {
    grid.asking -= 1;
    gridSoon();
  });
}

function showCell(cell, frame, onScreen) {
  const note = frame.note || (frame.state === 'skipped' ? 'already developed' : '');
  if (cell.dataset.state !== frame.state || cell.note !== note) {
    cell.dataset.state = frame.state;
    cell.note = note;
    const done = frame.state === 'done';
    cell.querySelector('.open').disabled = !done;
    cell.querySelector('.save').disabled = !done;
    cell.querySelector('.reason').textContent = note;
  }
  if (frame.state === 'done' && cell.dataset.preview !== 'drawn' && (onScreen || thumbs.has(frame.id))) {
    drawThumb(cell, frame);
  }
}

function renderGrid() {
  cancelAnimationFrame(grid.pending);
  grid.pending = 0;
  const list = $('grid');
  if (grid.dirty) {
    grid.shown = frames.filter(inGrid);
    grid.dirty = false;
  }
  const { shown, cells } = grid;
  const width = list.clientWidth || kCellMin;
  const columns = Math.max(1, Math.floor((width + kGap) / (kCellMin + kGap)));
  const cellWidth = (width - kGap * (columns - 1)) / columns;
  const rowHeight = Math.round(cellWidth * 0.75) + kTextHeight + kGap;
  const rows = Math.ceil(shown.length / columns);
  list.style.height = `${Math.max(0, rows * rowHeight - kGap)}px`;
  const top = list.getBoundingClientRect().top;
  const screen = window.innerHeight || 800;
  const first = Math.max(0, Math.floor((-top - kOverscan * screen) / rowHeight)) * columns;
  const end = Math.min(shown.length, (Math.floor(((1 + kOverscan) * screen - top) / rowHeight) + 1) * columns);
  // Previews are asked for the rows on the screen itself.
  const seenFirst = Math.max(0, Math.floor(-top / rowHeight)) * columns;
  const seenEnd = (Math.floor((screen - top) / rowHeight) + 1) * columns;
  const drawn = new Set();
  let before = null; // the cell drawn last, so cells stay in the list in their frames' order
  for (let i = first; i < end; ++i) {
    const frame = shown[i];
    let cell = cells.get(frame.id);
    if (!cell) {
      cell = cellFor(frame);
      cells.set(frame.id, cell);
      if (before) before.after(cell);
      else list.prepend(cell);
    }
    before = cell;
    drawn.add(frame.id);
    const place = `translate(${Math.round((i % columns) * (cellWidth + kGap))}px, ${Math.floor(i / columns) * rowHeight}px)`;
    if (cell.style.transform !== place || cell.style.width !== `${cellWidth}px`) {
      cell.style.transform = place;
      cell.style.width = `${cellWidth}px`;
      cell.style.height = `${rowHeight - kGap}px`;
    }
    cell.setAttribute('aria-posinset', String(i + 1));
    cell.setAttribute('aria-setsize', String(shown.length));
    showCell(cell, frame, i >= seenFirst && i < seenEnd);
  }
  for (const [id, cell] of cells) {
    if (!drawn.has(id)) {
      cell.remove();
      cells.delete(id);
    }
  }
}

addEventListener('scroll', gridSoon, { passive: true });
addEventListener('resize', gridSoon);

async function view(frame) {
  const picture = $('viewer-picture');
  if (picture.src) URL.revokeObjectURL(picture.src);
  $('viewer-title').textContent = frame.outName;
  picture.alt = frame.outName;
  picture.src = URL.createObjectURL(await pictureFile(frame));
  $('viewer').showModal();
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

async function saveOne(frame) {
  try {
    download(await pictureFile(frame), frame.outName.slice(frame.outName.lastIndexOf('/') + 1));
  } catch (error) {
    frame.note = `cannot read the stored picture: ${error.message}`;
    gridSoon();
  }
}

function onOutcomes(entry, outcomes, closed) {
  entry.load -= outcomes.length;
  for (const name of closed) packOwner.delete(name);
  for (const { id, reason, needsType, skipped, pack, offset, size, crc, blob, modified } of outcomes) {
    const frame = frames[id];
    if (!frame || frame.state !== 'working') continue;
    frame.modified = modified;
    if (reason) {
      frame.needsType = Boolean(needsType);
      taken.delete(frame.outName);
      settle(frame, 'failed', reason);
    } else if (skipped) {
      settle(frame, 'skipped');
    } else {
      Object.assign(frame, { pack, offset, size, crc, blob });
      if (pack !== undefined && !closed.includes(pack)) packOwner.set(pack, entry);
      settle(frame, 'done');
    }
  }
  dispatch();
  retireIfIdle(entry);
}

// Out of frames, a worker is let go, and its module's memory with it; one
// stays for the previews. So the memory after a run, while the ZIP is made
// and saved, is not that of a worker per core.
function retireIfIdle(entry) {
  if (queue.length > 0 || entry.load > 0 || entry.requests.size > 0 || pool.length <= 1) return;
  const at = pool.indexOf(entry);
  if (at < 0) return;
  pool.splice(at, 1);
  stopWorker(entry);
}

function onMessage(entry, data) {
  if (data.type === 'outcomes') return onOutcomes(entry, data.outcomes, data.closed);
  const request = entry.requests.get(data.request);
  entry.requests.delete(data.request);
  if (data.reason) request?.reject(new Error(data.reason));
  else request?.resolve(data.blob ?? data.bitmap);
  retireIfIdle(entry);
  return undefined;
}

// A worker stopped: its packs are closed with it, and what it was asked for will not come.
function stopWorker(entry) {
  entry.worker.terminate();
  for (const [name, owner] of packOwner) if (owner === entry) packOwner.delete(name);
  for (const { reject } of entry.requests.values()) reject(new Error('the worker stopped'));
  entry.requests.clear();
}

// The module compiled once for every worker: sharing its code saves each
// worker its own copy (about 35 MB over 15 workers). Where it cannot be
// compiled here, each worker compiles its own.
function compiledModule() {
  compiled ??= (async () => {
    const text = atob(kWasmBase64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return WebAssembly.compile(bytes);
  })().catch(() => null);
  return compiled;
}

function startWorker() {
  // From a blob: URL, the one way a page opened from a local file may start a worker.
  workerUrl ??= URL.createObjectURL(new Blob([kWorkerSource], { type: 'text/javascript' }));
  workerSerial += 1;
  const entry = { worker: new Worker(workerUrl), load: 0, serial: workerSerial, requests: new Map() };
  compiledModule().then((module) => entry.worker.postMessage({ type: 'module', module }));
  entry.worker.postMessage(storeMessage(entry));
  entry.worker.onmessage = ({ data }) => onMessage(entry, data);
  // A worker that fails outside a frame's own failure (its script, or memory
  // running out in the module) fails the frames it had and is replaced.
  entry.worker.onerror = (event) => {
    event.preventDefault();
    stopWorker(entry);
    const at = pool.indexOf(entry);
    if (at < 0) return;
    pool[at] = startWorker();
    for (const frame of frames) {
      if (frame.worker === entry && frame.state === 'working') {
        taken.delete(frame.outName);
        settle(frame, 'failed', `cannot develop: ${event.message || 'the worker stopped'}`);
      }
    }
    dispatch();
  };
  return entry;
}

function storeMessage(entry) {
  return { type: 'store', kind: store.kind, run: store.run, set: String(store.set), folder: store.folder,
    worker: entry.serial };
}

// A worker per core: started as frames come, or when a folder is dropped or
// picked, so that they load the module while it is listed.
function fillPool() {
  while (pool.length < Math.min(kMaxWorkers, Math.max(1, navigator.hardwareConcurrency || 2))) pool.push(startWorker());
}

// Hands queued frames to the workers, several in a message; near the end of
// the queue in smaller shares, so the workers finish together.
function dispatch() {
  if (queue.length === 0) return;
  fillPool();
  const share = Math.max(2, Math.min(kInFlight, Math.ceil(queue.length / pool.length)));
  for (const entry of pool) {
    const room = Math.min(share - entry.load, queue.length);
    if (room <= 0) continue;
    const given = queue.splice(0, room).map((frame) => {
      frame.state = 'working';
      frame.worker = entry;
      const { whiteBalance, half, format } = frame.options;
      return { id: frame.id, path: frame.outName, file: frame.file, as: frame.as, whiteBalance, half, format };
    });
    entry.load += given.length;
    entry.worker.postMessage({ type: 'frames', frames: given });
  }
}

const clash = (other, frame) => `${other.name} and ${frame.name} would both be written to ${frame.outName}`;

// Queues a frame for the workers, who tell its job by its size (asking a
// picked file's size is a round trip to the browser, 0.2 ms a frame on the
// page's thread), or fails it; a frame whose picture is already there or on
// its way, from the same frame, is skipped. A frame a worker has had knows its
// size, and is told its job here at once.
function enqueue(frame, as, sized = false) {
  frame.as = as;
  frame.needsType = false;
  if (frame.unreadable) return settle(frame, 'failed', `cannot read: ${frame.unreadable}`);
  if (sized) {
    const { reason, needsType } = jobFor(frame.file.size, as);
    frame.needsType = Boolean(needsType);
    if (reason) return settle(frame, 'failed', reason);
  }
  const other = taken.get(frame.outName);
  if (other !== undefined) {
    if (other.name === frame.name) return settle(frame, 'skipped');
    if (other.state === 'done') return settle(frame, 'failed', clash(other, frame));
    if (!held.has(frame.outName)) held.set(frame.outName, []);
    held.get(frame.outName).push(frame);
    frame.state = 'queued';
    return undefined;
  }
  taken.set(frame.outName, frame);
  frame.state = 'queued';
  queue.push(frame);
  return undefined;
}

// The frames waiting for a picture name, once its holder is done (they fail)
// or has failed (the first takes the name).
function releaseHeld(holder) {
  const waiting = held.get(holder.outName);
  if (!waiting || waiting.includes(holder)) return;
  held.delete(holder.outName);
  for (const frame of waiting) {
    if (holder.state === 'done') settle(frame, 'failed', clash(holder, frame));
    else enqueue(frame, frame.as);
  }
}

function startRun() {
  if (working() === 0) {
    runStart = performance.now();
    runSettled = 0;
  }
}

// Handing a picked file to a worker asks the browser its size first, a round
// trip that takes 0.1 ms while it is idle and near 1 ms while the workers
// keep it busy: 1.7 s of the page's thread for 2000 frames. The sizes are
// asked ahead instead, in slices of a few milliseconds while the workers
// start, so that handing the frames over later costs nothing.
const kWarmSlice = 8; // ms
let warming = [];
let warmTimer = 0;

function warmSizes() {
  warmTimer = 0;
  const until = performance.now() + kWarmSlice;
  let at = 0;
  while (at < warming.length && performance.now() < until) {
    for (const end = Math.min(warming.length, at + 32); at < end; ++at) {
      if (warming[at].state === 'queued') void warming[at].file.size;
    }
  }
  warming = warming.slice(at);
  if (warming.length > 0) warmTimer = setTimeout(warmSizes, 0);
}

// Adds frames, each {name, file}: the name is the path within a dropped or
// picked folder. A folder read through its handle comes in several parts,
// all with the options of the moment it was picked.
function addFrames(found, opts = options()) {
  startRun();
  for (const { name, file, unreadable } of found) {
    const frame = { id: frames.length, set: store.set, name, file, unreadable, options: opts, state: 'queued',
      outName: pictureName(name, opts.format) };
    frames.push(frame);
    enqueue(frame, opts.as);
  }
  grid.dirty = true;
  dispatch();
  warming = warming.concat(queue);
  if (warmTimer === 0) warmTimer = setTimeout(warmSizes, 0);
  showProgress();
}

// A Frame type chosen after the fact: the frames that waited for one develop with it.
function typeChosen() {
  const as = $('as').value;
  const waiting = frames.filter((f) => f.state === 'failed' && f.needsType);
  if (waiting.length === 0) return;
  startRun();
  for (const frame of waiting) {
    counts.failed -= 1;
    frame.failure.remove();
    frame.failure = null;
    frame.state = 'queued';
    enqueue(frame, as, true);
  }
  if (!$('failures').children.length) $('failures-heading').hidden = true;
  grid.dirty = true;
  showProgress();
  dispatch();
}

function cancel() {
  listings += 1;
  queue = [];
  held.clear();
  for (const entry of pool) stopWorker(entry);
  pool = [];
  for (const frame of frames) {
    if (frame.state === 'working' || frame.state === 'queued') {
      taken.delete(frame.outName);
      settle(frame, 'cancelled');
    }
  }
  showProgress();
}

// Lets every picture go, and the storage they took.
async function clear() {
  listings += 1;
  for (const bitmap of thumbs.values()) bitmap.close();
  thumbs.clear();
  grid.cells.clear();
  grid.dirty = true;
  const set = String(store.set);
  frames.length = 0;
  taken.clear();
  held.clear();
  counts = { done: 0, skipped: 0, failed: 0, cancelled: 0 };
  runSettled = 0;
  store.set += 1;
  packFiles = new Map();
  for (const entry of pool) entry.worker.postMessage(storeMessage(entry));
  $('grid').replaceChildren();
  $('failures').replaceChildren();
  $('failures-heading').hidden = true;
  $('zip-status').textContent = '';
  showProgress();
  if (store.kind === 'private') {
    const run = await (await navigator.storage.getDirectory()).getDirectoryHandle(store.run).catch(() => null);
    await run?.removeEntry(set, { recursive: true }).catch(() => {});
    showStorage();
  }
}

// The ZIP's parts: headers made here, the pictures as the stored files
// themselves, each entry with its frame's modification time.
async function zipOfPictures() {
  const zip = new ZipWriter();
  for (const frame of frames) {
    if (frame.state === 'done') zip.add(frame.outName, await pictureFile(frame), frame.crc, frame.modified);
  }
  return zip;
}

const megabytes = (bytes) => `${(bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0)} MB`;

async function downloadAll() {
  $('zip-status').textContent = 'Making the ZIP…';
  try {
    const blob = (await zipOfPictures()).finish();
    download(blob, 'zuvaimg-pictures.zip');
    $('zip-status').textContent = `zuvaimg-pictures.zip (${counts.done} pictures, ${megabytes(blob.size)}) handed to the browser's downloads; its downloads list says when it is saved.`;
  } catch (error) {
    $('zip-status').textContent = `The ZIP could not be made: ${error.message || error}. The pictures are kept; try again.`;
  }
}

// The ZIP streamed into a file the user picks, part by part.
async function saveZip() {
  let handle;
  try {
    handle = await showSaveFilePicker({ suggestedName: 'zuvaimg-pictures.zip',
      types: [{ description: 'ZIP archive', accept: { 'application/zip': ['.zip'] } }] });
  } catch {
    return; // the user closed the picker
  }
  $('zip-status').textContent = 'Writing the ZIP…';
  try {
    const parts = (await zipOfPictures()).finishParts();
    const writable = await handle.createWritable();
    try {
      for (const part of parts) await writable.write(part);
      await writable.close();
    } catch (error) {
      await writable.abort().catch(() => {});
      throw error;
    }
    $('zip-status').textContent = `${handle.name} saved: ${counts.done} pictures.`;
  } catch (error) {
    $('zip-status').textContent = `${handle.name} could not be written: ${error.message || error}. The pictures are kept; try again.`;
  }
}

async function pickFolder() {
  try {
    store.folder = await showDirectoryPicker({ id: 'zuvaimg-pictures', mode: 'readwrite' });
  } catch {
    return;
  }
  store.kind = 'folder';
  store.folderName = store.folder.name;
  for (const entry of pool) entry.worker.postMessage(storeMessage(entry));
  showStorage();
  showProgress();
}

async function showStorage() {
  const note = $('storage');
  if (store.kind === 'folder') {
    note.textContent = `Pictures are written into the folder “${store.folderName}” as they are developed, in the frames' folders; pictures already there are left as they are. Browsers cannot set a file's time: these files carry the time they were written, while each PNG and DNG holds its frame's time inside (and the ZIP keeps it).`;
  } else if (store.kind === 'private') {
    const { usage, quota } = await navigator.storage.estimate().catch(() => ({}));
    note.textContent = "Pictures are kept in this browser's storage for the page, not in its memory, until Clear" +
      (quota ? ` (${megabytes(usage)} used of ${megabytes(quota)} it allows).` : '.');
  } else {
    note.textContent = "This browser gives the page no storage of its own here (a page opened as a local file has none), so pictures are kept in its memory: a few hundred fit, and a frame whose picture does not fit fails with that reason." +
      (typeof showDirectoryPicker === 'function' ? ' For a whole dump, choose Save into a folder… first.' : ' For a whole dump, open the page from a web server.');
  }
}

// The private storage, where the browser gives it, and the space of earlier
// visits' pictures given back (a run still open in another tab holds its lock).
async function openStorage() {
  try {
    const root = await navigator.storage.getDirectory();
    if (navigator.locks) {
      // Held for as long as the page lives.
      await new Promise((locked) => {
        navigator.locks.request(store.run, () => {
          locked();
          return new Promise(() => {});
        });
      });
      const live = new Set((await navigator.locks.query()).held.map((l) => l.name));
      for await (const name of root.keys()) {
        if (name.startsWith('run-') && !live.has(name)) await root.removeEntry(name, { recursive: true }).catch(() => {});
      }
    }
    if (store.kind === 'memory') store.kind = 'private';
  } catch {
    // no private storage: pictures stay in memory
  }
  if (typeof showDirectoryPicker !== 'function') $('save-folder').hidden = true;
  if (typeof showSaveFilePicker !== 'function') $('save-zip').hidden = true;
  showStorage();
}

// A folder's frames as zuvaimg-batch takes them: no hidden names, no pictures
// left by an earlier run, in name order; sub-folders are followed.
function isFrameName(name) {
  return !name.startsWith('.') && !/\.(bmp|png|dng)$/i.test(name);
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
    const file = await new Promise((resolve, reject) => {
      entry.file(resolve, reject);
    });
    out.push({ name: path, file });
    return;
  }
  const entries = (await readAll(entry.createReader())).filter((e) => isFrameName(e.name));
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const child of entries) await walk(child, `${path}/${child.name}`, out);
}

// A folder read through its handle (a drop, or the folder picker where the
// browser has one): listed here a folder at a time in name order, each
// frame's File asked of the browser a share at a time while the next shares
// are on their way, and the frames handed to the workers as they come. So
// developing starts while the listing goes on, where the file input makes
// the browser build every File before the page hears of any.
// Cancel and Clear stop the listings under way: the frames not yet listed are never added.
const kFilesAsked = 256; // Files asked of the browser and not yet come
const kFilesAdded = 64; // frames added at a time

function handleReader() {
  const opts = options();
  const serial = listings;
  const asked = []; // promises of {name, file}, in the frames' order
  let ready = storageReady;
  // Adds the frames whose Files have come, in order; with `all`, every one.
  const flush = async (all) => {
    while (asked.length > (all ? 0 : kFilesAsked - kFilesAdded)) {
      const found = await Promise.all(asked.splice(0, kFilesAdded));
      await ready;
      ready = null;
      if (serial !== listings) throw new Stopped();
      addFrames(found, opts);
    }
  };
  const unreadable = (name) => (error) => ({ name, file: new Blob([]), unreadable: error.message || String(error) });
  const walkHandle = async (handle, path) => {
    if (handle.kind === 'file') {
      asked.push(handle.getFile().then((file) => ({ name: path, file }), unreadable(path)));
      if (asked.length >= kFilesAsked) await flush(false);
      return;
    }
    const children = [];
    for await (const child of handle.values()) if (isFrameName(child.name)) children.push(child);
    children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const child of children) await walkHandle(child, `${path}/${child.name}`);
  };
  const read = async (handle, name = handle.name) => {
    try {
      await walkHandle(handle, name);
    } catch (error) {
      if (error instanceof Stopped) throw error;
      asked.push(Promise.resolve(unreadable(name)(error)));
    }
  };
  return { read, done: () => flush(true) };
}

class Stopped extends Error {}

async function readHandles(handles) {
  const reader = handleReader();
  listingsUnderWay += 1;
  showProgress(); // Cancel, from the first moment of the listing
  try {
    await storageReady;
    fillPool();
    for (const { handle, entry } of handles) {
      const got = await handle.catch(() => null);
      if (got) await reader.read(got);
      else if (entry) await droppedEntries([entry]);
    }
    await reader.done();
  } catch (error) {
    if (!(error instanceof Stopped)) throw error;
  } finally {
    listingsUnderWay -= 1;
    // The workers started for frames that did not come are let go.
    for (const entry of [...pool]) retireIfIdle(entry);
    showProgress();
  }
}

async function droppedEntries(entries) {
  const found = [];
  for (const entry of entries) {
    try {
      await walk(entry, entry.name, found);
    } catch (error) {
      found.push({ name: entry.name, file: new Blob([]), unreadable: error.message || String(error) });
    }
  }
  await storageReady;
  addFrames(found);
}

function dropped(items) {
  // Handles and entries are taken while the event lasts; reading them may come later.
  if (typeof DataTransferItem !== 'undefined' && 'getAsFileSystemHandle' in DataTransferItem.prototype) {
    const dragged = [...items].filter((item) => item.kind === 'file').map((item) => {
      const entry = item.webkitGetAsEntry?.();
      try {
        return { entry, handle: Promise.resolve(item.getAsFileSystemHandle()) };
      } catch {
        return { entry, handle: Promise.resolve(null) };
      }
    });
    drop.dataset.read = 'handles';
    return readHandles(dragged);
  }
  drop.dataset.read = 'entries';
  return droppedEntries([...items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean));
}

// "Choose a folder…" through the browser's folder picker where there is one:
// the folder is read through its handle, as a dropped one is.
// Where the picker fails for another reason than being closed, the file
// input takes over from the next click.
let folderPicker = typeof showDirectoryPicker === 'function';

async function chooseFolder(event) {
  if (!folderPicker) return;
  event.preventDefault();
  let handle;
  try {
    handle = await showDirectoryPicker({ id: 'zuvaimg-frames', mode: 'read' });
  } catch (error) {
    if (error?.name === 'AbortError') return;
    folderPicker = false;
    $('pick-status').textContent = `The folder picker could not be opened (${error.message || error}); choose the folder again.`;
    return;
  }
  $('pick-status').textContent = '';
  drop.dataset.read = 'handles';
  await readHandles([{ handle: Promise.resolve(handle) }]);
}

async function picked(input, inFolder) {
  let found = [...input.files].map((file) => ({ name: (inFolder && file.webkitRelativePath) || file.name, file }));
  if (inFolder) {
    found = found.filter(({ name }) => name.split('/').every(isFrameName));
    found.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  }
  input.value = '';
  await storageReady;
  addFrames(found);
}

$('frames').addEventListener('change', () => picked($('frames'), false));
$('folder').addEventListener('change', () => picked($('folder'), true));
$('folder').addEventListener('click', chooseFolder);
$('as').addEventListener('change', typeChosen);
$('white-balance').addEventListener('change', options);
$('cancel').addEventListener('click', cancel);
$('clear').addEventListener('click', clear);
$('download-all').addEventListener('click', downloadAll);
$('save-zip').addEventListener('click', saveZip);
$('save-folder').addEventListener('click', pickFolder);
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
// Frames wait for the storage to be opened, so every picture of a set goes to one place.
const storageReady = openStorage();
