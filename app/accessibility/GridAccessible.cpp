/*
 * Presents the grid as an accessible table whose cell objects are made on demand. Lookups by child
 * number, screen position or focus all end in cellAt(), which remembers the id of each cell it
 * made in cells_, keyed by child index. Selection questions read the view's selection model
 * afresh, with WholeLines deciding which rows and columns are complete. modelChange() discards the
 * cells a change may have moved, and has to be told after the model has changed, because it
 * compares the event with the new row count.
 */
#include "GridAccessible.h"

#include "GridCellAccessible.h"
#include "GridView.h"
#include "WholeLines.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace numbrel {

GridAccessible::GridAccessible(GridView* view) : QAccessibleWidget(view, QAccessible::Table) {}

GridAccessible::~GridAccessible() {
    // Qt's cache owns the cells, so they would outlive the table if they were not deleted here.
    dropCells();
}

GridView* GridAccessible::view() const {
    return static_cast<GridView*>(widget());
}

int GridAccessible::childIndex(int row, int column, int columns) {
    // Worked out in 64 bits, as rows times columns can pass INT_MAX; a cell beyond that gets -1,
    // meaning it has no index. Row 2, column 3 of 10 columns gives 23.
    const qint64 index = static_cast<qint64>(row) * columns + column;
    return index > INT_MAX ? -1 : static_cast<int>(index);
}

int GridAccessible::rowCount() const {
    GridView* grid = view();
    return grid && grid->model() ? grid->model()->rowCount(grid->rootIndex()) : 0;
}

int GridAccessible::columnCount() const {
    GridView* grid = view();
    return grid && grid->model() ? grid->model()->columnCount(grid->rootIndex()) : 0;
}

int GridAccessible::childCount() const {
    const qint64 count = static_cast<qint64>(rowCount()) * columnCount();
    return static_cast<int>(std::min<qint64>(count, INT_MAX));
}

QAccessibleInterface* GridAccessible::child(int index) const {
    const int columns = columnCount();
    if (index < 0 || columns == 0) return nullptr;
    // Undoes childIndex(): 23 with 10 columns is row 2, column 3.
    return cellAt(index / columns, index % columns);
}

QAccessibleInterface* GridAccessible::cellAt(int row, int column) const {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
    const int key = childIndex(row, column, columnCount());
    if (key < 0) return nullptr;
    if (const auto found = cells_.constFind(key); found != cells_.constEnd()) {
        // If Qt no longer knows the id, a new cell is made below and its id replaces the old one.
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(found.value()))
            return cell;
    }
    auto* cell = new GridCellAccessible(view(), row, column);
    // Registering hands the cell to Qt's cache. Only the id is kept here, so an interface deleted
    // elsewhere is found missing instead of being reached through a dangling pointer.
    cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int GridAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || child->role() != QAccessible::Cell) return -1;
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!cell) return -1;
    const int key = childIndex(cell->rowIndex(), cell->columnIndex(), columnCount());
    const auto found = cells_.constFind(key);
    // The very same object must be stored under that key, so a cell of another table with the same
    // row and column is not taken for a child.
    if (found == cells_.constEnd() || QAccessible::accessibleInterface(found.value()) != child)
        return -1;
    return key;
}

QAccessibleInterface* GridAccessible::childAt(int x, int y) const {
    GridView* grid = view();
    if (!grid) return nullptr;
    const QPoint point = grid->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex cell = grid->indexAt(point);
    return cell.isValid() ? cellAt(cell.row(), cell.column()) : nullptr;
}

QAccessibleInterface* GridAccessible::focusChild() const {
    GridView* grid = view();
    if (!grid || !grid->hasFocus()) return nullptr;
    const QModelIndex current = grid->currentIndex();
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
}

void* GridAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

// ---- The selection ----

QItemSelection GridAccessible::selection() const {
    GridView* grid = view();
    if (!grid || !grid->model() || !grid->selectionModel()) return {};
    return grid->selectionModel()->selection();
}

int GridAccessible::selectedCellCount() const {
    // Added up from the range sizes, so no cell interface is made for a count, and held in 64 bits
    // until the final clamp.
    qint64 count = 0;
    for (const QItemSelectionRange& range : selection())
        count += static_cast<qint64>(range.width()) * range.height();
    return static_cast<int>(std::min<qint64>(count, INT_MAX));
}

QList<QAccessibleInterface*> GridAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    for (const QItemSelectionRange& range : selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            for (int column = range.left(); column <= range.right(); ++column) {
                if (cells.size() >= kListedSelectionLimit) return cells;
                if (QAccessibleInterface* cell = cellAt(row, column)) cells << cell;
            }
        }
    }
    return cells;
}

