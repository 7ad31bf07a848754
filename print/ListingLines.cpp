#include "ListingLines.h"

#include "GridRowReader.h"
#include "ResultsGrid.h"
#include "WindowSeams.h"

#include <QByteArray>

#include <string_view>

namespace numbrel {

namespace {
constexpr int kRowsPerLine = 7;
constexpr char kRowGap[] = "    ";
} // namespace

void BuildListing(const MemoLines& memo, const ResultsGrid& grid, ListingSink& sink) {
    sink.printLine(kSelectedNumbersHeading.toString());
    const int memoLines = memo.memoLineCount();
    for (int index = 0; index < memoLines; ++index)
        sink.printLine(memo.memoLine(index));
    sink.printLine(kCombinationsHeading.toString());

    // Row texts are single-byte text, so the line is built as bytes and widened once.
    QByteArray line;
    line.reserve(256);
    int rowsInLine = 0;
    GridRowReader rows(grid, 1, grid.rowCount());
    while (!rows.atEnd()) {
        const std::string_view text = rows.next();
        line.append(text.data(), static_cast<qsizetype>(text.size()));
        line.append(kRowGap);
        if (++rowsInLine == kRowsPerLine) {
            sink.printLine(QString::fromLatin1(line));
            line.resize(0); // keeps the capacity for the next line
            rowsInLine = 0;
        }
    }
    if (rowsInLine > 0) sink.printLine(QString::fromLatin1(line));
}

} // namespace numbrel
