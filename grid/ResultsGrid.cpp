/*
 * Holds the grid's rows in two forms: cells of one byte in chunks created on the first write, with
 * any text a code cannot express kept beside the row, or ranges of consecutive combinations whose
 * cells are worked out when read. A read looks in the ranges first, and a write to a single row
 * turns that row into stored cells before changing it. Rows with side text are written through
 * writeRow, which keeps the running total textBytes_ within textCapacity_. Writes also move
 * revision_ on, so that the cursor used for reading ranges is not trusted after a change.
 */
#include "ResultsGrid.h"

#include "GridChunk.h"
#include "NumbrelError.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace numbrel {

namespace {

using cellcodes::kEmpty;
using cellcodes::kSideText;

[[noreturn]] void throwRowLimit() {
    throw NumbrelError(QStringLiteral("The results grid cannot hold more than %1 rows")
                           .arg(ResultsGrid::kCapacity));
}

[[noreturn]] void throwTextLimit(std::size_t capacity) {
    throw NumbrelError(QStringLiteral("The results grid cannot hold more than %1 bytes of text")
                           .arg(static_cast<qulonglong>(capacity)));
}

} // namespace

// A caller can lower the text limit but not raise it above kTextCapacity.
ResultsGrid::ResultsGrid(int rowCount, std::size_t textCapacity)
    : textCapacity_(std::min(textCapacity, kTextCapacity)) {
    setRowCount(rowCount);
}

ResultsGrid::~ResultsGrid() = default;

// Counts below 1 become 1. Only the count changes: chunks and ranges past it stay as they are.
void ResultsGrid::setRowCount(int count) {
    if (count < 1) count = 1;
    if (count > kCapacity) throwRowLimit();
    rowCount_ = count;
    ++revision_;
}

// Gives nullptr for a row that has no chunk, which readers take as empty cells. It does not look
// at the ranges.
const GridChunk* ResultsGrid::findChunk(int row) const {
    const std::size_t index = GridChunk::chunkOf(row);
    if (row < 0 || index >= chunks_.size()) return nullptr;
    return chunks_[index].get();
}

GridChunk& ResultsGrid::writableChunk(int row) {
    const std::size_t index = GridChunk::chunkOf(row);
    // Growing the vector moves the pointers, not the chunks, so references to other chunks stay
    // valid.
    if (index >= chunks_.size()) chunks_.resize(index + 1);
    std::unique_ptr<GridChunk>& chunk = chunks_[index];
    if (!chunk) chunk = std::make_unique<GridChunk>();
    return *chunk;
}

// Writes are bounded by kCapacity and not by rowCount_, so a row past the current count can be
// written.
void ResultsGrid::checkWritable(int column, int row) const {
    if (column < 0 || column >= kColumns)
        throw std::out_of_range("results grid column out of range");
    if (row < 0) throw std::out_of_range("results grid row out of range");
    if (row >= kCapacity) throwRowLimit();
}

QString ResultsGrid::cell(int column, int row) const {
    if (column < 0 || column >= kColumns) return {};
    if (const CombinationRange* range = ranges_.find(row)) {
        std::uint8_t codes[kColumns];
        readRangeRow(*range, row, codes);
        // A range holds number codes only, as setCombinationRows refuses other values, so no check
        // for empty or side text is needed: code 8 reads as "7".
        return QString::number(codes[column] - 1);
    }
    const GridChunk* chunk = findChunk(row);
    if (!chunk) return {};
    const int index = GridChunk::indexOf(row);
    const std::uint8_t code = chunk->codes(index)[column];
    if (code == kEmpty) return {};
    if (code != kSideText) return QString::number(code - 1);
    QString text;
    chunk->visitTexts(index, [&](int textColumn, std::string_view t) {
        if (textColumn == column)
            text = QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
    });
    return text;
}

// Reading downwards costs one advance a row instead of a full unrank, because the cursor remembers
// the positions of the row read last. The row must lie in the range.
void ResultsGrid::readRangeRow(const CombinationRange& range, int row, std::uint8_t* codes) const {
    ReadCursor& at = readCursor_;
    // The cursor's own row must be in this range too: at the first row of a range, a cursor left
    // on the row above belongs to something else, and advancing it would give a wrong combination.
    const bool near = at.revision == revision_ && at.row >= range.first && at.row < range.end() &&
                      (row == at.row || row == at.row + 1);
    if (!near)
        at.positions = range.positionsOf(row);
    else if (row != at.row)
        ranks::advance(range.numbers, at.positions);
    at.row = row;
    at.revision = revision_;
    for (int column = 0; column < kColumns; ++column)
        codes[column] = range.codes[static_cast<std::size_t>(at.positions[column])];
}

