#pragma once

// The combinations a run must list, worked out here independently of the program's enumerator:
// every choice of six positions of the selection, in lexicographic order of the positions.

#include "Selection.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

// Calls `visit` with every six positions p[0] < ... < p[5] of 0..count-1 in lexicographic order,
// until it returns false.
inline void forEachSixOf(int count, const std::function<bool(const std::array<int, 6>&)>& visit) {
    std::array<int, 6> p{};
    for (p[0] = 0; p[0] < count; ++p[0])
        for (p[1] = p[0] + 1; p[1] < count; ++p[1])
            for (p[2] = p[1] + 1; p[2] < count; ++p[2])
                for (p[3] = p[2] + 1; p[3] < count; ++p[3])
                    for (p[4] = p[3] + 1; p[4] < count; ++p[4])
                        for (p[5] = p[4] + 1; p[5] < count; ++p[5])
                            if (!visit(p)) return;
}

// The combination of `list` at the positions `p`.
inline numbrel::CombinationRow combinationAt(const numbrel::SelectionNumbers& list,
                                             const std::array<int, 6>& p) {
    numbrel::CombinationRow row;
    for (std::size_t k = 0; k < row.size(); ++k)
        row[k] = list[static_cast<std::size_t>(p[k])];
    return row;
}

// Every combination of `list`, in the order a run lists them.
inline std::vector<numbrel::CombinationRow> allCombinations(const numbrel::SelectionNumbers& list) {
    std::vector<numbrel::CombinationRow> rows;
    forEachSixOf(static_cast<int>(list.size()), [&](const std::array<int, 6>& p) {
        rows.push_back(combinationAt(list, p));
        return true;
    });
    return rows;
}

// The same as the grid shows them, one "a,b,c,d,e,f," text per row.
inline QStringList combinationTexts(const QList<int>& numbers) {
    QStringList rows;
    forEachSixOf(static_cast<int>(numbers.size()), [&](const std::array<int, 6>& p) {
        QString row;
        for (const int k : p)
            row += QString::number(numbers[k]) + QLatin1Char(',');
        rows << row;
        return true;
    });
    return rows;
}
