// Open and Start together: a file of arbitrary bytes is opened into a window with a grid of
// a few rows, and Start then runs on what Open put in the memo (the added line is one memo
// line, its line feeds included, as the text box keeps it; an empty last line is no line).
//
// Input: the first byte is the script (bits 0-1 and 2-3: the answers to the first and second
// Yes/No box; bit 4: "Extra Slow" checked; bits 5-7: the grid's row count less one); the rest
// is the file. An Extra Slow run is stopped from its 200th row on, so it costs no more than a
// few hundred rows; the pass under way then still comes out. An Extra Fast run cannot be
// stopped and lists every combination, up to 13,983,816 of them, kept as ranges.
//
// Properties: Open fills rows 1 on with the file's row lines (SelectionFileRules.h). After a
// parse that goes on, the grid holds exactly the combinations of the parsed list in their order
// in rows 1 to N (row 0 empty, row count N + 1) and the totals say N and its cost; after a
// parse that stops or fails, every row that was shown is blank, the totals are empty and the
// row count is unchanged. The list never holds more entries than the memo
// has commas, nor a value outside 0 to 99, and Generating is false at the end.

#include "Combinations.h"
#include "FakeRunWindow.h"
#include "FuzzSupport.h"
#include "GenerationRun.h"
#include "GridRowReader.h"
#include "GridTexts.h"
#include "MemoAppender.h"
#include "NumbrelError.h"
#include "ResultsGrid.h"
#include "SelectionFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace numbrel;

namespace {

constexpr int kStopAtRow = 200;

// The fake window with Open's memo and, at Extra Slow, a Stop from the 200th row on (clicked
// while events are dispatched, as the user would). One window serves every
// input: reset() puts it back as new, emptying only the grid rows the last input used, so an
// input does not pay for fresh grid memory.
class Window : public FakeRunWindow, public MemoAppender {
public:
    bool* generating = nullptr;
    SelectionNumbers* numberList = nullptr;
    int rows = 0;

    void reset(int rowCount) {
        resultsGrid.clearRows(0, std::max(resultsGrid.rowCount(), usedRows));
        resultsGrid.setRowCount(rowCount);
        usedRows = 0;
        lines.clear();
        shown.clear();
        answers.clear();
        combinationText.clear();
        moneyText.clear();
        runningCount = -1;
        busy = false;
        busyChanges.clear();
        repaints = 0;
        dispatches = 0;
        rows = 0;
    }
    int usedRows = 0; // rows Open may have written beyond the row count

    void appendMemoLine(const QString& line) override {
        if (!line.isEmpty()) lines << line;
    }
    void processPendingEvents() override {
        FakeRunWindow::processPendingEvents();
        if (++rows >= kStopAtRow) StopGeneration(RunState{*generating, *numberList});
    }
};

// Rows beyond these are checked one in kSampleEvery, so that a 49-number run costs well under
// a second.
constexpr int kCheckAllRows = 20'000;
constexpr int kSampleEvery = 4999;

// Checks grid rows 1, 2, ... against the rows a run over `list` gives when stopped during row
// `stopAt` (0: never): the combinations in order, up to the end of the pass (the rows sharing
// their first five positions) holding that row. Gives how many rows there are.
int checkRows(const ResultsGrid& grid, const SelectionNumbers& list, int stopAt) {
    const int n = static_cast<int>(list.size());
    int row = 0;
    GridRowReader reader(grid, 1, ResultsGrid::kCapacity);
    forEachSixOf(n, [&](const std::array<int, 6>& p) {
        ++row;
        const std::string_view read = reader.next();
        if (row <= kCheckAllRows || row % kSampleEvery == 0) {
            QByteArray expected;
            for (const int position : p)
                expected += QByteArray::number(list[static_cast<std::size_t>(position)]) + ',';
            FUZZ_CHECK(read == std::string_view(expected.constData()));
            FUZZ_CHECK(grid.cell(row % 6, row) ==
                       QString::number(list[static_cast<std::size_t>(p[row % 6])]));
        }
        return stopAt == 0 || row < stopAt || p[5] != n - 1;
    });
    return row;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned script = data[0];
    const fuzz::ScratchDir& scratch = fuzz::ScratchDir::instance();

    bool generating = false;
    SelectionNumbers numberList;
    static Window window;
    window.reset(1 + static_cast<int>(script >> 5));
    window.usedRows = static_cast<int>(size) + 2;
    window.generating = &generating;
    window.numberList = &numberList;
    window.slow = (script & 0x10u) != 0;
    window.fast = !window.slow;
    window.answers = {fuzz::answerFromBits(script), fuzz::answerFromBits(script >> 2)};
    const int startRows = window.resultsGrid.rowCount();

    try {
        ReadSelectionFile(scratch.write("input.txt", data + 1, size - 1), window,
                          window.resultsGrid);
    } catch (const NumbrelError&) {
        FUZZ_CHECK(false); // no input this small reaches a limit of the reader
    }
    FUZZ_CHECK(window.resultsGrid.rowCount() == startRows);
    // Open's rows are the file's row lines, whether it kept them as a run's ranges or not.
    const fuzz::ExpectedFile file = fuzz::ExpectFile(fuzz::bytesOf(data + 1, size - 1));
    for (std::size_t line = 0; line < file.rows.size(); ++line)
        for (int column = 0; column < ResultsGrid::kColumns; ++column)
            FUZZ_CHECK(window.resultsGrid.cell(column, static_cast<int>(line) + 1) ==
                       QString::fromLatin1(file.rows[line][static_cast<std::size_t>(column)]));
    const fuzz::ExpectedParse expected =
        fuzz::ExpectParse(window.lines, window.slow, window.answers, numberList);

    bool failed = false;
    try {
        RunGeneration(window, RunState{generating, numberList});
    } catch (const NumbrelError& failure) {
        FUZZ_CHECK(failure.message() == QLatin1String("'' is not a valid integer value"));
        failed = true;
    }

    const ResultsGrid& grid = window.resultsGrid;
    FUZZ_CHECK(!generating);
    FUZZ_CHECK(!window.busy);
    qsizetype commas = 0;
    for (const QString& line : window.lines)
        commas += line.count(QLatin1Char(','));
    FUZZ_CHECK(static_cast<qsizetype>(numberList.size()) <= commas);
    for (const std::int32_t value : numberList)
        FUZZ_CHECK(value >= 0 && value <= 99);

    FUZZ_CHECK(failed == (expected.end == fuzz::ParseEnd::ConversionFailure));
    FUZZ_CHECK(numberList == expected.numberList);
    FUZZ_CHECK(window.fast == expected.fastChecked);
    if (expected.end != fuzz::ParseEnd::GoOn) {
        // A parser stop or failure: blank rows, empty totals, the row count as it was.
        FUZZ_CHECK(window.combinationText.isEmpty() && window.moneyText.isEmpty());
        FUZZ_CHECK(grid.rowCount() == startRows);
        for (int row = 0; row < startRows; ++row)
            FUZZ_CHECK(rowText(grid, row) == QStringLiteral(",,,,,,"));
        return 0;
    }

    const int count = checkRows(grid, numberList, window.slow ? kStopAtRow : 0);
    FUZZ_CHECK(window.combinationText == QString::number(count));
    FUZZ_CHECK(window.moneyText == CostText(count));
    FUZZ_CHECK(grid.rowCount() == count + 1);
    FUZZ_CHECK(rowText(grid, 0) == QStringLiteral(",,,,,,"));
    return 0;
}
