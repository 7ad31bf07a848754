#include "GridChunk.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace numbrel {

GridChunk::GridChunk()
    : codePages_(kCodeBytes), codes_(static_cast<std::uint8_t*>(codePages_.data())) {}

std::size_t GridChunk::rowTextBytes(int index) const {
    std::size_t text = 0;
    if (hasRecord(index)) visitTexts(index, [&](int, std::string_view t) { text += t.size(); });
    return text;
}

void GridChunk::dropRecord(int index) {
    if (!hasRecord(index)) return;
    std::size_t text = 0;
    const char* end = visitTexts(index, [&](int, std::string_view t) { text += t.size(); });
    liveRecordBytes_ -= static_cast<std::size_t>(end - record(index));
    textBytes_ -= text;
    if (end == arena_.data() + arena_.size()) arena_.resize(records_[index]); // the last one
    records_[index] = 0;
}

void GridChunk::compact() {
    // The records in use, in the order they lie in the arena, are moved down over the text
    // between them: no second copy of the text is ever made.
    std::vector<std::uint64_t> order; // offset and index together, sorted by offset
    std::size_t live = 0;
    for (int index = 0; index < kRows; ++index)
        live += records_[index] != 0;
    order.reserve(live);
    for (int index = 0; index < kRows; ++index)
        if (records_[index])
            order.push_back(std::uint64_t{records_[index]} << kShift | static_cast<std::uint64_t>(index));
    std::sort(order.begin(), order.end());
    std::size_t to = 1;
    for (const std::uint64_t key : order) {
        const int index = static_cast<int>(key & (kRows - 1));
        const char* start = record(index);
        const auto bytes = static_cast<std::size_t>(visitTexts(index, [](int, std::string_view) {}) - start);
        std::memmove(arena_.data() + to, start, bytes);
        records_[index] = static_cast<std::uint32_t>(to);
        to += bytes;
    }
    arena_.resize(to);
    arena_.discardUnused();
}

void GridChunk::tidy() {
    if (!records_) return;
    if (liveRecordBytes_ == 0) {
        // No text left: the arena goes, and so do the table's pages, which all read zero
        // now; its mapping stays for the next text.
        if (!arena_.empty()) {
            arena_ = ByteArena();
            recordPages_.zero(0, kRecordTableBytes);
        }
    } else if (garbageBytes() > std::max(liveRecordBytes_ / 4, kCompactAfterBytes)) {
        try {
            compact();
        } catch (const std::bad_alloc&) {
            // The garbage stays until a later write tries again.
        }
    }
}

inline void GridChunk::writeRecord(int index, std::size_t start, const std::uint8_t* codes,
                                   const RowTexts& texts) {
    char* p = arena_.data() + start;
    for (int column = 0; column < kColumns; ++column) {
        if (codes[column] != cellcodes::kSideText) continue;
        const std::string_view text = texts[static_cast<std::size_t>(column)];
        p = textlength::put(p, text.size());
        if (!text.empty()) std::memcpy(p, text.data(), text.size());
        p += text.size();
    }
    records_[index] = static_cast<std::uint32_t>(start);
}

void GridChunk::writeRow(int index, const std::uint8_t* codes, const RowTexts& texts,
                         RecordSize size) {
    const std::size_t newText = size.text;
    const std::size_t newRecord = size.record;
    std::size_t oldText = 0;
    const char* oldEnd = hasRecord(index) ? visitTexts(index, [&](int, std::string_view t) {
        oldText += t.size();
    }) : nullptr;
    const std::size_t oldRecord = oldEnd ? static_cast<std::size_t>(oldEnd - record(index)) : 0;
    if (newRecord > 0 && newRecord <= oldRecord) {
        // The new texts fit where the old ones were (the same file opened again, say): they
        // are written over them, and the arena does not grow.
        const std::size_t start = records_[index];
        const bool last = oldEnd == arena_.data() + arena_.size();
        writeRecord(index, start, codes, texts);
        if (last) arena_.resize(start + newRecord);
        liveRecordBytes_ = liveRecordBytes_ - oldRecord + newRecord;
        textBytes_ = textBytes_ - oldText + newText;
    } else if (newRecord > 0) {
        // Everything that can fail comes first, so a failure leaves the row as it was.
        if (!records_) {
            recordPages_ = ZeroedPages(kRecordTableBytes);
            records_ = static_cast<std::uint32_t*>(recordPages_.data());
        }
        const std::size_t room = std::numeric_limits<std::uint32_t>::max();
        if (arena_.size() + newRecord > room) compact();
        if (arena_.size() + newRecord > room) throw std::bad_alloc();
        arena_.reserve(std::max<std::size_t>(arena_.size(), 1) + newRecord);
        if (oldEnd) dropRecord(index);
        if (arena_.empty()) arena_.resize(1);
        const std::size_t start = arena_.size();
        arena_.resize(start + newRecord);
        writeRecord(index, start, codes, texts);
        liveRecordBytes_ += newRecord;
        textBytes_ += newText;
    } else if (oldEnd) {
        dropRecord(index);
    }
    std::memcpy(codesForWrite(index), codes, kColumns);
    if (oldEnd) tidy(); // only a row that had texts leaves unused text behind
}

void GridChunk::clear(int first, int last) {
    first = std::max(first, usedBegin_);
    last = std::min(last, usedEnd_);
    if (first >= last) return;
    if (liveRecordBytes_ > 0) {
        for (int index = first; index < last; ++index)
            dropRecord(index);
        // The table's entries read zero now; the pages they cover whole go back.
        recordPages_.zero(static_cast<std::size_t>(first) * sizeof(std::uint32_t),
                          static_cast<std::size_t>(last - first) * sizeof(std::uint32_t));
    }
    codePages_.zero(static_cast<std::size_t>(first) * kColumns,
                    static_cast<std::size_t>(last - first) * kColumns);
    if (first == usedBegin_)
        usedBegin_ = last;
    else if (last == usedEnd_)
        usedEnd_ = first;
    tidy();
}

} // namespace numbrel
