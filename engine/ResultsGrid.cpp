#include "ResultsGrid.h"

#include "NumbrelError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace numbrel {

namespace {

constexpr std::size_t kChunkBytes = (std::size_t{1} << 20) * ResultsGrid::kColumns;

// Zero-filled memory for one chunk. On Linux fresh anonymous pages are zero without being
// touched, and huge pages cut the page faults of a 49-number run by a factor of 512. The first
// chunk keeps small pages, so a grid of a few rows costs a few kilobytes, not 2 MB.
std::uint8_t* allocateZeroed(bool hugePages) {
#ifdef __linux__
    void* p =
        mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (hugePages) madvise(p, kChunkBytes, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(p);
#else
    (void)hugePages;
    void* p = std::calloc(kChunkBytes, 1);
    if (!p) throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
#endif
}

void releaseZeroed(std::uint8_t* p) {
#ifdef __linux__
    munmap(p, kChunkBytes);
#else
    std::free(p);
#endif
}

std::uint8_t encodeNumberText(const QString& text) {
    // Only the canonical spellings "0" to "99" are coded; "07" keeps its exact text.
    if (text.isEmpty() || text.size() > 2) return 0xFF;
    const QChar a = text[0];
    if (a < QLatin1Char('0') || a > QLatin1Char('9')) return 0xFF;
    if (text.size() == 1) return static_cast<std::uint8_t>(1 + (a.unicode() - '0'));
    const QChar b = text[1];
    if (a == QLatin1Char('0') || b < QLatin1Char('0') || b > QLatin1Char('9')) return 0xFF;
    return static_cast<std::uint8_t>(1 + (a.unicode() - '0') * 10 + (b.unicode() - '0'));
}

} // namespace

struct ResultsGrid::Chunk {
    std::uint8_t* codes = nullptr;
    bool dirty = false; // some cell may be non-empty
};

void ResultsGrid::ChunkDeleter::operator()(Chunk* chunk) const {
    if (chunk) {
        releaseZeroed(chunk->codes);
        delete chunk;
    }
}

ResultsGrid::ResultsGrid(int rowCount) {
    setRowCount(rowCount);
}

ResultsGrid::~ResultsGrid() = default;

void ResultsGrid::setRowCount(int count) {
    if (count < 1) count = 1;
    if (count > kCapacity)
        throw NumbrelError(
            QStringLiteral("The results grid cannot hold more than %1 rows").arg(kCapacity));
    if (count < rowCount_) {
        // Hidden rows keep their text; chunks beyond the count that hold nothing can go.
        for (std::size_t i = chunks_.size(); i-- > 0;) {
            if ((static_cast<std::int64_t>(i) << kChunkShift) < count) break;
            if (chunks_[i] && !chunks_[i]->dirty) chunks_[i].reset();
        }
    }
    rowCount_ = count;
    ++revision_;
}

const std::uint8_t* ResultsGrid::findRow(int row) const {
    const std::size_t index = static_cast<std::size_t>(row) >> kChunkShift;
    if (row < 0 || index >= chunks_.size() || !chunks_[index]) return nullptr;
    return chunks_[index]->codes + static_cast<std::size_t>(row & (kChunkRows - 1)) * kColumns;
}

std::uint8_t* ResultsGrid::writableRow(int row) {
    const std::size_t index = static_cast<std::size_t>(row) >> kChunkShift;
    if (index >= chunks_.size()) chunks_.resize(index + 1);
    ChunkPtr& chunk = chunks_[index];
    if (!chunk) {
        ChunkPtr fresh(new Chunk);
        fresh->codes = allocateZeroed(index > 0);
        chunk = std::move(fresh);
    }
    chunk->dirty = true;
    return chunk->codes + static_cast<std::size_t>(row & (kChunkRows - 1)) * kColumns;
}

void ResultsGrid::checkWritable(int column, int row) const {
    if (column < 0 || column >= kColumns)
        throw std::out_of_range("results grid column out of range");
    if (row < 0) throw std::out_of_range("results grid row out of range");
    if (row >= kCapacity)
        throw NumbrelError(
            QStringLiteral("The results grid cannot hold more than %1 rows").arg(kCapacity));
}

QString ResultsGrid::cell(int column, int row) const {
    if (column < 0 || column >= kColumns) return {};
    const std::uint8_t* codes = findRow(row);
    if (!codes) return {};
    const std::uint8_t code = codes[column];
    if (code == kEmpty) return {};
    if (code == kSideText) {
        const auto it = sideText_.find(sideKey(column, row));
        return it == sideText_.end() ? QString() : it->second;
    }
    return QString::number(code - 1);
}

void ResultsGrid::storeCode(std::uint8_t* cellCode, int column, int row, std::uint8_t code) {
    if (*cellCode == kSideText && code != kSideText) sideText_.erase(sideKey(column, row));
    *cellCode = code;
}

void ResultsGrid::setCell(int column, int row, const QString& text) {
    checkWritable(column, row);
    ++revision_;
    if (text.isEmpty()) {
        // Writing nothing into a chunk that does not exist yet leaves it unallocated.
        const std::uint8_t* existing = findRow(row);
        if (existing) storeCode(writableRow(row) + column, column, row, kEmpty);
        return;
    }
    std::uint8_t* codes = writableRow(row);
    const std::uint8_t code = encodeNumberText(text);
    if (code == kSideText) sideText_[sideKey(column, row)] = text;
    storeCode(codes + column, column, row, code);
}

void ResultsGrid::setRowNumbers(int row, const CombinationRow& values) {
    checkWritable(0, row);
    ++revision_;
    std::uint8_t* codes = writableRow(row);
    if (sideText_.empty()) {
        // The common case of a run: no text on the side to displace, every value a code.
        bool allCoded = true;
        for (const std::int32_t value : values)
            allCoded = allCoded && static_cast<std::uint32_t>(value) <= 99;
        if (allCoded) {
            for (int column = 0; column < kColumns; ++column)
                codes[column] =
                    static_cast<std::uint8_t>(values[static_cast<std::size_t>(column)] + 1);
            return;
        }
    }
    for (int column = 0; column < kColumns; ++column) {
        const std::int32_t value = values[static_cast<std::size_t>(column)];
        if (value >= 0 && value <= 99) {
            storeCode(codes + column, column, row, static_cast<std::uint8_t>(value + 1));
        } else {
            sideText_[sideKey(column, row)] = QString::number(value);
            storeCode(codes + column, column, row, kSideText);
        }
    }
}

void ResultsGrid::eraseSideText(int first, int last) {
    if (sideText_.empty()) return;
    const std::uint64_t from = sideKey(0, first);
    const std::uint64_t to = sideKey(0, last);
    for (auto it = sideText_.begin(); it != sideText_.end();) {
        if (it->first >= from && it->first < to)
            it = sideText_.erase(it);
        else
            ++it;
    }
}

void ResultsGrid::clearRows(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, kCapacity);
    if (first >= last) return;
    ++revision_;
    eraseSideText(first, last);
    for (int row = first; row < last;) {
        const std::size_t index = static_cast<std::size_t>(row) >> kChunkShift;
        const int chunkStart = static_cast<int>(index << kChunkShift);
        const int chunkEnd = chunkStart + kChunkRows;
        const int stop = std::min(last, chunkEnd);
        if (index >= chunks_.size()) break;
        if (chunks_[index]) {
            if (row == chunkStart && stop == chunkEnd)
                chunks_[index].reset(); // a whole chunk cleared: give its memory back
            else
                std::memset(chunks_[index]->codes +
                                static_cast<std::size_t>(row - chunkStart) * kColumns,
                            kEmpty, static_cast<std::size_t>(stop - row) * kColumns);
        }
        row = stop;
    }
}

void ResultsGrid::appendRowText(int row, QByteArray& out) const {
    // Built in a small buffer and appended once: Save and Print call this per row, up to
    // fourteen million times.
    const std::uint8_t* codes = findRow(row);
    char text[3 * kColumns];
    int length = 0;
    for (int column = 0; column < kColumns; ++column) {
        const std::uint8_t code = codes ? codes[column] : kEmpty;
        if (code == kSideText) {
            out.append(text, length);
            length = 0;
            const auto it = sideText_.find(sideKey(column, row));
            if (it != sideText_.end()) out.append(it->second.toLatin1());
        } else if (code != kEmpty) {
            const int value = code - 1;
            if (value >= 10) text[length++] = static_cast<char>('0' + value / 10);
            text[length++] = static_cast<char>('0' + value % 10);
        }
        text[length++] = ',';
    }
    out.append(text, length);
}

QString ResultsGrid::rowText(int row) const {
    QByteArray bytes;
    appendRowText(row, bytes);
    return QString::fromLatin1(bytes);
}

} // namespace numbrel
