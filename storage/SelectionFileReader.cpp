#include "SelectionFileReader.h"

#include "NumbrelError.h"

#include <QString>

#include <cstring>
#include <new>
#include <span>

namespace numbrel {

namespace {

constexpr char kCtrlZ = '\x1a';

// The end of the run of ordinary characters starting at p.
const char* runEnd(const char* p, const char* end, bool commaEnds) {
    while (p < end && *p != '\r' && *p != kCtrlZ && !(commaEnds && *p == ','))
        ++p;
    return p;
}

} // namespace

bool SelectionFileReader::feed(std::string_view bytes) {
    if (ended_) return false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (expecting_ && !inLine_) p = takeExpectedRows(p, end);
    while (p < end) {
        if (afterCr_) {
            afterCr_ = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        const char c = *p;
        if (c == '\r') {
            endLine();
            afterCr_ = true;
            ++p;
            if (expecting_) p = takeExpectedRows(p, end);
            continue;
        }
        if (c == kCtrlZ) {
            ended_ = true;
            writePending();
            return false;
        }
        if (!inLine_) beginLine();
        if (lineNumber_ == 1) {
            const char* stop = runEnd(p, end, false);
            take(static_cast<std::size_t>(stop - p));
            firstLine_.append(p, static_cast<std::size_t>(stop - p));
            p = stop;
        } else if (c == ',') {
            take(1);
            if (field_ < ResultsGrid::kColumns) ++field_;
            ++p;
        } else {
            const char* stop = runEnd(p, end, true);
            take(static_cast<std::size_t>(stop - p));
            if (field_ < ResultsGrid::kColumns)
                fields_[field_].append(p, static_cast<std::size_t>(stop - p));
            p = stop;
        }
    }
    writePending(); // the caller may stop reading before the next piece (a read error)
    return true;
}

void SelectionFileReader::finish() {
    if (inLine_) endLine();
    writePending();
}

const char* SelectionFileReader::takeExpectedRows(const char* p, const char* end) {
    if (afterCr_) {
        if (p == end) return p;
        afterCr_ = false;
        if (*p == '\n') ++p;
    }
    // The row lines of a run's file: one compare a line, as long as its CR lies in this piece.
    // A line cut by the piece's end is left to the byte path, and compared once it has ended.
    while (expecting_) {
        const std::size_t length = expected_.size();
        if (static_cast<std::size_t>(end - p) <= length || p[length] != '\r' ||
            *p != *expected_.data() || std::memcmp(p, expected_.data(), length) != 0)
            break;
        if (targetRow_ >= ResultsGrid::kCapacity) break; // for the byte path to fail as always
        ++lineNumber_; // the line begins and ends: beginLine() and endLine() in one
        addPending();
        p += length + 1;
        if (p == end) {
            afterCr_ = true;
            break;
        }
        if (*p == '\n') ++p;
    }
    return p;
}

void SelectionFileReader::endExpectedLine() {
    if (isExpectedRow()) {
        // The expected combination, read in more than one step.
        field_ = 0;
        for (std::string& f : fields_)
            f.clear();
        addPending();
    } else {
        storeRow();
        expectNext();
    }
}

bool SelectionFileReader::isExpectedRow() const {
    // The line is the expected text when it is as long, and has six fields, each the expected
    // cell's text: then nothing follows the sixth ",".
    if (lineBytes_ != expected_.size() || field_ != ResultsGrid::kColumns) return false;
    std::size_t start = 0;
    for (int column = 0; column < ResultsGrid::kColumns; ++column) {
        const std::size_t cellEnd = expected_.cellEnd(column) - 1; // without its ","
        if (std::string_view(expected_.data() + start, cellEnd - start) != fields_[column])
            return false;
        start = cellEnd + 1;
    }
    return true;
}

void SelectionFileReader::takeCandidates(std::string_view line) {
    if (!recogniseRuns_) return;
    // Each number as a cell of a row line holds it (the cell codes' own reading), then ",".
    int count = 0;
    while (!line.empty()) {
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos || count == ranks::kMostNumbers) return;
        const std::uint8_t code = cellcodes::encode(line.substr(0, comma));
        if (!cellcodes::isNumberCode(code)) return;
        candidateCodes_[static_cast<std::size_t>(count)] = code;
        candidates_[static_cast<std::size_t>(count)] = code - 1;
        ++count;
        line.remove_prefix(comma + 1);
    }
    if (count < ranks::kChoose) return;
    candidateCount_ = count;
    for (int k = 0; k < ranks::kChoose; ++k)
        positions_[static_cast<std::size_t>(k)] = k;
    expected_.make(candidateCodes_.data(), positions_, 0);
    expecting_ = true;
}

void SelectionFileReader::expectNext() {
    const int from = ranks::advance(candidateCount_, positions_);
    if (from < 0) {
        expecting_ = false; // past the run's last combination
        return;
    }
    expected_.make(candidateCodes_.data(), positions_, from);
}

void SelectionFileReader::writePendingRange() {
    const int first = pendingFirst_;
    const int rows = pendingRows_;
    pendingRows_ = 0;
    // A few rows that would be one more range of a grid that has many already are stored as
    // rows: past CombinationRanges::kMost ranges each new one costs the grid a search and the
    // storing of its smallest, far more than a few rows cost (a file whose every other row
    // was edited).
    if (first != rangeEnd_ && rows < kFewRows &&
        grid_.rangeCount() >= static_cast<int>(CombinationRanges::kMost / 2)) {
        storeOneByOne(first, rows);
        return;
    }
    const std::span<const std::int32_t> numbers(candidates_.data(),
                                                static_cast<std::size_t>(candidateCount_));
    try {
        grid_.setCombinationRows(first, rows, numbers, static_cast<std::uint32_t>(first - 1));
        rangeEnd_ = first + rows;
    } catch (const std::bad_alloc&) {
        // No memory even for a range (which changed nothing): the rows one by one, as any
        // row is stored. When memory runs out there too, the failure leaves the rows before
        // the failing one stored, as reading row by row leaves them.
        storeOneByOne(first, rows);
    }
}

void SelectionFileReader::storeOneByOne(int first, int rows) {
    ranks::Positions p = ranks::unrank(candidateCount_, static_cast<std::uint32_t>(first - 1));
    for (int row = first;; ++row) {
        CombinationRow values{};
        for (int k = 0; k < ranks::kChoose; ++k)
            values[static_cast<std::size_t>(k)] =
                candidates_[static_cast<std::size_t>(p[static_cast<std::size_t>(k)])];
        grid_.setRowNumbers(row, values);
        if (row + 1 == first + rows) break;
        ranks::advance(candidateCount_, p);
    }
}

void SelectionFileReader::failLongLine() const {
    throw NumbrelError(QStringLiteral("Line %1 of the file is longer than %2 bytes; it and the "
                                      "lines after it were not read")
                           .arg(lineNumber_)
                           .arg(static_cast<qulonglong>(kSelectionMaxLineBytes)));
}

void SelectionFileReader::failTooManyRows() const {
    throw NumbrelError(QStringLiteral("The file has more rows than the results grid can hold; "
                                      "only the first %1 were read")
                           .arg(ResultsGrid::kCapacity - 1));
}

void SelectionFileReader::endLine() {
    if (!inLine_) beginLine(); // an empty line
    inLine_ = false;
    if (lineNumber_ == 1) {
        memo_.appendMemoLine(
            QString::fromLatin1(firstLine_.data(), static_cast<qsizetype>(firstLine_.size())));
        takeCandidates(firstLine_);
        std::string().swap(firstLine_);
    } else if (!expecting_) {
        storeRow();
    } else {
        endExpectedLine();
    }
}

void SelectionFileReader::storeRow() {
    ResultsGrid::RowTexts texts;
    for (int k = 0; k < ResultsGrid::kColumns; ++k)
        texts[static_cast<std::size_t>(k)] = fields_[k];
    if (!grid_.setRowTexts(targetRow_, texts))
        throw NumbrelError(QStringLiteral("The file has more text than the results grid can hold "
                                          "(%1 bytes); only the first %2 rows were read")
                               .arg(static_cast<qulonglong>(grid_.textCapacity()))
                               .arg(targetRow_ - 1));
    ++targetRow_;
    field_ = 0;
    for (std::string& f : fields_) {
        if (f.capacity() > 4096)
            std::string().swap(f); // a long field's memory goes back at once
        else
            f.clear();
    }
}

} // namespace numbrel
