#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>

namespace numbrel {

class GridView;

// What a screen reader sees of the results grid: a table of cells with their text, row and
// column, the current cell and the selection.
//
// Made by the program's accessibility factory (Accessibility.h) when a reader first asks about
// the grid. The grid keeps no object per row, and neither does this: a cell interface
// (GridCellAccessible) is made when a reader asks for that cell and kept (by Qt's interface
// cache, under its id) until the rows under it change.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(GridView* view);
    ~GridAccessible() override;

    // QAccessibleInterface: the children are the cells, row by row.
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface. A row (or column) counts as selected when every cell of it
    // is, whether one range of the selection holds them all or several do between them.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // A cell's place among the table's children.
    static int childIndex(int row, int column, int columns);

    // At most this many cells or rows are listed for a selection; a selection of the whole
    // grid would otherwise mean millions of interfaces for one question. The counts are exact.
    static constexpr int kListedSelectionLimit = 4096;

private:
    GridView* view() const;
    // The view's selection; empty when there is no model or selection model.
    QItemSelection selection() const;
    void dropCells();
    // Lets go of the cells of row `row` and every row below it.
    void dropCellsFrom(int row);
    bool selectLine(int row, int column, QItemSelectionModel::SelectionFlags how);

    // Cell interfaces handed out so far, by child index; Qt's cache owns them.
    mutable QHash<int, QAccessible::Id> cells_;
};

} // namespace numbrel
