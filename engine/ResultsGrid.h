#pragma once

#include "GridChunk.h"
#include "Selection.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace numbrel {

// The results grid's contents: six text columns, a row count, and cells that keep their
// text whatever the row count does. Rows at or beyond the row count keep hidden text that
// can still be read and written; a cell never written reads as empty.
//
// Built for the 13,983,817 rows of a 49-number run: a cell holding "0" to "99" or nothing
// costs one byte. Any other text (Open can write anything) is kept as single-byte text: the
// row's texts are packed into a byte arena of the row's chunk, each after its length, and
// the row finds them through one 32-bit offset. So a text cell costs its bytes plus about
// two. Rows are kept in large chunks that are allocated on first write and given back when
// a clear covers them whole, so growing by one row is amortised O(1) and never copies
// earlier rows.
class ResultsGrid {
public:
    static constexpr int kColumns = GridChunk::kColumns;
    // Room for a 49-number run (13,983,817 rows) with some to spare.
    static constexpr int kCapacity = 1 << 24;
    // The most text the cells hold together, in bytes (number cells not counted).
    static constexpr std::size_t kTextCapacity = std::size_t{1} << 30;

    using RowTexts = GridChunk::RowTexts;

    // `textCapacity` is kTextCapacity unless a test wants to reach the bound cheaply.
    explicit ResultsGrid(int rowCount = 6, std::size_t textCapacity = kTextCapacity);
    ~ResultsGrid();
    ResultsGrid(const ResultsGrid&) = delete;
    ResultsGrid& operator=(const ResultsGrid&) = delete;

    int rowCount() const { return rowCount_; }
    // A count below 1 gives 1; above kCapacity throws NumbrelError. Never erases text.
    void setRowCount(int count);

    QString cell(int column, int row) const;
    // Rows from 0 to kCapacity - 1 can be written, shown or not; beyond throws NumbrelError,
    // as does text beyond the text capacity. Cells hold single-byte text: a character
    // beyond U+00FF is kept as "?", as Save would write it.
    void setCell(int column, int row, const QString& text);
    // Writes six numbers into one row: the hot path of a run.
    void setRowNumbers(int row, const CombinationRow& values);
    // Writes all six cells of one row from single-byte texts: the path of Open. Returns
    // false, and changes nothing, when the row's text would take the grid beyond its text
    // capacity. Rows beyond the capacity throw NumbrelError as setCell does.
    bool setRowTexts(int row, const RowTexts& texts);
    // Empties every cell of rows [first, last).
    void clearRows(int first, int last);

    // Appends the row's six cell texts, each followed by ",", as single-byte text.
    void appendRowText(int row, QByteArray& out) const;
    QString rowText(int row) const;

    // The bytes of text the cells hold now, and the most they may hold.
    std::size_t textBytes() const { return textBytes_; }
    std::size_t textCapacity() const { return textCapacity_; }

    // Goes up on every change, so a view can tell cheaply whether it has anything to show.
    std::uint64_t revision() const { return revision_; }

private:
    const GridChunk* findChunk(int row) const;
    GridChunk& writableChunk(int row);
    void checkWritable(int column, int row) const;
    // Replaces row `row` with `codes`, taking the text of each side-text column from `texts`.
    // Changes nothing and returns false when the text capacity would be passed.
    bool writeRow(int row, const std::uint8_t* codes, const RowTexts& texts);

    int rowCount_ = 1;
    std::size_t textCapacity_;
    std::size_t textBytes_ = 0;
    std::uint64_t revision_ = 0;
    std::vector<std::unique_ptr<GridChunk>> chunks_;
};

} // namespace numbrel
