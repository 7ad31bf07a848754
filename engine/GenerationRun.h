#pragma once

#include "ResultsGrid.h"
#include "Selection.h"
#include "WindowSeams.h"

#include <QLocale>
#include <QString>

namespace numbrel {

inline constexpr double CombinationPrice = 2.5;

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
class AddCombinationRow {
public:
    explicit AddCombinationRow(RunWindow& window);
    void operator()(const CombinationRow& row);
    int count() const { return count_; }
    // Rows whose six cells are written (one less than count() when a write failed).
    int rowsWritten() const { return written_; }

private:
    RunWindow& window_;
    ResultsGrid& grid_;
    int rowNumber_ = 0;
    int count_ = 0;
    int written_ = 0;
};

// The Start command: empties the results, parses the selection and lists its combinations.
void StartBtnClick(RunWindow& window, RunState state);
// The Stop command: ends a run after the rows sharing its current first five positions.
void StopBtnClick(RunState state);
// The speed boxes are a pair: a change of one sets the other to the opposite state.
void FastCbClick(ParserWindow& window);
void SlowCbClick(ParserWindow& window);

} // namespace numbrel
