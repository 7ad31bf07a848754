/*
 * Turns grid rows into comma-delimited text, one row after another. The reader walks the ranges in
 * step with the row number: a row inside the current range is made from its combination, and any
 * other comes from its chunk or reads as six empty cells. The text of a row lies mostly in the
 * reader's own buffers, which later reads write over, so it has to be used or copied first.
 */
#include "GridRowReader.h"

#include "GridChunk.h"

#include <climits>

namespace numbrel {

GridRowReader::GridRowReader(const ResultsGrid& grid, int first, int last)
    : grid_(grid), row_(first), last_(last) {
    rangeIndex_ = grid_.ranges_.firstEndingAfter(first);
    if (rangeIndex_ < grid_.ranges_.size()) {
        range_ = &grid_.ranges_[rangeIndex_];
        rangeFirst_ = range_->first;
        rangeEnd_ = range_->end();
    } else {
        // No row reaches INT_MAX, so the rows left are all looked up in chunks.
        rangeFirst_ = rangeEnd_ = INT_MAX;
    }
}

// A row longer than room leaves out untouched and is kept for the next read, so the caller can try
// again with more room.
char* GridRowReader::readRowInto(char* out, std::size_t room) {
    const std::string_view text = next();
    if (text.size() > room) {
        keep(text);
        return nullptr;
    }
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

void GridRowReader::keep(std::string_view text) {
    if (text.data() != sideText_.data()) sideText_.assign(text);
    --row_;
    pending_ = true;
}

std::string_view GridRowReader::readRow() {
    if (pending_) {
        pending_ = false;
        ++row_;
        return sideText_;
    }
    const int row = row_++;
    while (row >= rangeEnd_) {
        // Past this range: on to the next one.
        ++rangeIndex_;
        // The row made last belonged to the range left behind; -2 is neither a row nor the one
        // before row 0.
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
    if (row >= rangeFirst_) {
        // The first row read of this range: its combination from its rank.
        madeRow_ = row;
        positions_ = range_->positionsOf(row);
        combination_.make(range_->codes.data(), positions_, 0);
        return {text_, writeRangeRow(text_)};
    }
    const GridChunk* chunk = row >= 0 ? grid_.findChunk(row) : nullptr;
    if (!chunk) return ",,,,,,";
    const int index = GridChunk::indexOf(row);
    const std::uint8_t* codes = chunk->codes(index);
    if (!chunk->hasRecord(index)) {
        char* p = text_;
        for (int column = 0; column < ResultsGrid::kColumns; ++column) {
            const cellcodes::CellText& cell = cellcodes::cellText(codes[column]);
            // Four bytes are copied whatever the cell's length, and p moves by the length alone,
            // so the next cell overwrites the surplus.
            std::memcpy(p, cell.bytes, 4);
            p += cell.length;
        }
        return {text_, static_cast<std::size_t>(p - text_)};
    }
    // Numbers and texts together.
    sideText_.clear();
    const char* record = chunk->record(index);
    // The record holds no column numbers: the codes tell which column the next text belongs to, so
    // both are walked in step.
    for (int column = 0; column < ResultsGrid::kColumns; ++column) {
        const std::uint8_t code = codes[column];
        if (code == cellcodes::kSideText) {
            std::size_t length = 0;
            record = textlength::get(record, length);
            sideText_.append(record, length);
            record += length;
            sideText_.push_back(',');
        } else {
            const cellcodes::CellText& cell = cellcodes::cellText(code);
            sideText_.append(cell.bytes, cell.length);
        }
    }
    return sideText_;
}

} // namespace numbrel