// Replaces the whole row, its codes and its side texts. Gives false, with the row and the total
// unchanged, when the text would go over the limit.
bool ResultsGrid::writeRow(int row, const std::uint8_t* codes, const RowTexts& texts) {
    const GridChunk::RecordSize size = GridChunk::recordSize(codes, texts);
    const std::size_t newText = size.text;
    const GridChunk* existing = findChunk(row);
    const int index = GridChunk::indexOf(row);
    const std::size_t oldText = existing ? existing->rowTextBytes(index) : 0;
    // Written as differences so that no unsigned step wraps: the first test makes the right side
    // valid, and the total includes the old text. With a limit of 100, a total of 90, 20 old bytes
    // and 25 new ones, 70 is not above 75, so the row fits and the total becomes 95.
    if (newText > textCapacity_ || textBytes_ - oldText > textCapacity_ - newText) return false;
    if (!existing && size.record == 0 &&
        std::all_of(codes, codes + kColumns, [](std::uint8_t code) { return code == kEmpty; }))
        return true; // nothing to write into a chunk that does not exist

    writableChunk(row).writeRow(index, codes, texts, size);
    // The total changes only after the chunk is written, so running out of memory for a new chunk
    // leaves it correct.
    textBytes_ = textBytes_ - oldText + newText;
    return true;
}

void ResultsGrid::setCell(int column, int row, const QString& text) {
    checkWritable(column, row);
    ++revision_;
    if (!ranges_.empty()) detachRow(row); // most grids have no range
    // Cells are kept as Latin-1, so characters outside it do not survive. The view below points
    // into these bytes, which must live until the row is written.
    const QByteArray bytes = text.toLatin1();
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const std::uint8_t code = cellcodes::encode(view);
    const GridChunk* chunk = findChunk(row);
    if (!chunk && code == kEmpty) return; // leaves the chunk unallocated
    const int index = GridChunk::indexOf(row);
    if (code != kSideText && !(chunk && chunk->hasRecord(index))) {
        // No text in the row before or after: the code alone changes.
        writableChunk(row).codesForWrite(index)[column] = code;
        return;
    }
    // The row's other texts are copied out, as writing the row moves them.
    std::uint8_t codes[kColumns] = {};
    std::string kept[kColumns];
    if (chunk) {
        std::memcpy(codes, chunk->codes(index), kColumns);
        chunk->visitTexts(index, [&](int textColumn, std::string_view t) {
            kept[textColumn].assign(t.data(), t.size());
        });
    }
    // Set after the old codes are copied in, which would otherwise overwrite it.
    codes[column] = code;
    RowTexts texts;
    for (int k = 0; k < kColumns; ++k)
        texts[static_cast<std::size_t>(k)] = kept[k];
    texts[static_cast<std::size_t>(column)] = view;
    if (!writeRow(row, codes, texts)) throwTextLimit(textCapacity_);
}

void ResultsGrid::setRowNumbers(int row, const CombinationRow& values) {
    checkWritable(0, row);
    ++revision_;
    if (!ranges_.empty()) detachRow(row); // most grids have no range
    GridChunk& chunk = writableChunk(row);
    const int index = GridChunk::indexOf(row);
    std::uint8_t codes[kColumns];
    bool allCoded = true;
    for (int column = 0; column < kColumns; ++column) {
        const std::int32_t value = values[static_cast<std::size_t>(column)];
        // The unsigned comparison also turns away negative values: -1 becomes 4294967295.
        allCoded = allCoded && static_cast<std::uint32_t>(value) <= 99;
        // Outside 0 to 99 this code is meaningless, as 300 gives 301 cut to 45, which would read
        // as 44. Such a row skips the short path, and the loop further down replaces the code with
        // kSideText.
        codes[column] = cellcodes::numberCode(value);
    }
    if (allCoded && !chunk.hasRecord(index)) {
        // The common case of a run: no text to displace, every value a code.
        std::memcpy(chunk.codesForWrite(index), codes, kColumns);
        return;
    }
    // Owns the characters that the views in `texts` point to, so it must outlive the writeRow
    // call.
    std::string numbers[kColumns];
    RowTexts texts;
    for (int column = 0; column < kColumns; ++column) {
        const std::int32_t value = values[static_cast<std::size_t>(column)];
        if (static_cast<std::uint32_t>(value) > 99) {
            codes[column] = kSideText;
            numbers[column] = std::to_string(value);
            texts[static_cast<std::size_t>(column)] = numbers[column];
        }
    }
    if (!writeRow(row, codes, texts)) throwTextLimit(textCapacity_);
}

