#pragma once

#include "GridModel.h"
#include "GridView.h"
#include "ResultsGrid.h"

#include <QTest>

#include <array>

// A grid of 1,000 rows, row r holding r % 100 and then `rest`, through its model in a view of
// the main window's grid size, shown. View, model and grid go in that order.
class ShownGrid {
public:
    explicit ShownGrid(const std::array<int, 5>& rest) : grid(1000), model(grid) {
        for (int row = 0; row < grid.rowCount(); ++row)
            grid.setRowNumbers(row, {row % 100, rest[0], rest[1], rest[2], rest[3], rest[4]});
        view.resize(425, 153);
        view.setModel(&model);
        view.show();
    }
    // Whether the view came on screen.
    [[nodiscard]] bool exposed() { return QTest::qWaitForWindowExposed(&view); }

    numbrel::ResultsGrid grid;
    GridModel model;
    GridView view;
};
