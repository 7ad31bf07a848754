#pragma once

#include "QuickPickWindow.h"
#include "ResultsGrid.h"

#include <QStringList>

// What Quick Pick sees of the window: the selection box's lines (two of help text at first),
// how often it was emptied, and a grid.
class FakeQuickPickWindow : public numbrel::QuickPickWindow {
public:
    QStringList lines{QStringLiteral("Type the numbers, each followed by a comma,"),
                      QStringLiteral("e.g. 1,2,3,4,5,6,7,8,9,10,11,12,")};
    int memoClears = 0;
    numbrel::ResultsGrid resultsGrid;

    void clearMemo() override {
        ++memoClears;
        lines.clear();
    }
    numbrel::ResultsGrid& grid() override { return resultsGrid; }
};