namespace {

QList<int> ListedIndexes(const WholeLines& lines, int limit) {
    QList<int> listed;
    // Once the limit is reached the inner loop adds nothing more, so the remaining spans are
    // passed over.
    for (const auto& [first, last] : lines.spans())
        for (int line = first; line <= last && listed.size() < limit; ++line)
            listed << line;
    return listed;
}

} // namespace

int GridAccessible::selectedRowCount() const {
    // A row is as long as there are columns, so the column count is the length to cover; for
    // columns it is the row count.
    const qint64 count = WholeLines(selection(), Qt::Horizontal, columnCount()).count();
    return static_cast<int>(std::min<qint64>(count, INT_MAX));
}

QList<int> GridAccessible::selectedRows() const {
    return ListedIndexes(WholeLines(selection(), Qt::Horizontal, columnCount()),
                         kListedSelectionLimit);
}

bool GridAccessible::isRowSelected(int row) const {
    if (row < 0 || row >= rowCount()) return false;
    return WholeLines(selection(), Qt::Horizontal, columnCount()).contains(row);
}

int GridAccessible::selectedColumnCount() const {
    return static_cast<int>(WholeLines(selection(), Qt::Vertical, rowCount()).count());
}

QList<int> GridAccessible::selectedColumns() const {
    return ListedIndexes(WholeLines(selection(), Qt::Vertical, rowCount()), kListedSelectionLimit);
}

bool GridAccessible::isColumnSelected(int column) const {
    if (column < 0 || column >= columnCount()) return false;
    return WholeLines(selection(), Qt::Vertical, rowCount()).contains(column);
}

bool GridAccessible::selectRow(int row) {
    return selectLine(row, -1, QItemSelectionModel::ClearAndSelect);
}

bool GridAccessible::selectColumn(int column) {
    return selectLine(-1, column, QItemSelectionModel::ClearAndSelect);
}

bool GridAccessible::unselectRow(int row) {
    return selectLine(row, -1, QItemSelectionModel::Deselect);
}

bool GridAccessible::unselectColumn(int column) {
    return selectLine(-1, column, QItemSelectionModel::Deselect);
}

bool GridAccessible::selectLine(int row, int column, QItemSelectionModel::SelectionFlags how) {
    // A whole row when `column` is negative, else a whole column.
    GridView* grid = view();
    const int rows = rowCount();
    const int columns = columnCount();
    if (!grid || !grid->selectionModel() || rows == 0 || columns == 0) return false;
    const bool wholeRow = column < 0;
    // The column callers pass -1 as the row, so a negative column falls into the row case and
    // fails there on its negative row.
    if (wholeRow ? row < 0 || row >= rows : column >= columns) return false;
    QAbstractItemModel* model = grid->model();
    // Two opposite corners describe the line: row 4 of 6 columns runs from (4, 0) to (4, 5).
    const QModelIndex first =
        model->index(wholeRow ? row : 0, wholeRow ? 0 : column, grid->rootIndex());
    const QModelIndex last =
        model->index(wholeRow ? row : rows - 1, wholeRow ? columns - 1 : column, grid->rootIndex());
    grid->selectionModel()->select(QItemSelection(first, last), how);
    return true;
}

// ---- Keeping handed-out cells true to their place ----

void GridAccessible::dropCells() {
    for (QAccessible::Id id : std::as_const(cells_))
        QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
}

void GridAccessible::dropCellsFrom(int row) {
    // Keys run row by row, so with 3 columns row 5 starts at key 15 and rows 0 to 4 hold the keys
    // below it.
    const int first = childIndex(row, 0, columnCount());
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (it.key() >= first) {
            QAccessible::deleteAccessibleInterface(it.value());
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
}

void GridAccessible::modelChange(QAccessibleTableModelChangeEvent* event) {
    // The grid's model adds rows after its last one (every run does) and takes them from its
    // end; the view resets when it is given a model. Rows added at the end move no cell, and
    // rows taken from the end take only their own cells with them; after anything else no
    // handed-out cell can be trusted to be where it was.
    if (cells_.isEmpty()) return;
    switch (event->modelChangeType()) {
    case QAccessibleTableModelChangeEvent::DataChanged:
        return; // a cell's text is read when asked
    case QAccessibleTableModelChangeEvent::RowsInserted:
        // The row count already includes the new rows: adding 5 to 10 reports rows 10 to 14, and
        // 14 is 15 - 1.
        if (event->firstRow() >= 0 && event->lastRow() == rowCount() - 1) return;
        break;
    case QAccessibleTableModelChangeEvent::RowsRemoved:
        // Here too the count is already the new one: taking rows 10 to 14 off 15 leaves 10, the
        // number of the first row removed.
        if (event->firstRow() >= 0 && event->firstRow() == rowCount() && columnCount() > 0) {
            dropCellsFrom(event->firstRow());
            return;
        }
        break;
    // A new column count changes the keys themselves, so no entry is kept after a column change.
    default:
        break;
    }
    dropCells();
}

} // namespace numbrel