// Unlike setCell and setRowNumbers, reports text over the limit by returning false instead of
// throwing.
bool ResultsGrid::setRowTexts(int row, const RowTexts& texts) {
    checkWritable(0, row);
    ++revision_;
    if (!ranges_.empty()) detachRow(row); // most grids have no range
    std::uint8_t codes[kColumns];
    bool anyText = false;
    for (int column = 0; column < kColumns; ++column) {
        codes[column] = cellcodes::encode(texts[static_cast<std::size_t>(column)]);
        anyText = anyText || codes[column] == kSideText;
    }
    const GridChunk* chunk = findChunk(row);
    const int index = GridChunk::indexOf(row);
    // Without a chunk the row goes to writeRow, which creates none for a row that is all empty.
    if (!anyText && chunk && !chunk->hasRecord(index)) {
        std::memcpy(chunks_[GridChunk::chunkOf(row)]->codesForWrite(index), codes, kColumns);
        return true;
    }
    return writeRow(row, codes, texts);
}

// Clears rows [first, last), clamped to the grid. The ranges are cut first, since making room for
// a split can throw and the stored cells are then still untouched.
void ResultsGrid::clearRows(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, kCapacity);
    if (first >= last) return;
    ++revision_;
    cutRanges(first, last);
    clearStored(first, last);
    keepRangesFew();
}

// Goes chunk by chunk and leaves the ranges alone. If a chunk had 1000 rows, clearing [1500, 3200)
// would clear the end of one chunk, free the next whole and clear 200 rows of the third.
void ResultsGrid::clearStored(int first, int last) {
    for (int row = first; row < last;) {
        const std::size_t index = GridChunk::chunkOf(row);
        if (index >= chunks_.size()) break;
        const int chunkStart = GridChunk::firstRowOf(index);
        const int chunkEnd = chunkStart + GridChunk::kRows;
        const int stop = std::min(last, chunkEnd);
        if (GridChunk* chunk = chunks_[index].get()) {
            if (row == chunkStart && stop == chunkEnd) {
                // A whole chunk cleared: its memory goes back.
                textBytes_ -= chunk->textBytes();
                chunks_[index].reset();
            } else {
                const std::size_t before = chunk->textBytes();
                chunk->clear(row - chunkStart, stop - chunkStart);
                textBytes_ -= before - chunk->textBytes();
                if (chunk->empty()) chunks_[index].reset(); // nothing left in it
            }
        }
        row = stop;
    }
}

void ResultsGrid::cutRanges(int first, int last) {
    if (!ranges_.overlaps(first, last)) return;
    ranges_.reserveMore(1); // a cut inside one range splits it
    ranges_.cut(first, last);
}

void ResultsGrid::detachRow(int row) {
    const CombinationRange* range = ranges_.find(row);
    if (!range) return;
    // The codes are copied out before the cut, which can move or change the range that `range`
    // points to.
    std::uint8_t codes[kColumns];
    range->rowCodes(row, codes);
    // The chunk is obtained before the row leaves its range: if memory runs out here, the range
    // still holds the row.
    GridChunk& chunk = writableChunk(row);
    cutRanges(row, row + 1);
    // A range's rows have no stored cells, so the row holds no side text to displace.
    std::memcpy(chunk.codesForWrite(GridChunk::indexOf(row)), codes, kColumns);
    keepRangesFew();
}

