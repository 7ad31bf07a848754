#pragma once

#include "MemoAppender.h"
#include "ResultsGrid.h"

#include <cstddef>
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
// Stops with NumbrelError at a line longer than kSelectionMaxLineBytes, at a row line beyond
// the grid's capacity, and at a row whose text would take the grid beyond its text capacity;
// what was put into the memo and the grid before stays.
class SelectionFileReader {
public:
    SelectionFileReader(MemoAppender& memo, ResultsGrid& grid) : memo_(memo), grid_(grid) {}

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
        if (lineNumber_ >= 1 && targetRow_ >= ResultsGrid::kCapacity) failTooManyRows();
        ++lineNumber_;
        inLine_ = true;
        lineBytes_ = 0;
    }
    void endLine();
    void storeRow();

    MemoAppender& memo_;
    ResultsGrid& grid_;
    long long lineNumber_ = 0; // lines begun so far; line 1 is the selection line
    bool inLine_ = false;      // some character of the current line has been read
    bool afterCr_ = false;
    bool ended_ = false; // Ctrl-Z seen
    std::size_t lineBytes_ = 0;
    std::string firstLine_;
    std::string fields_[ResultsGrid::kColumns];
    int field_ = 0; // kColumns once the sixth "," is passed: the rest is dropped
    int targetRow_ = 1;
};

} // namespace numbrel
