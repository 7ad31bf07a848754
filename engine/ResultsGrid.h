#pragma once

#include "Selection.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace numbrel {

// The results grid's contents: six text columns, a row count, and cells that keep their
// text whatever the row count does. Rows at or beyond the row count keep hidden text that
// can still be read and written; a cell never written reads as empty.
//
// Built for the 13,983,817 rows of a 49-number run: a cell holding "0" to "99" or nothing
// costs one byte, any other text lives in a side table. Rows are kept in large chunks that
// are allocated on first write and given back when a clear covers them whole, so growing
// by one row is amortised O(1) and never copies earlier rows.
class ResultsGrid {
public:
    static constexpr int kColumns = 6;
    // Room for a 49-number run (13,983,817 rows) with some to spare.
    static constexpr int kCapacity = 1 << 24;

    explicit ResultsGrid(int rowCount = 6);
    ~ResultsGrid();
    ResultsGrid(const ResultsGrid&) = delete;
    ResultsGrid& operator=(const ResultsGrid&) = delete;

    int rowCount() const { return rowCount_; }
    // A count below 1 gives 1; above kCapacity throws NumbrelError. Never erases text.
    void setRowCount(int count);

    QString cell(int column, int row) const;
    // Rows from 0 to kCapacity - 1 can be written, shown or not; beyond throws NumbrelError.
    void setCell(int column, int row, const QString& text);
    // Writes six numbers into one row: the hot path of a run.
    void setRowNumbers(int row, const CombinationRow& values);
    // Empties every cell of rows [first, last).
    void clearRows(int first, int last);

    // Appends the row's six cell texts, each followed by ",", as single-byte text.
    void appendRowText(int row, QByteArray& out) const;
    QString rowText(int row) const;

    // Goes up on every change, so a view can tell cheaply whether it has anything to show.
    std::uint64_t revision() const { return revision_; }

private:
    static constexpr int kChunkShift = 20; // 1,048,576 rows, 6 MiB per chunk
    static constexpr int kChunkRows = 1 << kChunkShift;
    static constexpr std::uint8_t kEmpty = 0;       // zeroed memory reads as empty cells
    static constexpr std::uint8_t kSideText = 0xFF; // text kept in sideText_
    // Codes 1 to 100 stand for the numbers 0 to 99.

    struct Chunk;
    struct ChunkDeleter {
        void operator()(Chunk* chunk) const;
    };
    using ChunkPtr = std::unique_ptr<Chunk, ChunkDeleter>;

    const std::uint8_t* findRow(int row) const;
    std::uint8_t* writableRow(int row);
    void checkWritable(int column, int row) const;
    void storeCode(std::uint8_t* cellCode, int column, int row, std::uint8_t code);
    static std::uint64_t sideKey(int column, int row) {
        return static_cast<std::uint64_t>(row) * kColumns + static_cast<std::uint64_t>(column);
    }
    void eraseSideText(int first, int last);

    int rowCount_ = 1;
    std::uint64_t revision_ = 0;
    std::vector<ChunkPtr> chunks_;
    std::unordered_map<std::uint64_t, QString> sideText_;
};

} // namespace numbrel
