// Frames' jobs and pictures' names: the job a frame's size tells (as
// zuvaimg-batch tells it), and the name its picture takes, safe to unpack and
// write on any system: no empty, "." or ".." part, no drive, every part within
// the 255 bytes file systems allow. Names are checked for clashes in this form.

import { crc32 } from './crc32.js';

export const kJobBytes = { vga: 307200, 'vga-half': 76800, library: 125952 };
const kJobOfSize = new Map(Object.entries(kJobBytes).map(([job, bytes]) => [bytes, job]));
const kJobLabel = { vga: 'VGA', 'vga-half': 'VGA half', library: 'library' };
const kPartBytes = 255;
const utf8 = new TextEncoder();

// The frame's job, or why it has none; `needsType` when choosing another Frame type may help.
export function jobFor(size, as) {
  if (as === 'auto') {
    const job = kJobOfSize.get(size);
    return job ? { job } : { reason: `unknown frame size ${size} bytes: choose its Frame type above`, needsType: true };
  }
  if (size < kJobBytes[as]) {
    return { reason: `too short: ${size} bytes, a ${kJobLabel[as]} frame has ${kJobBytes[as]}`, needsType: true };
  }
  return { job: as };
}

// The longest head of `text` within `bytes` UTF-8 bytes, cut between code points.
function headWithin(text, bytes) {
  let used = 0;
  let end = 0;
  for (const ch of text) {
    const n = utf8.encode(ch).length;
    if (used + n > bytes) break;
    used += n;
    end += ch.length;
  }
  return text.slice(0, end);
}

// A part within kPartBytes: a longer one keeps its head, a tag of the whole
// part's CRC (so two long parts of one head stay apart) and its extension.
function fitPart(part, extension) {
  if (utf8.encode(part).length <= kPartBytes) return part;
  const tag = `~${crc32(utf8.encode(part)).toString(16).padStart(8, '0')}`;
  const body = extension ? part.slice(0, -extension.length) : part;
  return headWithin(body, kPartBytes - tag.length - utf8.encode(extension).length) + tag + extension;
}

// The picture's name for a frame's path: its extension replaced (a leading
// dot starts no extension), then cleaned as above.
export function pictureName(name, format) {
  const parts = String(name).replace(/\\/g, '/').split('/')
    .filter((p) => p !== '' && p !== '.' && p !== '..')
    .map((p) => p.replace(/:/g, '_'));
  if (parts.length === 0) parts.push('picture');
  const last = parts[parts.length - 1];
  const dot = last.lastIndexOf('.');
  const extension = `.${format}`;
  parts[parts.length - 1] = (dot > 0 ? last.slice(0, dot) : last) + extension;
  return parts.map((p, i) => fitPart(p, i === parts.length - 1 ? extension : '')).join('/');
}
