// Y/Cb/Cr to the 24-bit rows of a packed DIB whose header is already filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Runs the fastest row kernel this CPU offers; all give the same bytes.
void vga_ycc_to_dib(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi);
// The readable scalar form, the twin every faster kernel is held to.
void vga_ycc_to_dib_reference(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi);
#if ZUVA_HAVE_AVX2_KERNELS
// Only on a CPU with AVX2 (cpu_has_avx2()).
void vga_ycc_to_dib_avx2(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi);
// The AVX2 row: pixels [0, w) of one picture row into w blue, green, red triplets.
void ycc_row_to_bgr_avx2(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, size_t w, uint8_t* out);
#endif
#if ZUVA_HAVE_WASM_SIMD128_KERNELS
// The WebAssembly SIMD128 form and its row, in a module built with -msimd128.
void vga_ycc_to_dib_simd128(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi);
void ycc_row_to_bgr_simd128(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, size_t w, uint8_t* out);
#endif
// One picture row in the readable form.
void ycc_row_to_bgr_reference(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, size_t w, uint8_t* out);
