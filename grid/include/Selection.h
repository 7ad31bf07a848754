#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace numbrel {

// The selection as last parsed by Start: one entry per comma, in the order typed.
using SelectionNumbers = std::vector<std::int32_t>;

// One listed combination: six entries of the selection in the order typed.
using CombinationRow = std::array<std::int32_t, 6>;

} // namespace numbrel
