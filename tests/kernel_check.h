// Shared by the kernel checkers: the frame sizes every optimised kernel is held
// to against its scalar twin, and seeded buffers, so a failure replays exactly.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/cpu_features.h"

namespace kernel_check {

// Even sides from the smallest to the largest accepted, odd multiples of 8,
// partial 8x8 blocks and vector widths plus and minus a lane.
inline const std::vector<std::pair<int, int>>& frame_sizes() {
    static const std::vector<std::pair<int, int>> sizes = {
        {2, 2},     {4, 2},     {2, 6},     {8, 8},     {10, 6},   {14, 18},  {16, 16},   {18, 2},    {24, 40},
        {30, 34},   {32, 32},   {34, 10},   {40, 24},   {62, 66},  {66, 62},  {72, 56},   {88, 120},  {126, 130},
        {320, 240}, {322, 242}, {640, 480}, {646, 486}, {2728, 8}, {8, 2728}, {2728, 34}, {1000, 50},
    };
    return sizes;
}

// n values drawn uniformly from [lo, hi] by a generator seeded with `seed`.
template <typename T>
std::vector<T> seeded(std::size_t n, std::uint32_t seed, T lo, T hi) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<std::int64_t> dist(lo, hi);
    std::vector<T> out(n);
    for (auto& v : out) v = static_cast<T>(dist(gen));
    return out;
}

// The kernel tables of every level this machine runs from `from` up, each with
// its level's name, leaving out a level whose `key` (the entries a checker
// looks at) is the one below it: the same kernels need no second run.
template <typename Table, typename Key>
std::vector<std::pair<const char*, Table>> levels(Table (*up_to)(KernelLevel), Key key,
                                                  KernelLevel from = KernelLevel::reference) {
    std::vector<std::pair<const char*, Table>> out;
    for (const KernelLevel level : kernel_levels()) {
        if (level < from) continue;
        const Table table = up_to(level);
        if (!out.empty() && key(out.back().second) == key(table)) continue;
        out.emplace_back(kernel_level_name(level), table);
    }
    return out;
}

}  // namespace kernel_check
