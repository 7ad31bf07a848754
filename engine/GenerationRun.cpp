#include "GenerationRun.h"

#include "CombinationEnumerator.h"
#include "ResultsGrid.h"
#include "SelectionParser.h"

namespace numbrel {

QString CostText(int count, const QLocale& locale) {
    QLocale format(locale);
    format.setNumberOptions(QLocale::OmitGroupSeparator);
    return format.toString(static_cast<double>(count) * CombinationPrice, 'g', 15);
}

AddCombinationRow::AddCombinationRow(RunWindow& window) : window_(window), grid_(window.grid()) {}

void AddCombinationRow::operator()(const CombinationRow& row) {
    ++rowNumber_;
    grid_.setRowCount(grid_.rowCount() + 1);
    ++count_;
    window_.repaintNow();
    if (window_.isChecked(SpeedBox::Slow))
        window_.processPendingEvents(); // Stop and any other command can run here
    window_.showRunningCount(count_);
    grid_.setRowNumbers(rowNumber_, row);
    ++written_;
}

void StartBtnClick(RunWindow& window, RunState state) {
    const auto busy = BusyPointerScope(window);
    ResultsGrid& grid = window.grid();
    grid.clearRows(0, grid.rowCount());
    window.setCombinationText(QString());
    window.setMoneyText(QString());

    if (ParseSelection(window, state.numberList) == ParseOutcome::Stop) return;

    grid.setRowCount(0);
    AddCombinationRow addRow(window);
    try {
        EnumerateCombinations(state.numberList, state.generating, addRow);
    } catch (...) {
        // Memory running out part-way (or a grid full) ends the run as a failure, but the
        // totals still tell the user how many rows made it into the grid.
        state.generating = false;
        window.setCombinationText(QString::number(addRow.rowsWritten()));
        window.setMoneyText(CostText(addRow.rowsWritten()));
        throw;
    }
    window.setCombinationText(QString::number(addRow.count()));
    window.setMoneyText(CostText(addRow.count()));
}

void StopBtnClick(RunState state) {
    state.generating = false;
}

void FastCbClick(ParserWindow& window) {
    window.setChecked(SpeedBox::Slow, !window.isChecked(SpeedBox::Fast));
}

void SlowCbClick(ParserWindow& window) {
    window.setChecked(SpeedBox::Fast, !window.isChecked(SpeedBox::Slow));
}

} // namespace numbrel
