#pragma once

#include "CombinationRanges.h"
#include "CombinationRank.h"
#include "Selection.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace numbrel {

class GridChunk;
class GridRowReader;

// The results grid's contents: six text columns, a row count, and cells that keep their
// text whatever the row count does. Rows at or beyond the row count keep hidden text that
// can still be read and written; a cell never written reads as empty.
//
// Built for the 13,983,817 rows of a 49-number run, it holds ranges of combinations, and one
// byte a cell for everything else. The rows a run lists are a pure function of its numbers,
// so rows [a, a + k) that are the combinations of rank r, r + 1, ... of a selection are kept
// as that one fact and made when read (CombinationRanges.h). Every write first takes the rows
// it touches out of any range. Other rows are stored in chunks of a million rows
// (GridChunk.h), allocated on first write and given back when emptied: a cell holding "0" to
// "99" or nothing costs one byte, and any other text (Open can write anything) is kept as
// single-byte text beside its row, costing its bytes plus about two.
class ResultsGrid {
public:
    static constexpr int kColumns = ranks::kChoose;
    // Room for a 49-number run (13,983,817 rows) with some to spare.
    static constexpr int kCapacity = 1 << 24;
    // The most text the cells hold together, in bytes (number cells not counted).
    static constexpr std::size_t kTextCapacity = std::size_t{1} << 30;

    // The texts of a row's six cells.
    using RowTexts = std::array<std::string_view, kColumns>;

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
    // Writes six numbers into one row: the path of a run's rows one by one.
    void setRowNumbers(int row, const CombinationRow& values);
    // Writes all six cells of one row from single-byte texts: the path of Open. Returns
    // false, and changes nothing, when the row's text would take the grid beyond its text
    // capacity. Rows beyond the capacity throw NumbrelError as setCell does.
    bool setRowTexts(int row, const RowTexts& texts);
    // Rows [first, first + count) become the combinations of rank `rank` to rank + count - 1
    // of `numbers` (6 to 49 of them, each 0 to 99), in the order a run lists them: the same as
    // setRowNumbers for each in turn, at the cost of one write. Rows beyond the capacity
    // throw NumbrelError and a request outside the numbers' combinations std::invalid_argument;
    // both change nothing, and so does std::bad_alloc.
    void setCombinationRows(int first, int count, std::span<const std::int32_t> numbers,
                            std::uint32_t rank);
    // Empties every cell of rows [first, last).
    void clearRows(int first, int last);

    // The bytes of text the cells hold now, and the most they may hold.
    std::size_t textBytes() const { return textBytes_; }
    std::size_t textCapacity() const { return textCapacity_; }

    // Goes up on every change, so a view can tell cheaply whether it has anything to show.
    std::uint64_t revision() const { return revision_; }

    // How the rows are kept, for tests: the number of ranges, and whether a row is in one.
    int rangeCount() const { return static_cast<int>(ranges_.size()); }
    bool isRangeRow(int row) const { return ranges_.find(row) != nullptr; }

private:
    friend class GridRowReader;

    const GridChunk* findChunk(int row) const;
    GridChunk& writableChunk(int row);
    void checkWritable(int column, int row) const;
    // Replaces row `row` with `codes`, taking the text of each side-text column from `texts`.
    // Changes nothing and returns false when the text capacity would be passed.
    bool writeRow(int row, const std::uint8_t* codes, const RowTexts& texts);
    // Empties the stored cells of rows [first, last), giving back what they took.
    void clearStored(int first, int last);
    // When a range holds `row`, stores the row's six values and takes it out of the range,
    // so that a write finds the row's cells stored. Reads stay the same; throws
    // std::bad_alloc, changing nothing.
    void detachRow(int row);
    // Takes rows [first, last) out of every range. Throws std::bad_alloc, changing nothing.
    void cutRanges(int first, int last);
    // Stores `count` rows from `first`: the combinations of `range`'s numbers from rank
    // `rank` on, written into the chunks in bulk. `written` counts the rows done, so that a
    // failure (std::bad_alloc) can be undone.
    void storeCombinations(int first, int count, const CombinationRange& range, std::uint32_t rank,
                           int& written);
    // The codes of row `row` of `range`. The view reads the cells of one row one after the
    // other, and rows in order, so the combination last made is kept and the next one made
    // from it.
    void readRangeRow(const CombinationRange& range, int row, std::uint8_t* codes) const;
    // Stores the rows of the smallest ranges while there are more than CombinationRanges::kMost.
    // Changes nothing a read sees, and stops where memory runs out.
    void keepRangesFew();

    int rowCount_ = 1;
    std::size_t textCapacity_;
    std::size_t textBytes_ = 0;
    std::uint64_t revision_ = 0;
    std::vector<std::unique_ptr<GridChunk>> chunks_;
    CombinationRanges ranges_;
    // The range row read last, valid while the revision is the same.
    struct ReadCursor {
        std::uint64_t revision = ~std::uint64_t{0};
        int row = -1;
        ranks::Positions positions{};
    };
    mutable ReadCursor readCursor_;
};

} // namespace numbrel
