#pragma once

#include "CombinationEnumerator.h"
#include "CombinationRank.h"
#include "ResultsGrid.h"
#include "Selection.h"

#include <QString>

#include <memory>

// The selection 1, 2, ..., n.
inline numbrel::SelectionNumbers FirstNumbers(int n) {
    numbrel::SelectionNumbers list;
    for (int i = 1; i <= n; ++i)
        list.push_back(i);
    return list;
}

// The same selection as typed: "1,2,...,n,".
inline QString SelectionText(int n) {
    QString text;
    for (int i = 1; i <= n; ++i)
        text += QString::number(i) + QLatin1Char(',');
    return text;
}

// The grid as a completed Extra Fast run over `numberList` leaves it: rows 1 to N hold the
// combinations, kept as a range.
inline std::unique_ptr<numbrel::ResultsGrid> RunGrid(const numbrel::SelectionNumbers& numberList) {
    auto grid = std::make_unique<numbrel::ResultsGrid>(1);
    const int n = static_cast<int>(numberList.size());
    const auto rows = static_cast<int>(numbrel::ranks::combinationCount(n));
    if (rows > 0) grid->setCombinationRows(1, rows, numberList, 0);
    grid->setRowCount(rows + 1);
    return grid;
}

// The same rows stored one by one, as an Extra Slow run leaves them.
inline std::unique_ptr<numbrel::ResultsGrid> StoredRunGrid(const numbrel::SelectionNumbers& numberList) {
    auto grid = std::make_unique<numbrel::ResultsGrid>(1);
    int rows = 0;
    bool generating = false;
    numbrel::EnumerateCombinations(numberList, generating, [&](const numbrel::CombinationRow& row) {
        grid->setRowNumbers(++rows, row);
    });
    grid->setRowCount(rows + 1);
    return grid;
}
