// Types of the zuvaimg module: raw camera frames developed into pictures by the
// library compiled to WebAssembly.

/** A developed picture: top row first, three bytes per pixel in R, G, B order, rows packed. */
export interface Picture {
  width: number;
  height: number;
  /** 3 * width * height bytes. */
  rgb: Uint8Array;
  /** The resolution the BMP header records (0: none given). */
  pixelsPerMetre: number;
}

/** The names of the library's failures, as `error.code`. */
export type ErrorCode = 'refused_size' | 'short_input' | 'bad_argument' | 'no_colour_library' | 'out_of_memory';

/** What every call throws on failure: the message is the library's words. */
export interface ZuvaimgError extends Error {
  code: ErrorCode;
}

export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

export interface Zuvaimg {
  /**
   * Develops a Bayer mosaic of width x height bytes (even sides from 2 to 2728);
   * bytes past the frame are ignored, the caller's bytes never changed.
   * onProgress(step, total) is called after each step; what it throws leaves the call.
   */
  developVga(bytes: Bytes, width: number, height: number,
             onProgress?: (step: number, total: number) => void): Picture;
  /**
   * Develops a colour-library frame (its first 125952 bytes) into a 640x480
   * picture, or 320x240 with halfSize. whiteBalance lies within -32768 to 32767.
   */
  developLibraryFrame(bytes: Bytes, whiteBalance: number, halfSize: boolean): Picture;
  /** The bytes of the BMP file the zuvaimg command writes for the picture. */
  encodeBmp(picture: Picture): Uint8Array;
  /**
   * The DNG master of a VGA frame: the mosaic's codes as a raw image, with
   * developVga's picture of it inside; the same bytes as zuvaimg-batch's.
   */
  encodePng(picture: Picture, options?: { modified?: Date | number }): Uint8Array;
  encodeDng(bytes: Bytes, picture: Picture, options?: { originalName?: string; modified?: Date | number }): Uint8Array;
  /** The CRC-32 of ZIP and PNG of the bytes, continued from crc (0 to start). */
  crc32(bytes: Bytes, crc?: number): number;
  /** The library's version, "MAJOR.MINOR.PATCH". */
  version(): string;
}

/**
 * Resolves to the API; later calls share the one instance. Nothing is fetched.
 * options.compiled, from compile() in this or another worker, is instantiated
 * instead of compiling the WebAssembly again.
 */
export function load(options?: { compiled?: WebAssembly.Module }): Promise<Zuvaimg>;

/** The module's WebAssembly compiled, to post to workers for load({ compiled }). */
export function compile(): Promise<WebAssembly.Module>;

declare const zuvaimg: { load: typeof load; compile: typeof compile };
export default zuvaimg;
