#include "GenerationRun.h"

#include "CombinationEnumerator.h"
#include "CombinationRank.h"
#include "ResultsGrid.h"
#include "SelectionParser.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace numbrel {

QString CostText(int count, const QLocale& locale) {
    QLocale format(locale);
    format.setNumberOptions(QLocale::OmitGroupSeparator);
    return format.toString(static_cast<double>(count) * kCombinationPrice, 'g', 15);
}

AddCombinationRow::AddCombinationRow(RunWindow& window, const SelectionNumbers& numberList)
    : window_(window), grid_(window.grid()), numberList_(numberList) {}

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

bool AddCombinationRow::takeRest(int n, const std::array<int, 6>& positions,
                                 const CombinationRow& row) {
    // At Extra Slow events still come between rows (a Stop, a speed switch, any command).
    if (window_.isChecked(SpeedBox::Slow)) return false;
    // A Start nested earlier in the run may have resized the list and changed its numbers:
    // the rest is the list's combinations only while the list reaches as far as the run's
    // positions do and the columns the run has already read agree with it.
    if (numberList_.size() < static_cast<std::size_t>(n)) return false;
    for (std::size_t k = 0; k + 1 < positions.size(); ++k)
        if (row[k] != numberList_[static_cast<std::size_t>(positions[k])]) return false;
    // The parser gives numbers of one or two digits; a range holds no other.
    const std::span<const std::int32_t> numbers(numberList_.data(), static_cast<std::size_t>(n));
    if (std::any_of(numbers.begin(), numbers.end(), [](std::int32_t v) { return v < 0 || v > 99; }))
        return false;
    const std::uint32_t rank = ranks::rankOf(n, positions);
    const int rows = static_cast<int>(ranks::combinationCount(n) - rank);
    // Rows the grid cannot hold go one by one, so the run fails at the same row as ever.
    if (static_cast<std::int64_t>(grid_.rowCount()) + rows > ResultsGrid::kCapacity ||
        static_cast<std::int64_t>(rowNumber_) + rows >= ResultsGrid::kCapacity)
        return false;

    try {
        grid_.setCombinationRows(rowNumber_ + 1, rows, numbers, rank);
    } catch (...) {
        // Memory ran out before the first row was written, as it would have for that row.
        ++rowNumber_;
        grid_.setRowCount(grid_.rowCount() + 1);
        ++count_;
        window_.showRunningCount(count_);
        throw;
    }
    rowNumber_ += rows;
    grid_.setRowCount(grid_.rowCount() + rows);
    count_ += rows;
    written_ += rows;
    window_.showRunningCount(count_);
    return true;
}

void RunGeneration(RunWindow& window, RunState state) {
    const auto busy = BusyPointerScope(window);
    ResultsGrid& grid = window.grid();
    grid.clearRows(0, grid.rowCount());
    window.setCombinationText(QString());
    window.setMoneyText(QString());

    if (ParseSelection(window, state.numberList) == ParseOutcome::Stop) return;

    grid.setRowCount(0);
    AddCombinationRow addRow(window, state.numberList);
    try {
        EnumerateCombinations(state.numberList, state.generating, addRow,
                              [&addRow](int n, const std::array<int, 6>& positions,
                                        const CombinationRow& row) {
                                  return addRow.takeRest(n, positions, row);
                              });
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

void StopGeneration(RunState state) {
    state.generating = false;
}

void FollowFastBox(ParserWindow& window) {
    window.setChecked(SpeedBox::Slow, !window.isChecked(SpeedBox::Fast));
}

void FollowSlowBox(ParserWindow& window) {
    window.setChecked(SpeedBox::Fast, !window.isChecked(SpeedBox::Slow));
}

} // namespace numbrel
