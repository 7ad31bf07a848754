#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace numbrel {

// A six-from-forty-nine lottery: a combination is six numbers, and a selection holds at most
// forty-nine, which are also the numbers a quick pick draws from.
inline constexpr int kCombinationSize = 6;
inline constexpr int kMostNumbers = 49;

// The selection as last parsed by Start: one entry per comma, in the order typed.
using SelectionNumbers = std::vector<std::int32_t>;

// One listed combination: six entries of the selection in the order typed.
using CombinationRow = std::array<std::int32_t, kCombinationSize>;

} // namespace numbrel
