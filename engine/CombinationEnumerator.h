#pragma once

#include "CombinationRank.h"
#include "Selection.h"

#include <array>
#include <cstddef>
#include <utility>

namespace numbrel {

// Hands every choice of six entries of `numberList` to `onRow`, in lexicographic order of
// their positions, pass by pass in the order of ranks::advance. `generating` is set on entry,
// tested only before each pass (the rows sharing their first five positions), and false on
// return; the Stop command clears it from inside `onRow` to end the enumeration after the
// current pass.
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

    // The positions of the pass's first row; within a pass only the last one moves.
    ranks::Positions p{0, 1, 2, 3, 4, 5};
    CombinationRow row{};
    for (int k = 0; k < ranks::kChoose - 1; ++k)
        row[static_cast<std::size_t>(k)] = numberList[static_cast<std::size_t>(p[k])];

    while (generating) {
        if (onPass(n, static_cast<const ranks::Positions&>(p),
                   static_cast<const CombinationRow&>(row))) {
            generating = false;
            return;
        }
        for (int index = p[5]; index <= n - 1; ++index) {
            if (!fits(index)) {
                generating = false;
                return;
            }
            row[5] = numberList[static_cast<std::size_t>(index)];
            onRow(static_cast<const CombinationRow&>(row));
        }

        // On to the next pass: the combination after the pass's last row, whose last
        // position is n - 1.
        p[5] = n - 1;
        const int moved = ranks::advance(n, p);
        if (moved < 0) { // that was the last combination
            generating = false;
            continue;
        }
        if (!fits(p[4])) {
            generating = false;
            return;
        }
        for (int k = moved; k < ranks::kChoose - 1; ++k)
            row[static_cast<std::size_t>(k)] = numberList[static_cast<std::size_t>(p[k])];
    }
}

// The enumeration one row at a time throughout.
template <class RowHandler>
void EnumerateCombinations(const SelectionNumbers& numberList, bool& generating,
                           RowHandler&& onRow) {
    EnumerateCombinations(
        numberList, generating, std::forward<RowHandler>(onRow),
        [](int, const ranks::Positions&, const CombinationRow&) { return false; });
}

} // namespace numbrel
