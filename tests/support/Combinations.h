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
void forEachSixOf(int count, const std::function<bool(const std::array<int, 6>&)>& visit);

// Every combination of `list`, in the order a run lists them.
std::vector<numbrel::CombinationRow> allCombinations(const numbrel::SelectionNumbers& list);

// The same as the grid shows them, one "a,b,c,d,e,f," text per row.
QStringList combinationTexts(const QList<int>& numbers);
