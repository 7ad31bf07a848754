#pragma once

#include "CellCodes.h"
#include "CombinationRanges.h"
#include "CombinationRank.h"
#include "CombinationText.h"
#include "ResultsGrid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace numbrel {

// Reads grid rows in order, each as the single-byte text Save writes and Print prints: the six
// cells, each followed by ",". A row of a range is made from the one before it: the next
// combination moves the positions on, and the text of the first five cells, which a whole pass
// of rows shares, is kept and only the last cell is written anew.
//
// The grid must not change while a reader reads it.
class GridRowReader {
public:
    // The most a row without side text takes: "99," six times.
    static constexpr std::size_t kNumberRowBytes = 3 * ResultsGrid::kColumns;
    // The room nextInto() wants for such a row: it may write a little past the row's end.
    static constexpr std::size_t kNumberRowRoom = kNumberRowBytes + 4;

    // Reads rows [first, last) (rows outside 0 to kCapacity - 1 read empty).
    GridRowReader(const ResultsGrid& grid, int first, int last);

    bool atEnd() const { return row_ >= last_; }
    // The row that is read next.
    int row() const { return row_; }

    // The text of the next row, valid until the next call; not to be called at the end.
    std::string_view next() {
        if (continuesRange()) return {text_, nextInRange(text_)};
        return readRow();
    }

    // Writes the text of the next row at `out`, where `room` bytes are free, and gives its end.
    // A row without side text is written whole when room is at least kNumberRowRoom; a row
    // that does not fit is not taken: nullptr, and next() gives it. For a writer that fills a
    // plain buffer and writes it out when full (Save):
    //
    //     while (!reader.atEnd()) {
    //         char* end = reader.nextInto(out, free - 2);
    //         if (!end) { write out the buffer; if still no room, write reader.next() alone; }
    //         else { out = end; *out++ = '\r'; *out++ = '\n'; }
    //     }
    char* nextInto(char* out, std::size_t room) {
        if (room >= kNumberRowRoom && continuesRange()) return out + nextInRange(out);
        return readRowInto(out, room);
    }

private:
    // Whether the next row is the range row after the one read last: the common case of a
    // run's rows.
    bool continuesRange() const {
        return row_ > rangeFirst_ && row_ < rangeEnd_ && row_ == madeRow_ + 1;
    }
    // Moves on to the next combination and writes its row at `out` (kNumberRowRoom bytes);
    // gives the row's length.
    std::size_t nextInRange(char* out) {
        madeRow_ = row_++;
        const int moved = ranks::advance(range_->numbers, positions_);
        if (moved < ranks::kChoose - 1) combination_.make(range_->codes.data(), positions_, moved);
        return writeRangeRow(out);
    }
    std::size_t writeRangeRow(char* out) const {
        // The first five cells, which a whole pass of rows shares, were made a pass ago, so the
        // copy does not wait on their bytes; the last cell is written straight after them.
        static_assert(CombinationText::kRoom >= 16);
        std::memcpy(out, combination_.data(), 16);
        const std::size_t prefix = combination_.cellEnd(ranks::kChoose - 2);
        const cellcodes::CellText& last =
            cellcodes::cellText(range_->codes[static_cast<std::size_t>(positions_[5])]);
        std::memcpy(out + prefix, last.bytes, 4);
        return prefix + last.length;
    }
    std::string_view readRow();
    char* readRowInto(char* out, std::size_t room);
    // Puts back the row just read, for next() to give again.
    void keep(std::string_view text);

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
    CombinationText combination_; // the text of the combination at positions_
    char text_[kNumberRowRoom] = {};
    std::string sideText_; // a row with text other than numbers
    bool pending_ = false; // sideText_ holds row_, read but not taken
};

} // namespace numbrel
