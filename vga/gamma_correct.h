// Gamma correction: a power-law tone curve applied to the luma through a table.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// Runs the fastest way to the table this process has; all give the same bytes.
void vga_gamma_correct(std::span<uint16_t> ycc, int16_t width, int16_t height, int16_t gamma);
// The readable form: every entry from std::pow, the twin the faster ways are held to.
void vga_gamma_correct_reference(std::span<uint16_t> ycc, int16_t width, int16_t height, int16_t gamma);

// The gamma table: entry i = (i / 65535)^(100 / gamma) x 65535, truncated.
void build_gamma_table_reference(std::span<uint16_t, 65536> table, int16_t gamma);
// The same entries, from power estimates where the exponent lies in (0, 1]
// (gamma of 100 and above); other gammas take the reference way.
void build_gamma_table_fast(std::span<uint16_t, 65536> table, int16_t gamma);
// The table of the pipeline's gamma 170, built once per process on first use.
const std::array<uint16_t, 65536>& pipeline_gamma_table();
