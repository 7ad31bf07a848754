#pragma once

#include "ByteArena.h"
#include "CellCodes.h"
#include "CombinationRank.h"
#include "PageMemory.h"
#include "TextLength.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace numbrel {

// A block of 1,048,576 consecutive grid rows as stored cells: six one-byte codes a row
// (CellCodes.h), and for the rows that hold other text a record of those texts, each after its
// length, packed into a byte arena and found through one 32-bit offset a row. The code table
// and the record table are page memory (PageMemory.h) that costs nothing until written.
class GridChunk {
public:
    static constexpr int kColumns = ranks::kChoose;
    static constexpr int kShift = 20;
    static constexpr int kRows = 1 << kShift;

    // Where a grid row (0 or more) is kept: its chunk, and its index within the chunk.
    static std::size_t chunkOf(int row) { return static_cast<std::size_t>(row) >> kShift; }
    static int indexOf(int row) { return row & (kRows - 1); }
    static int firstRowOf(std::size_t chunk) { return static_cast<int>(chunk << kShift); }

    using RowTexts = std::array<std::string_view, kColumns>;

    GridChunk();

    const std::uint8_t* codes(int index) const {
        return codes_ + static_cast<std::size_t>(index) * kColumns;
    }
    // The codes of a row without side text, to be written in place.
    std::uint8_t* codesForWrite(int index) {
        markUsed(index, index + 1);
        return codes_ + static_cast<std::size_t>(index) * kColumns;
    }
    // The codes of rows [first, last), none of which holds side text, to be written in place.
    std::uint8_t* codesForWrite(int first, int last) {
        markUsed(first, last);
        return codes_ + static_cast<std::size_t>(first) * kColumns;
    }
    bool hasRecord(int index) const { return records_ && records_[index] != 0; }
    // The first of the row's side texts, each after its length; nullptr when there are none.
    const char* record(int index) const {
        return hasRecord(index) ? arena_.data() + records_[index] : nullptr;
    }
    // Calls visit(column, text) for each side text of the row, in column order; gives the end
    // of the row's record.
    template <class Visit> const char* visitTexts(int index, Visit&& visit) const {
        const std::uint8_t* rowCodes = codes(index);
        const char* p = record(index);
        for (int column = 0; column < kColumns; ++column) {
            if (rowCodes[column] != cellcodes::kSideText) continue;
            std::size_t length = 0;
            p = textlength::get(p, length);
            visit(column, std::string_view(p, length));
            p += length;
        }
        return p;
    }
    // The bytes of the row's side texts.
    std::size_t rowTextBytes(int index) const;
    // The bytes of side text the chunk holds.
    std::size_t textBytes() const { return textBytes_; }

    // The bytes a row's side texts take: the texts, and their record with the lengths.
    struct RecordSize {
        std::size_t text = 0;
        std::size_t record = 0;
    };
    static RecordSize recordSize(const std::uint8_t* codes, const RowTexts& texts) {
        RecordSize size;
        for (int column = 0; column < kColumns; ++column) {
            if (codes[column] != cellcodes::kSideText) continue;
            const std::size_t length = texts[static_cast<std::size_t>(column)].size();
            size.text += length;
            size.record += textlength::bytesFor(length) + length;
        }
        return size;
    }
    // Replaces the row with `codes`, taking the text of each kSideText column from `texts`
    // (which never lie in this chunk), of recordSize(codes, texts). Throws std::bad_alloc,
    // changing nothing.
    void writeRow(int index, const std::uint8_t* codes, const RowTexts& texts, RecordSize size);
    // Empties rows [first, last) of the chunk (indexes within it).
    void clear(int first, int last);
    // Every cell reads empty: no write since the last clear that covered all written rows.
    bool empty() const { return usedBegin_ >= usedEnd_; }

private:
    static constexpr std::size_t kCodeBytes = std::size_t{kColumns} << kShift;
    static constexpr std::size_t kRecordTableBytes = sizeof(std::uint32_t) << kShift;
    // Text no longer in use is dropped from the arena once there is more of it than this
    // and than a quarter of the text in use.
    static constexpr std::size_t kCompactAfterBytes = std::size_t{1} << 20;

    void markUsed(int first, int last) {
        if (first < usedBegin_) usedBegin_ = first;
        if (last > usedEnd_) usedEnd_ = last;
    }
    // Forgets the row's record (its codes are left to the caller).
    void dropRecord(int index);
    std::size_t garbageBytes() const {
        return arena_.empty() ? 0 : arena_.size() - 1 - liveRecordBytes_;
    }
    // Moves the records in use down over the unused text between them and gives back the
    // pages freed at the end. Throws std::bad_alloc, changing nothing.
    void compact();
    // Writes the record of the row's side texts at `start` in the arena, which has room.
    void writeRecord(int index, std::size_t start, const std::uint8_t* codes, const RowTexts& texts);
    // Gives back the record memory once no text is left, and drops unused text once there
    // is much of it.
    void tidy();

    ZeroedPages codePages_;
    std::uint8_t* codes_;
    ZeroedPages recordPages_;
    // Per row: where its record begins in the arena, 0 for a row without one. Made with the
    // chunk's first record; only the pages of rows that hold text are ever touched.
    std::uint32_t* records_ = nullptr;
    ByteArena arena_; // byte 0 is never used, so offset 0 can mean "none"
    std::size_t liveRecordBytes_ = 0;
    std::size_t textBytes_ = 0;
    // The rows written since they were last all cleared: [usedBegin_, usedEnd_).
    int usedBegin_ = kRows;
    int usedEnd_ = 0;
};

} // namespace numbrel
