// The selection file reader fed arbitrary bytes in pieces the input chooses, into a grid of a
// few rows (1 to 5, from the file's length, so no byte of the file is spent on it). Rows 0 to
// the row count + 2 hold marker texts before the Open.
//
// Input: the first byte's low three bits give a number of cuts c; the next c bytes give the
// lengths of the first c pieces (0 to 255 each, so a piece can be empty and any byte of a
// short file can start a piece); what follows the cuts is the file, and whatever is left of
// it after the c pieces is the last piece. So every state the reader can be in at the end of
// a read block is reached with inputs of a few bytes.
//
// Properties: the reader never changes the row count and never writes a cell holding ",", a
// carriage return or Ctrl-Z; it adds at most one memo line; every row it writes, and every row
// it leaves alone, is what the line rules of the file give. Open of the same bytes as a real
// file gives the same memo line and rows. Then Save of the grid Open produced makes a file of
// exactly the selection line and rows 1 to row count - 1, and that file reads back to the same
// cells.

#include "FakeMemo.h"
#include "FuzzSupport.h"
#include "GridTexts.h"
#include "NumbrelError.h"
#include "ResultsGrid.h"
#include "SelectionFile.h"
#include "SelectionFileReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace numbrel;

namespace {

QString marker(int column, int row) {
    return QStringLiteral("m%1.%2").arg(column).arg(row);
}

bool cleanCell(const QString& text) {
    return !text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('\r')) &&
           !text.contains(QChar(26));
}

QByteArray readAll(const QString& path) {
    QByteArray bytes;
    std::FILE* in = std::fopen(path.toLocal8Bit().constData(), "rb");
    FUZZ_CHECK(in != nullptr);
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0)
        bytes.append(block, static_cast<qsizetype>(got));
    std::fclose(in);
    return bytes;
}

// Grids are kept from one input to the next and emptied as a Start empties its grid, so an
// input does not pay for fresh grid memory; only the rows an input used are emptied.
class ReusedGrid {
public:
    ResultsGrid& take(int rowCount) {
        grid_.clearRows(0, used_);
        grid_.setRowCount(rowCount);
        used_ = 0;
        return grid_;
    }
    void used(int rows) { used_ = std::max(used_, rows); }

private:
    ResultsGrid grid_;
    int used_ = ResultsGrid::kCapacity; // all of it, the first time
};

void markRows(ResultsGrid& grid, int marked) {
    for (int row = 0; row < marked; ++row)
        for (int column = 0; column < ResultsGrid::kColumns; ++column)
            grid.setCell(column, row, marker(column, row));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cutCount = std::min<std::size_t>(data[0] & 7u, size - 1);
    const std::uint8_t* const cuts = data + 1;
    data += 1 + cutCount;
    size -= 1 + cutCount;

    const fuzz::ScratchDir& scratch = fuzz::ScratchDir::instance();
    static ReusedGrid opened;
    static ReusedGrid fromFile;
    static ReusedGrid reopened;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const int rowCount = 1 + static_cast<int>(size % 5);
    const int marked = rowCount + 3;

    // The reader fed the pieces.
    ResultsGrid& grid = opened.take(rowCount);
    opened.used(std::max(marked, static_cast<int>(size) + 2));
    markRows(grid, marked);
    FakeMemo memo;
    {
        SelectionFileReader reader(memo, grid);
        std::size_t from = 0;
        bool more = true;
        for (std::size_t k = 0; k <= cutCount && more; ++k) {
            const std::size_t length =
                k < cutCount ? std::min<std::size_t>(cuts[k], size - from) : size - from;
            more =
                reader.feed(std::string_view(reinterpret_cast<const char*>(data) + from, length));
            from += length;
        }
        reader.finish();
    }

    const fuzz::ExpectedFile expected = fuzz::ExpectFile(bytes);
    FUZZ_CHECK(grid.rowCount() == rowCount);
    FUZZ_CHECK(memo.lines.size() == (expected.hasFirstLine ? 1 : 0));
    if (expected.hasFirstLine) FUZZ_CHECK(memo.lines[0] == QString::fromLatin1(expected.firstLine));
    const int rowsRead = static_cast<int>(expected.rows.size());
    const int rowsToCheck = std::max(marked, rowsRead + 1);
    for (int row = 0; row < rowsToCheck; ++row) {
        for (int column = 0; column < ResultsGrid::kColumns; ++column) {
            const QString cell = grid.cell(column, row);
            FUZZ_CHECK(cleanCell(cell));
            if (row >= 1 && row <= rowsRead)
                FUZZ_CHECK(cell == QString::fromLatin1(expected.rows[static_cast<std::size_t>(
                                       row - 1)][static_cast<std::size_t>(column)]));
            else
                FUZZ_CHECK(cell == (row < marked ? marker(column, row) : QString()));
        }
    }

    // The same bytes opened as a real file.
    ResultsGrid& viaFile = fromFile.take(rowCount);
    fromFile.used(std::max(marked, static_cast<int>(size) + 2));
    markRows(viaFile, marked);
    FakeMemo memoViaFile;
    ReadSelectionFile(scratch.write("input.txt", data, size), memoViaFile, viaFile);
    FUZZ_CHECK(memoViaFile.lines == memo.lines);
    FUZZ_CHECK(viaFile.rowCount() == rowCount);
    for (int row = 0; row < rowsToCheck; ++row)
        FUZZ_CHECK(rowText(viaFile, row) == rowText(grid, row));

    // Save what Open produced, with a selection taken from the input, and read it back.
    SelectionNumbers numberList;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 3); ++i)
        numberList.push_back(static_cast<std::int32_t>(data[i]) - 100);
    const QString saved = scratch.path("saved.txt");
    WriteSelectionFile(saved, numberList, grid);

    QByteArray file;
    for (const std::int32_t number : numberList)
        file += QByteArray::number(number) + ',';
    file += "\r\n";
    for (int row = 1; row < rowCount; ++row)
        file += rowText(grid, row).toLatin1() + "\r\n";
    FUZZ_CHECK(readAll(saved) == file);

    ResultsGrid& again = reopened.take(rowCount);
    reopened.used(rowCount + 1);
    FakeMemo memoAgain;
    ReadSelectionFile(saved, memoAgain, again);
    FUZZ_CHECK(again.rowCount() == rowCount);
    FUZZ_CHECK(memoAgain.lines.size() == 1);
    FUZZ_CHECK(memoAgain.lines[0] == QString::fromLatin1(file.left(file.indexOf('\r'))));
    for (int row = 1; row < rowCount; ++row)
        for (int column = 0; column < ResultsGrid::kColumns; ++column)
            FUZZ_CHECK(again.cell(column, row) == grid.cell(column, row));
    FUZZ_CHECK(rowText(again, 0) == QStringLiteral(",,,,,,"));
    FUZZ_CHECK(rowText(again, rowCount) == QStringLiteral(",,,,,,"));
    return 0;
}
