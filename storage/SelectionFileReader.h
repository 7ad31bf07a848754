#pragma once

#include "CellCodes.h"
#include "CombinationRank.h"
#include "CombinationText.h"
#include "MemoAppender.h"
#include "ResultsGrid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace numbrel {

// Open reads the file in blocks of this size, never the whole file at once.
inline constexpr std::size_t kSelectionReadBlockBytes = std::size_t{1} << 20;
// A line longer than this (line end not counted) stops Open with a message. A selection line
// is at most 147 characters and a row line a few dozen; a megabyte-long line is no selection
// file, and shown in the selection box it would take the window seconds to lay out.
inline constexpr std::size_t kSelectionMaxLineBytes = std::size_t{1} << 20;

// The line rules of a selection file, fed its bytes in pieces of any size: a line ends at CR,
// an LF right after the CR belongs to that end, Ctrl-Z ends the data, and a last line without
// an end counts. The first line goes to the memo; each later line fills all six cells of one
// grid row, from row 1 on. Knows nothing of files: whoever reads the file feeds it.
//
// A file Save wrote of a run lists the combinations of its selection line's numbers in run
// order, one a row. So when the selection line is a list of numbers a run can have (6 to 49 of
// them, each 0 to 99, each written as Save writes it and followed by ","), row r is expected to
// be the combination of rank r - 1, in the text Save gives it. Row lines that are exactly that
// text are kept as one range of combinations (ResultsGrid::setCombinationRows) instead of row
// by row (fewer than kFewRows of them, in a grid that has many ranges already, as rows): the
// grid reads the same either way. The range is written before any other row is
// stored, before any failure, and before feed() returns, so the grid is at every moment what
// storing each row as it came would have made it.
//
// Stops with NumbrelError at a line longer than kSelectionMaxLineBytes, at a row line beyond
// the grid's capacity, and at a row whose text would take the grid beyond its text capacity;
// what was put into the memo and the grid before stays.
class SelectionFileReader {
public:
    // With `recogniseRuns` false every row is stored as it comes, for comparing the two ways.
    SelectionFileReader(MemoAppender& memo, ResultsGrid& grid, bool recogniseRuns = true)
        : memo_(memo), grid_(grid), recogniseRuns_(recogniseRuns) {}

    // Takes the next bytes of the file; false once Ctrl-Z has ended the data (later bytes
    // are not looked at).
    bool feed(std::string_view bytes);
    // The end of the data.
    void finish();

private:
    // Counts bytes of the current line; called for every run of them, so kept inline.
    void take(std::size_t bytes) {
        lineBytes_ += bytes;
        if (lineBytes_ > kSelectionMaxLineBytes) failLongLine();
    }
    [[noreturn]] void failLongLine() const;
    [[noreturn]] void failTooManyRows() const;
    void beginLine() {
        writePending();
        if (lineNumber_ >= 1 && targetRow_ >= ResultsGrid::kCapacity) failTooManyRows();
        ++lineNumber_;
        inLine_ = true;
        lineBytes_ = 0;
    }
    void endLine();
    void storeRow();

    // At a line start (the LF of a CR LF may come first): takes the row lines from `p` on that
    // are the expected combinations whole, their CR within [p, end), and gives where it stopped:
    // at the start of a line that is not, or that does not end before `end`.
    const char* takeExpectedRows(const char* p, const char* end);
    // Ends a row line while a combination is expected: stores it, or adds it to the pending
    // range when it is the expected text.
    void endExpectedLine();
    // Whether the row line just read, its fields in fields_, is the expected text.
    bool isExpectedRow() const;
    // Takes the selection line's numbers as the candidates when a run can have them.
    void takeCandidates(std::string_view line);
    // The row line just ended was the expected combination: one more row of the pending range.
    void addPending() {
        if (pendingRows_ == 0) pendingFirst_ = targetRow_;
        ++pendingRows_;
        ++targetRow_;
        expectNext();
    }
    // Moves the expected combination on to the next row's.
    void expectNext();
    // Writes the pending range into the grid.
    void writePending() {
        if (pendingRows_ > 0) writePendingRange();
    }
    void writePendingRange();
    // Stores rows [first, first + rows) of the run as stored rows, one by one.
    void storeOneByOne(int first, int rows);

    MemoAppender& memo_;
    ResultsGrid& grid_;
    bool recogniseRuns_;
    long long lineNumber_ = 0; // lines begun so far; line 1 is the selection line
    bool inLine_ = false;      // some character of the current line has been read
    bool afterCr_ = false;
    bool ended_ = false; // Ctrl-Z seen
    std::size_t lineBytes_ = 0;
    std::string firstLine_;
    std::string fields_[ResultsGrid::kColumns];
    int field_ = 0; // kColumns once the sixth "," is passed: the rest is dropped
    int targetRow_ = 1;

    // The run the rows may come from: its numbers, and the combination of rank targetRow_ - 1,
    // expected as the next row line, with its text. Nothing is expected once the row lines
    // pass the run's last combination, or when the selection line is no run's.
    int candidateCount_ = 0;
    std::array<std::int32_t, ranks::kMostNumbers> candidates_{};
    std::array<std::uint8_t, ranks::kMostNumbers> candidateCodes_{}; // their cell codes
    bool expecting_ = false;
    ranks::Positions positions_{};
    CombinationText expected_;
    // Rows [pendingFirst_, pendingFirst_ + pendingRows_) are expected combinations not yet
    // written.
    int pendingFirst_ = 0;
    int pendingRows_ = 0;
    int rangeEnd_ = 0; // the row after the range written last, which a range from there joins
    static constexpr int kFewRows = 64;
};

} // namespace numbrel
