#pragma once

#include "CellCodes.h"
#include "CombinationRank.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace numbrel {

// Rows [first, first + rows) of the grid are the combinations of rank `rank`, rank + 1, ... of
// a selection's numbers, in the order a run lists them.
struct CombinationRange {
    int first = 0;
    int rows = 0;
    std::uint32_t rank = 0;
    int numbers = 0; // how many numbers the selection has, 6 to 49
    // The numbers' cell codes, in the order typed.
    std::array<std::uint8_t, ranks::kMostNumbers> codes{};

    int end() const { return first + rows; }
    // The combination row `row` (in the range) holds.
    ranks::Positions positionsOf(int row) const {
        return ranks::unrank(numbers, rank + static_cast<std::uint32_t>(row - first));
    }
    // The cell codes of row `row` (in the range).
    void rowCodes(int row, std::uint8_t* out) const {
        const ranks::Positions p = positionsOf(row);
        for (int column = 0; column < ranks::kChoose; ++column)
            out[column] = codes[static_cast<std::size_t>(p[column])];
    }
    // Whether `next` begins where this range ends with the next combination of the same numbers.
    bool continuesInto(const CombinationRange& next) const {
        return next.first == end() && next.numbers == numbers && next.codes == codes &&
               next.rank == rank + static_cast<std::uint32_t>(rows);
    }
};

// The grid's ranges: few, sorted by row and never overlapping. Rows a range holds have no
// stored cells, so a read looks here first.
class CombinationRanges {
public:
    // Beyond this many ranges the grid stores the rows of the smallest instead of keeping more.
    static constexpr std::size_t kMost = 64;

    CombinationRanges() { list_.reserve(kMost + 2); }

    bool empty() const { return list_.empty(); }
    std::size_t size() const { return list_.size(); }
    const CombinationRange& operator[](std::size_t index) const { return list_[index]; }

    // The index of the first range that ends after `row`; size() when there is none.
    std::size_t firstEndingAfter(int row) const;
    // The range that holds `row`, or nullptr.
    const CombinationRange* find(int row) const {
        if (list_.empty() || row < list_.front().first || row >= list_.back().end())
            return nullptr;
        const std::size_t index = firstEndingAfter(row);
        return list_[index].first <= row ? &list_[index] : nullptr;
    }
    // Whether any range holds a row of [first, last).
    bool overlaps(int first, int last) const;
    // The index of the range with the fewest rows (the list is not empty).
    std::size_t smallest() const;

    // Makes room for `more` ranges beyond those held, so that cut() and add() cannot fail.
    // Throws std::bad_alloc, changing nothing.
    void reserveMore(std::size_t more) { list_.reserve(list_.size() + more); }
    // Takes rows [first, last) out of every range: a range is trimmed, split in two or
    // dropped. A split adds one range: the room for it must have been made.
    void cut(int first, int last);
    // Adds a range over rows no range holds, joined to the range before it when it continues
    // that one. The room for it must have been made.
    void add(const CombinationRange& range);
    void remove(std::size_t index) { list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index)); }

private:
    std::vector<CombinationRange> list_;
};

} // namespace numbrel