// Keeps `count` rows as one range, starting with the combination of rank `rank`, without storing a
// cell.
void ResultsGrid::setCombinationRows(int first, int count, std::span<const std::int32_t> numbers,
                                     std::uint32_t rank) {
    // The count is compared with what is left after `rank`, so the sum cannot wrap. Seven numbers
    // have 7 combinations: from rank 5, 2 rows are accepted and 3 refused.
    const int n = static_cast<int>(numbers.size());
    if (n < ranks::kChoose || n > ranks::kMostNumbers || count < 0 ||
        rank > ranks::combinationCount(n) ||
        static_cast<std::uint32_t>(count) > ranks::combinationCount(n) - rank ||
        std::any_of(numbers.begin(), numbers.end(),
                    [](std::int32_t value) { return value < 0 || value > 99; }))
        throw std::invalid_argument("no such combinations");
    if (first < 0) throw std::out_of_range("results grid row out of range");
    // Added in 64 bits, as the sum of two large ints could overflow.
    if (static_cast<std::int64_t>(first) + count > kCapacity) throwRowLimit();
    if (count == 0) return;
    ++revision_;
    CombinationRange range;
    range.first = first;
    range.rows = count;
    range.rank = rank;
    range.numbers = n;
    for (int k = 0; k < n; ++k)
        range.codes[static_cast<std::size_t>(k)] =
            cellcodes::numberCode(numbers[static_cast<std::size_t>(k)]);
    // Room is made before anything is changed, so that running out of memory here leaves the old
    // rows in place.
    ranges_.reserveMore(2); // a split of the range around the rows, and the new one
    ranges_.cut(first, first + count);
    clearStored(first, first + count);
    ranges_.add(range);
    keepRangesFew();
}

// Writes the rows of a range as stored cells. `written` moves on only when a chunk's part is
// complete, so if the next chunk cannot be allocated it tells the caller how many rows to take
// back.
void ResultsGrid::storeCombinations(int first, int count, const CombinationRange& range,
                                    std::uint32_t rank, int& written) {
    ranks::Positions p = ranks::unrank(range.numbers, rank);
    std::uint8_t codes[kColumns];
    for (int column = 0; column < kColumns; ++column)
        codes[column] = range.codes[static_cast<std::size_t>(p[column])];
    const int end = first + count;
    for (int row = first; row < end;) {
        GridChunk& chunk = writableChunk(row);
        const int index = GridChunk::indexOf(row);
        // `row - index` is the first row of the chunk, so each pass ends at the chunk's end or at
        // the last row wanted.
        const int stop = std::min(end, row - index + GridChunk::kRows);
        // Every cell of these rows is written: any hidden text in them goes first.
        const std::size_t before = chunk.textBytes();
        chunk.clear(index, index + (stop - row));
        textBytes_ -= before - chunk.textBytes();
        std::uint8_t* out = chunk.codesForWrite(index, index + (stop - row));
        // Only the columns that change are looked up again: from positions 0 1 2 3 4 48 of 49
        // numbers the next are 0 1 2 3 5 6, so advance gives 4 and two codes are replaced.
        for (; row < stop; ++row, out += kColumns) {
            std::memcpy(out, codes, kColumns);
            // Stops before advancing past the last row, which may hold the very last combination:
            // advance would then give -1, and the loop would start at column -1.
            if (row + 1 == end) break;
            // The next combination differs from this one from some column on.
            for (int column = ranks::advance(range.numbers, p); column < kColumns; ++column)
                codes[column] = range.codes[static_cast<std::size_t>(p[column])];
        }
        // The break above leaves `row` one short of `stop`, and without this the outer loop would
        // not end.
        row = stop;
        written = row - first;
    }
}

// Turns the smallest ranges into stored cells until at most kMost are left. When memory runs out
// the extra ranges simply stay, and a later write that ends here tries again.
void ResultsGrid::keepRangesFew() {
    while (ranges_.size() > CombinationRanges::kMost) {
        const std::size_t index = ranges_.smallest();
        const CombinationRange range = ranges_[index];
        int written = 0;
        try {
            storeCombinations(range.first, range.rows, range, range.rank, written);
        } catch (const std::bad_alloc&) {
            // The range stays and holds its rows as before; the rows stored so far go again.
            clearStored(range.first, range.first + written);
            return;
        }
        // Removed only once all its rows are stored, so the rows are held somewhere throughout.
        ranges_.remove(index);
    }
}

} // namespace numbrel
