#pragma once

#include "Selection.h"

#include <array>
#include <cstddef>
#include <utility>

namespace numbrel {

// Hands every choice of six entries of `numberList` to `onRow`, in lexicographic order of
// their positions, as a cascade of six positions. `generating` is set on entry, tested only
// before each pass (the rows sharing their first five positions), and false on return; the
// Stop command clears it from inside `onRow` to end the enumeration after the current pass.
//
// The handler may run nested commands, one of which can be a Start that resizes the list.
// Every read therefore checks the list's current length: once it has become too short for the
// next row, the enumeration ends instead of reading past it.
//
// Before each pass, while `generating` holds, `onPass(n, positions, row)` may take every
// remaining row itself: n is the list's length when the enumeration began, `positions` those
// of the pass's first row, `row` the values its first five columns hold (read from the list
// when their positions last moved). It returns true when it has, and the enumeration ends.
template <class RowHandler, class PassHandler>
void EnumerateCombinations(const SelectionNumbers& numberList, bool& generating,
                           RowHandler&& onRow, PassHandler&& onPass) {
    generating = true;
    const int n = static_cast<int>(numberList.size());
    if (n < 6) {
        generating = false;
        return;
    }
    auto fits = [&numberList](int index) {
        return static_cast<std::size_t>(index) < numberList.size();
    };

    int p[6] = {0, 0, 1, 2, 3, 4}; // p[1] to p[5] are positions 1 to 5
    int start = 5;
    CombinationRow row{};
    for (int k = 1; k <= 5; ++k)
        row[static_cast<std::size_t>(k - 1)] = numberList[static_cast<std::size_t>(p[k])];

    while (generating) {
        if (onPass(n, std::array<int, 6>{p[1], p[2], p[3], p[4], p[5], start},
                   static_cast<const CombinationRow&>(row))) {
            generating = false;
            return;
        }
        for (int index = start; index <= n - 1; ++index) {
            if (!fits(index)) {
                generating = false;
                return;
            }
            row[5] = numberList[static_cast<std::size_t>(index)];
            onRow(static_cast<const CombinationRow&>(row));
        }

        // Cascade step, deepest position first. Position k goes up to n - 7 + k; when it
        // moves, every later position restarts right after it.
        int moved = 0;
        for (int k = 5; k >= 1; --k) {
            if (p[k] < n - 7 + k) {
                ++p[k];
                for (int j = k + 1; j <= 5; ++j)
                    p[j] = p[j - 1] + 1;
                moved = k;
                break;
            }
            // Position k is exhausted: the one before it moves up, if it can.
        }
        if (moved == 0) { // every position is exhausted
            generating = false;
            continue;
        }
        if (!fits(p[5])) {
            generating = false;
            return;
        }
        for (int k = moved; k <= 5; ++k)
            row[static_cast<std::size_t>(k - 1)] = numberList[static_cast<std::size_t>(p[k])];
        start = p[5] + 1;
    }
}

// The enumeration one row at a time throughout.
template <class RowHandler>
void EnumerateCombinations(const SelectionNumbers& numberList, bool& generating,
                           RowHandler&& onRow) {
    EnumerateCombinations(numberList, generating, std::forward<RowHandler>(onRow),
                          [](int, const std::array<int, 6>&, const CombinationRow&) {
                              return false;
                          });
}

} // namespace numbrel
