#pragma once

#include "GridModel.h"
#include "GridView.h"
#include "ResultsGrid.h"

#include <QTest>

#include <array>
#include <memory>

// A grid of 1,000 rows, row r holding r % 100 and then `rest`, through its model in a view of
// the main window's grid size, shown. A test class derives from it, calls showGrid() from
// init() and hideGrid() from cleanup(); view, model and grid then go in that order.
class ShownGrid {
protected:
    // Whether the view came on screen.
    [[nodiscard]] bool showGrid(const std::array<int, 5>& rest) {
        parts_ = std::make_unique<Parts>();
        grid = &parts_->grid;
        model = &parts_->model;
        view = &parts_->view;
        for (int row = 0; row < grid->rowCount(); ++row)
            grid->setRowNumbers(row, {row % 100, rest[0], rest[1], rest[2], rest[3], rest[4]});
        view->resize(425, 153);
        view->setModel(model);
        view->show();
        return QTest::qWaitForWindowExposed(view);
    }
    void hideGrid() {
        parts_.reset();
        grid = nullptr;
        model = nullptr;
        view = nullptr;
    }

    numbrel::ResultsGrid* grid = nullptr;
    numbrel::GridModel* model = nullptr;
    numbrel::GridView* view = nullptr;

private:
    struct Parts {
        numbrel::ResultsGrid grid{1000};
        numbrel::GridModel model{grid};
        numbrel::GridView view;
    };
    std::unique_ptr<Parts> parts_;
};
