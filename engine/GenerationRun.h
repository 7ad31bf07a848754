#pragma once

#include "ResultsGrid.h"
#include "Selection.h"
#include "WindowSeams.h"

#include <QLocale>
#include <QString>

#include <array>

namespace numbrel {

inline constexpr double kCombinationPrice = 2.5;

// The state a run shares with the rest of the program (kept beside the main window).
struct RunState {
    bool& generating;
    SelectionNumbers& numberList;
};

// The cost of `count` combinations as the general format shows it: up to 15 significant
// digits, the locale's decimal separator, no grouping, no trailing zeros.
QString CostText(int count, const QLocale& locale = QLocale::system());

// The Start command's row handler: puts the k-th combination into grid row k, with the
// running count. Defined here so the enumerator's per-row call inlines.
//
// At Extra Fast no event is dispatched, so once a pass begins there, nothing can stop the run,
// switch its speed or change the list any more: the rest of the run is a pure function of the
// list, and takeRest() puts it into the grid in one write, moving the row number, row count,
// running count and totals exactly as the rows one by one would.
class AddCombinationRow {
public:
    AddCombinationRow(RunWindow& window, const SelectionNumbers& numberList);
    void operator()(const CombinationRow& row);
    // The enumerator's look before each pass: takes every remaining row, from the pass that
    // begins at `positions`, when nothing can change them any more. `row` holds the values
    // of the first five columns as the run read them; n is the list's length at the start.
    bool takeRest(int n, const std::array<int, 6>& positions, const CombinationRow& row);
    int count() const { return count_; }
    // Rows whose six cells are written (one less than count() when a write failed).
    int rowsWritten() const { return written_; }

private:
    RunWindow& window_;
    ResultsGrid& grid_;
    const SelectionNumbers& numberList_;
    int rowNumber_ = 0;
    int count_ = 0;
    int written_ = 0;
};

// The Start command: empties the results, parses the selection and lists its combinations.
void RunGeneration(RunWindow& window, RunState state);
// The Stop command: ends a run after the rows sharing its current first five positions.
void StopGeneration(RunState state);
// The speed boxes are a pair: a change of one sets the other to the opposite state.
void FollowFastBox(ParserWindow& window);
void FollowSlowBox(ParserWindow& window);

} // namespace numbrel
