/*
 * Turns grid rows into comma-terminated text, taking a row's codes from a combination range or a
 * stored chunk. The header's next() steps through a range by itself and falls back to readRow()
 * for the first row read of a range and for rows outside ranges. Both paths share shown_,
 * columnStart_ and text_, so shown_ must match text_ while textValid_ is set. Rows go in ascending
 * order, since rangeIndex_ only moves forward.
 */
#include "GridRowReader.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace numbrel {

GridRowReader::GridRowReader(const ResultsGrid& grid, int first, int last)
    : grid_(grid), row_(first), last_(last) {
    rangeIndex_ = grid_.ranges_.firstEndingAfter(first);
    if (rangeIndex_ < grid_.ranges_.size()) {
        range_ = &grid_.ranges_[rangeIndex_];
        rangeFirst_ = range_->first;
        rangeEnd_ = range_->end();
    } else {
        // With no range left, INT_MAX in both bounds sends later rows to the chunk lookup and
        // keeps next() from using the null range_.
        rangeFirst_ = rangeEnd_ = INT_MAX;
    }
}

std::string_view GridRowReader::readRow(int row) {
    while (row >= rangeEnd_) {
        // Past this range: on to the next one.
        ++rangeIndex_;
        madeRow_ = -2;
        if (rangeIndex_ < grid_.ranges_.size()) {
            range_ = &grid_.ranges_[rangeIndex_];
            rangeFirst_ = range_->first;
            rangeEnd_ = range_->end();
        } else {
            range_ = nullptr;
            rangeFirst_ = rangeEnd_ = INT_MAX;
        }
    }
    // Zeroed codes are kEmpty, so a row found in no range or chunk reads as six commas.
    std::uint8_t codes[ResultsGrid::kColumns] = {};
    if (row >= rangeFirst_) {
        // The first row read of this range: its combination from its rank.
        madeRow_ = row;
        positions_ = range_->positionsOf(row);
        for (int k = 0; k < ResultsGrid::kColumns; ++k)
            codes[k] = range_->codes[static_cast<std::size_t>(positions_[k])];
    } else if (const GridChunk* chunk = row >= 0 ? grid_.findChunk(row) : nullptr) {
        const int index = GridChunk::indexOf(row);
        if (chunk->hasRecord(index)) {
            // Numbers and texts together; no other row is made from this one.
            textValid_ = false;
            sideText_.clear();
            const std::uint8_t* rowCodes = chunk->codes(index);
            const char* record = chunk->record(index);
            // record moves on only at side-text cells, so the texts must be taken in column order.
            for (int column = 0; column < ResultsGrid::kColumns; ++column) {
                const std::uint8_t code = rowCodes[column];
                if (code == cellcodes::kSideText) {
                    std::size_t length = 0;
                    record = textlength::get(record, length);
                    sideText_.append(record, length);
                    record += length;
                } else if (code != cellcodes::kEmpty) {
                    char number[2];
                    sideText_.append(number, cellcodes::putNumber(number, code));
                }
                sideText_.push_back(',');
            }
            return sideText_;
        }
        std::memcpy(codes, chunk->codes(index), ResultsGrid::kColumns);
    }
    // Finds the first cell to rewrite; 0 when text_ is not valid. After "1,2,3,4,5,6," a row 1 2 3
    // 4 5 7 gives column 5, and showFrom() writes only "7," from offset 10.
    int column = 0;
    if (textValid_) {
        while (column < ResultsGrid::kColumns && codes[column] == shown_[column])
            ++column;
        if (column == ResultsGrid::kColumns) return {text_, length_};
    }
    textValid_ = true;
    std::memcpy(shown_, codes, ResultsGrid::kColumns);
    return showFrom(column);
}

} // namespace numbrel
