#pragma once

#include "CellCodes.h"
#include "CombinationRank.h"
#include "CombinationRanges.h"
#include "ResultsGrid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace numbrel {

// Reads grid rows in order, each as the single-byte text Save writes and Print prints: the six
// cells, each followed by ",". Each row is made from the one before: in a range, the next
// combination differs from the last only from some column on, and only those cells are
// written again; a stored row rewrites the cells from its first code that differs.
//
// The grid must not change while a reader reads it.
class GridRowReader {
public:
    // Reads rows [first, last) (rows outside 0 to kCapacity - 1 read empty).
    GridRowReader(const ResultsGrid& grid, int first, int last);

    bool atEnd() const { return row_ >= last_; }
    // The row next() gives.
    int row() const { return row_; }
    // The text of the next row, valid until the next call; not to be called at the end.
    std::string_view next() {
        const int row = row_++;
        if (row > rangeFirst_ && row < rangeEnd_ && row == madeRow_ + 1) {
            // The common case of a run's rows.
            madeRow_ = row;
            const int column = ranks::advance(range_->numbers, positions_);
            for (int k = column; k < ResultsGrid::kColumns; ++k)
                shown_[k] = range_->codes[static_cast<std::size_t>(positions_[k])];
            return showFrom(column);
        }
        return readRow(row);
    }

    // The longest text of a row without side text: "99," six times.
    static constexpr std::size_t kNumberRowBytes = 3 * ResultsGrid::kColumns;

private:
    std::string_view readRow(int row);
    // Writes the cells of shown_ from `column` on after those before it.
    std::string_view showFrom(int column) {
        char* p = text_ + columnStart_[column];
        for (int k = column; k < ResultsGrid::kColumns; ++k) {
            columnStart_[k] = static_cast<std::uint8_t>(p - text_);
            if (shown_[k] != cellcodes::kEmpty) p = cellcodes::putNumber(p, shown_[k]);
            *p++ = ',';
        }
        length_ = static_cast<std::size_t>(p - text_);
        return {text_, length_};
    }

    const ResultsGrid& grid_;
    int row_;
    int last_;
    // The range that holds the row being read, or the next one after it.
    std::size_t rangeIndex_ = 0;
    const CombinationRange* range_ = nullptr;
    int rangeFirst_;
    int rangeEnd_;
    int madeRow_ = -2; // the range row whose combination positions_ holds
    ranks::Positions positions_{};
    // The codes whose text text_ holds, each cell's start in it, and whether it is valid.
    std::uint8_t shown_[ResultsGrid::kColumns] = {};
    std::uint8_t columnStart_[ResultsGrid::kColumns] = {};
    bool textValid_ = false;
    char text_[kNumberRowBytes];
    std::size_t length_ = 0;
    std::string sideText_; // a row with text other than numbers
};

} // namespace numbrel
