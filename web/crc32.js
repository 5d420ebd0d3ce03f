// CRC-32 (the polynomial of ZIP and PNG) over byte arrays in pieces, sixteen
// bytes a step through sixteen tables: a picture's CRC then costs a tenth of
// its developing rather than a third, as a byte at a time did.

const kTables = (() => {
  const t = new Uint32Array(16 * 256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  // Table k: the CRC of a byte followed by k zero bytes.
  for (let k = 1; k < 16; ++k) {
    for (let n = 0; n < 256; ++n) t[k * 256 + n] = (t[(k - 1) * 256 + n] >>> 8) ^ t[t[(k - 1) * 256 + n] & 0xff];
  }
  return t;
})();

// The CRC of `bytes` continued from `crc` (0 to start).
export function crc32(bytes, crc = 0) {
  const t = kTables;
  const b = bytes;
  let c = ~crc >>> 0;
  let i = 0;
  for (const end = b.length - 16; i <= end; i += 16) {
    const a = c ^ (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24));
    c = t[3840 + (a & 0xff)] ^ t[3584 + ((a >>> 8) & 0xff)] ^ t[3328 + ((a >>> 16) & 0xff)] ^ t[3072 + (a >>> 24)] ^
      t[2816 + b[i + 4]] ^ t[2560 + b[i + 5]] ^ t[2304 + b[i + 6]] ^ t[2048 + b[i + 7]] ^
      t[1792 + b[i + 8]] ^ t[1536 + b[i + 9]] ^ t[1280 + b[i + 10]] ^ t[1024 + b[i + 11]] ^
      t[768 + b[i + 12]] ^ t[512 + b[i + 13]] ^ t[256 + b[i + 14]] ^ t[b[i + 15]];
  }
  for (; i < b.length; ++i) c = t[(c ^ b[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}
