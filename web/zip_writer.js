// A ZIP archive of stored (uncompressed) files, built as a list of parts: each
// file's Blob is referenced, never copied (a disk-backed File stays on disk), so an archive of thousands of
// pictures costs only its headers beyond the pictures themselves. ZIP64 records
// are added once offsets or the count outgrow the classic fields. Each entry
// keeps its own time: DOS fields in local time, and the UTC seconds in an
// extended timestamp field, which unpackers restore exactly.

const kUtf8Flag = 0x0800;
const kVersion = 20;
const kVersionZip64 = 45;
const kMax32 = 0xffffffff;
const kMax16 = 0xffff;
const kExtendedTime = 0x5455;
const kExtendedTimeBytes = 9; // id, size, flags (1: the modification time), seconds

const encoder = new TextEncoder();

// A name safe to unpack: forward slashes, no empty, "." or ".." segment, no drive or root.
export function safeEntryName(name) {
  const parts = String(name).replace(/\\/g, '/').split('/');
  const kept = parts.filter((p) => p !== '' && p !== '.' && p !== '..').map((p) => p.replace(/:/g, '_'));
  return kept.length ? kept.join('/') : 'picture';
}

// DOS time and date of a Date, as ZIP records them.
function dosTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((Math.min(Math.max(date.getFullYear(), 1980), 2107) - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return [time, day];
}

// The extended timestamp field of a time (milliseconds since 1970 UTC), or
// nothing where its signed 32-bit seconds cannot hold it.
function extendedTime(ms) {
  const seconds = Math.floor(ms / 1000);
  if (!(seconds >= -0x80000000 && seconds <= 0x7fffffff)) return new Uint8Array(0);
  const field = new Uint8Array(kExtendedTimeBytes);
  const f = new DataView(field.buffer);
  f.setUint16(0, kExtendedTime, true);
  f.setUint16(2, 5, true);
  f.setUint8(4, 1);
  f.setInt32(5, seconds, true);
  return field;
}

export class ZipWriter {
  // `date`: the time of entries added without one of their own.
  constructor(date = new Date()) {
    this.parts = [];
    this.central = [];
    this.offset = 0;
    this.count = 0;
    this.date = date;
  }

  // Adds a file: its name, its bytes as a Blob, their CRC-32 and, if given,
  // its modification time (a Date or milliseconds since 1970 UTC).
  add(name, blob, crc, modified = this.date) {
    const nameBytes = encoder.encode(safeEntryName(name));
    const size = blob.size;
    if (size >= kMax32) throw new Error(`${name}: too large for a stored entry`);
    const when = new Date(modified);
    const [time, day] = dosTime(when);
    const stamp = extendedTime(when.getTime());
    const local = new Uint8Array(30 + nameBytes.length + stamp.length);
    const l = new DataView(local.buffer);
    l.setUint32(0, 0x04034b50, true);
    l.setUint16(4, kVersion, true);
    l.setUint16(6, kUtf8Flag, true);
    l.setUint16(8, 0, true); // stored
    l.setUint16(10, time, true);
    l.setUint16(12, day, true);
    l.setUint32(14, crc, true);
    l.setUint32(18, size, true);
    l.setUint32(22, size, true);
    l.setUint16(26, nameBytes.length, true);
    l.setUint16(28, stamp.length, true);
    local.set(nameBytes, 30);
    local.set(stamp, 30 + nameBytes.length);
    this.parts.push(local, blob);

    // An offset past 4 GiB goes in a ZIP64 extra field of the central record.
    const far = this.offset >= kMax32;
    const extra = (far ? 12 : 0) + stamp.length;
    const entry = new Uint8Array(46 + nameBytes.length + extra);
    const c = new DataView(entry.buffer);
    c.setUint32(0, 0x02014b50, true);
    c.setUint16(4, far ? kVersionZip64 : kVersion, true);
    c.setUint16(6, far ? kVersionZip64 : kVersion, true);
    c.setUint16(8, kUtf8Flag, true);
    c.setUint16(10, 0, true);
    c.setUint16(12, time, true);
    c.setUint16(14, day, true);
    c.setUint32(16, crc, true);
    c.setUint32(20, size, true);
    c.setUint32(24, size, true);
    c.setUint16(28, nameBytes.length, true);
    c.setUint16(30, extra, true);
    c.setUint16(32, 0, true); // comment
    c.setUint16(34, 0, true); // disk
    c.setUint16(36, 0, true); // internal attributes
    c.setUint32(38, 0, true); // external attributes
    c.setUint32(42, far ? kMax32 : this.offset, true);
    entry.set(nameBytes, 46);
    if (far) {
      c.setUint16(46 + nameBytes.length, 0x0001, true);
      c.setUint16(48 + nameBytes.length, 8, true);
      c.setBigUint64(50 + nameBytes.length, BigInt(this.offset), true);
    }
    entry.set(stamp, 46 + nameBytes.length + (far ? 12 : 0));
    this.central.push(entry);
    this.offset += local.length + size;
    this.count += 1;
  }

  // The whole archive as a Blob of its parts; the writer is spent.
  finish() {
    return new Blob(this.finishParts(), { type: 'application/zip' });
  }

  // The whole archive as its parts in order (byte arrays and the files' Blobs); the writer is spent.
  finishParts() {
    const centralStart = this.offset;
    const centralSize = this.central.reduce((n, e) => n + e.length, 0);
    const tail = [];
    const zip64 = this.count >= kMax16 || centralStart >= kMax32 || centralSize >= kMax32;
    if (zip64) {
      const record = new Uint8Array(56 + 20);
      const z = new DataView(record.buffer);
      z.setUint32(0, 0x06064b50, true);
      z.setBigUint64(4, 44n, true);
      z.setUint16(12, kVersionZip64, true);
      z.setUint16(14, kVersionZip64, true);
      z.setUint32(16, 0, true);
      z.setUint32(20, 0, true);
      z.setBigUint64(24, BigInt(this.count), true);
      z.setBigUint64(32, BigInt(this.count), true);
      z.setBigUint64(40, BigInt(centralSize), true);
      z.setBigUint64(48, BigInt(centralStart), true);
      // The locator of the record above.
      z.setUint32(56, 0x07064b50, true);
      z.setUint32(60, 0, true);
      z.setBigUint64(64, BigInt(centralStart + centralSize), true);
      z.setUint32(72, 1, true);
      tail.push(record);
    }
    const end = new Uint8Array(22);
    const e = new DataView(end.buffer);
    e.setUint32(0, 0x06054b50, true);
    e.setUint16(8, Math.min(this.count, kMax16), true);
    e.setUint16(10, Math.min(this.count, kMax16), true);
    e.setUint32(12, Math.min(centralSize, kMax32), true);
    e.setUint32(16, Math.min(centralStart, kMax32), true);
    tail.push(end);
    const parts = [...this.parts, ...this.central, ...tail];
    this.parts = [];
    this.central = [];
    return parts;
  }
}
