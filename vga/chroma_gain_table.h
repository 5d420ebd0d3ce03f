// The chroma gain's estimate (chroma_gain_law().estimate) for every block luma
// 1..65535 in one 512 KiB table of constants; entry 0 is unused (a block of
// luma 0 keeps its differences ungained).
#pragma once

#include <array>

#include "vga/power_tables.h"

const std::array<double, 65536>& chroma_gain_table();
