/*
 * Lets a screen reader walk the grid as a table whose cells are made only when asked for.
 * QAccessible calls accessibleFactory, which builds a GridAccessible for a GridView; its lookups
 * by child number, screen point or focus all go through cellAt(), which makes a cell or reuses an
 * earlier one. cells_ maps each child number to the id under which QAccessible holds that cell.
 * Row changes arrive in modelChange(), which must renumber both the map and the cells, since a
 * cell finds its data by its stored row and column. Selection queries read the view's selection
 * model directly.
 */
#include "GridAccessible.h"

#include "GridView.h"

#include <QItemSelectionModel>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {

// Dynamic property that carries a role from setAccessibleRole() to accessibleFactory().
const char* const kRoleProperty = "numbrelAccessibleRole";

// One cell as a reader sees it. It keeps only its place; the text, state and geometry are
// read from the view whenever asked.
class GridCellAccessible : public QAccessibleInterface,
                           public QAccessibleTableCellInterface,
                           public QAccessibleActionInterface {
public:
    GridCellAccessible(GridView* view, int row, int column)
        : view_(view), row_(row), column_(column) {}

    // modelChange() calls this when rows above the cell come or go; the key in cells_ has to
    // change along with it.
    void moveTo(int row) { row_ = row; }

    // Built afresh on each call because a QModelIndex must not be kept across model changes. The
    // other methods check it for validity before they touch view_, so a vanished view or model
    // gives empty answers instead of a null dereference.
    QModelIndex index() const {
        if (!view_ || !view_->model()) return {};
        return view_->model()->index(row_, column_, view_->rootIndex());
    }

    bool isValid() const override { return index().isValid(); }
    // A cell has no QObject of its own; events name it by the view and a child number.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return {};
        const QModelIndex cell = index();
        return cell.isValid() ? cell.data(Qt::DisplayRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {} // cells are never edited
    QAccessible::Role role() const override { return QAccessible::Cell; }

    QRect rect() const override {
        const QModelIndex cell = index();
        if (!cell.isValid()) return {};
        // visualRect() is in viewport coordinates, so the mapping to the screen goes through the
        // viewport; the view's own origin could differ by its frame.
        const QRect local = view_->visualRect(cell);
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override {
        QAccessible::State st;
        const QModelIndex cell = index();
        if (!cell.isValid()) {
            st.invalid = true;
            return st;
        }
        st.selectable = true;
        st.focusable = true;
        st.selected = isSelected();
        // The current cell counts as focused only while the view itself has the keyboard focus.
        st.focused = view_->hasFocus() && view_->currentIndex() == cell;
        // A cell scrolled out of the viewport still exists and can be selected; it is only
        // reported as not on screen.
        if (!view_->viewport()->rect().intersects(view_->visualRect(cell))) {
            st.invisible = true;
            st.offscreen = true;
        }
        return st;
    }

    // The casts matter: each base class sits at its own address inside the object, and the caller
    // turns the void pointer straight back into the interface it asked for.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override {
        const QModelIndex cell = index();
        return cell.isValid() && view_->selectionModel() &&
               view_->selectionModel()->isSelected(cell);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // QAccessibleActionInterface: make the cell the current one, or add it to or take it from
    // the selection.
    QStringList actionNames() const override { return {setFocusAction(), toggleAction()}; }
    // An action on a cell whose row has gone, or with an unknown name, does nothing.
    void doAction(const QString& name) override {
        const QModelIndex cell = index();
        if (!cell.isValid()) return;
        if (name == setFocusAction()) {
            view_->setCurrentIndex(cell);
        } else if (name == toggleAction() && view_->selectionModel()) {
            // Neither flag includes Clear, so the rest of the selection stays as it is.
            view_->selectionModel()->select(cell, isSelected() ? QItemSelectionModel::Deselect
                                                               : QItemSelectionModel::Select);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<GridView> view_;
    int row_;
    int column_;
};

// Merges closed intervals and returns how many integers they cover.
qint64 coveredCount(std::vector<std::pair<int, int>> spans) {
    // Sorting by first value lets one pass do the merge: `end` is the highest integer counted so
    // far, and each span adds only what lies beyond it. Spans 0-3 and 2-5 give 4, then 4-5 gives 2
    // more, 6 in all. Values must not be negative, as `end` starts at -1.
    std::sort(spans.begin(), spans.end());
    qint64 total = 0;
    int end = -1;
    for (const auto& [first, last] : spans) {
        const int from = std::max(first, end + 1);
        if (last >= from) total += last - from + 1;
        end = std::max(end, last);
    }
    return total;
}

// A null result passes the question on to QAccessible's other factories, so ordinary widgets keep
// their usual interfaces.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // Asked once per class from the widget's own up to QObject: answer only for its own.
    if (className != QLatin1StringView(object->metaObject()->className())) return nullptr;
    // Tested before the role property, so a role set on a GridView has no effect here.
    if (auto* grid = qobject_cast<GridView*>(object)) return new GridAccessible(grid);
    const QVariant role = object->property(kRoleProperty);
    if (role.isValid())
        return new QAccessibleWidget(static_cast<QWidget*>(object),
                                     static_cast<QAccessible::Role>(role.toInt()));
    return nullptr;
}

} // namespace

namespace numbrel {

// The factory reads the role when it makes the widget's interface, and QAccessible then keeps that
// interface; set the role before a reader first asks about the widget.
void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    installAccessibility();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void installAccessibility() {
    // A plain flag without a lock around the installing: call this from the GUI thread.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(accessibleFactory);
}

} // namespace numbrel

GridAccessible::GridAccessible(GridView* view) : QAccessibleWidget(view, QAccessible::Table) {}

// QAccessible owns the registered cells and would keep them after the table has gone, so they are
// deleted here.
GridAccessible::~GridAccessible() {
    dropCells();
}

// Null once the widget is gone, which is why callers test the result before use.
GridView* GridAccessible::view() const {
    return static_cast<GridView*>(widget());
}

// Numbers cells row by row: with 5 columns, row 2 column 3 is 2 * 5 + 3 = 13. The product is taken
// in 64 bits, and a number too large for an int becomes -1, which cellAt() treats as no cell.
// GridView uses the same numbering for its focus events.
int GridAccessible::childIndex(int row, int column, int columns) {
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

// Capped, not wrapped: a grid with more cells than an int can count reports INT_MAX.
int GridAccessible::childCount() const {
    const qint64 count = static_cast<qint64>(rowCount()) * columnCount();
    return static_cast<int>(std::min<qint64>(count, INT_MAX));
}

QAccessibleInterface* GridAccessible::child(int index) const {
    const int columns = columnCount();
    // Besides refusing a bad index, this keeps the division below from dividing by zero. With 5
    // columns, index 13 becomes row 13 / 5 = 2 and column 13 % 5 = 3.
    if (index < 0 || columns == 0) return nullptr;
    return cellAt(index / columns, index % columns);
}

// The one place where cells are made, so that a reader gets the same object each time it asks for
// the same place.
QAccessibleInterface* GridAccessible::cellAt(int row, int column) const {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
    const int key = childIndex(row, column, columnCount());
    if (key < 0) return nullptr;
    if (const auto found = cells_.constFind(key); found != cells_.constEnd()) {
        // The id may outlive its interface in QAccessible; a null lookup falls through, and a new
        // cell takes over the key.
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(found.value()))
            return cell;
    }
    auto* cell = new GridCellAccessible(view(), row, column);
    // Registering hands ownership to QAccessible; from here on a cell is deleted by its id, not
    // with delete.
    cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int GridAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || child->role() != QAccessible::Cell) return -1;
    // tableCellInterface() is not const, hence the cast; the cell is only read.
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!cell) return -1;
    const int key = childIndex(cell->rowIndex(), cell->columnIndex(), columnCount());
    const auto found = cells_.constFind(key);
    // The place alone is not enough: a cell of another grid can have the same row and column, so
    // the registered object must be this very one.
    if (found == cells_.constEnd() || QAccessible::accessibleInterface(found.value()) != child)
        return -1;
    return key;
}

QAccessibleInterface* GridAccessible::childAt(int x, int y) const {
    GridView* grid = view();
    if (!grid) return nullptr;
    // The reader gives screen coordinates, while indexAt() expects them relative to the viewport.
    // A point beyond the last row or column yields no cell.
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

int GridAccessible::selectedCellCount() const {
    GridView* grid = view();
    if (!grid || !grid->selectionModel()) return 0;
    qint64 count = 0;
    // Works from range sizes without visiting cells: a range 4 columns wide and 10 rows high adds
    // 40.
    for (const QItemSelectionRange& range : grid->selectionModel()->selection())
        count += static_cast<qint64>(range.width()) * range.height();
    return static_cast<int>(std::min<qint64>(count, INT_MAX));
}

QList<QAccessibleInterface*> GridAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    GridView* grid = view();
    if (!grid || !grid->selectionModel()) return cells;
    for (const QItemSelectionRange& range : grid->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            for (int column = range.left(); column <= range.right(); ++column) {
                // Each listed cell becomes a registered object, so the limit keeps a select-all on
                // a long grid from making one for every cell.
                if (cells.size() >= kListedSelectionLimit) return cells;
                if (QAccessibleInterface* cell = cellAt(row, column)) cells << cell;
            }
        }
    }
    return cells;
}

int GridAccessible::selectedRowCount() const {
    GridView* grid = view();
    if (!grid || !grid->selectionModel()) return 0;
    const int columns = columnCount();
    std::vector<std::pair<int, int>> spans;
    // Only a range reaching from the first column to the last counts as whole rows; coveredCount()
    // then counts a row once even if ranges overlap.
    for (const QItemSelectionRange& range : grid->selectionModel()->selection())
        if (range.left() == 0 && range.right() == columns - 1)
            spans.emplace_back(range.top(), range.bottom());
    return static_cast<int>(coveredCount(std::move(spans)));
}

QList<int> GridAccessible::selectedRows() const {
    QList<int> rows;
    GridView* grid = view();
    if (!grid || !grid->selectionModel()) return rows;
    const int total = rowCount();
    for (int row = 0; row < total && rows.size() < kListedSelectionLimit; ++row) {
        // Skip quickly over unselected stretches: only the selected ranges' rows are looked at.
        if (isRowSelected(row))
            rows << row;
        else {
            // A row can become fully selected only where some range begins, so the next range top
            // is the next row worth testing. With a single range on rows 10-12 and row 0
            // unselected, `next` is 10.
            int next = total;
            for (const QItemSelectionRange& range : grid->selectionModel()->selection())
                if (range.top() > row) next = std::min(next, range.top());
            // One less than the target because the loop's ++row follows. With no range further
            // down, `next` is still `total` and the loop ends.
            row = next - 1;
        }
    }
    return rows;
}

int GridAccessible::selectedColumnCount() const {
    return static_cast<int>(selectedColumns().size());
}

QList<int> GridAccessible::selectedColumns() const {
    QList<int> columns;
    for (int column = 0; column < columnCount(); ++column)
        if (isColumnSelected(column)) columns << column;
    return columns;
}

bool GridAccessible::isRowSelected(int row) const {
    GridView* grid = view();
    if (!grid || !grid->selectionModel() || row < 0 || row >= rowCount()) return false;
    return grid->selectionModel()->isRowSelected(row, grid->rootIndex());
}

bool GridAccessible::isColumnSelected(int column) const {
    GridView* grid = view();
    const int rows = rowCount();
    if (!grid || !grid->selectionModel() || rows == 0 || column < 0 || column >= columnCount())
        return false;
    // A column may be selected piece by piece, so the row spans of all ranges touching it are
    // merged. In a grid of 10 rows, spans 0-4 and 3-9 cover 10 rows, and the column counts as
    // selected.
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange& range : grid->selectionModel()->selection())
        if (range.left() <= column && column <= range.right())
            spans.emplace_back(range.top(), range.bottom());
    return coveredCount(std::move(spans)) == rows;
}

bool GridAccessible::selectRow(int row) {
    // ClearAndSelect drops the earlier selection, while the unselect methods below take away just
    // their own line.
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
    // Also refuses a negative column from selectColumn(): it looks like a whole row here, but its
    // row is -1.
    if (wholeRow ? row < 0 || row >= rows : column >= columns) return false;
    QAbstractItemModel* model = grid->model();
    const QModelIndex first = model->index(wholeRow ? row : 0, wholeRow ? 0 : column,
                                           grid->rootIndex());
    const QModelIndex last = model->index(wholeRow ? row : rows - 1,
                                          wholeRow ? columns - 1 : column, grid->rootIndex());
    // Goes in as one range from corner to corner, so the cost does not grow with the number of
    // cells and a single selection change is signalled.
    grid->selectionModel()->select(QItemSelection(first, last), how);
    return true;
}

// ---- Keeping handed-out cells true to their place ----

void GridAccessible::dropCells() {
    // Deleting by id destroys the cell objects, so pointers handed out earlier are dead
    // afterwards, and the map must be emptied with them.
    for (QAccessible::Id id : std::as_const(cells_))
        QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
}

void GridAccessible::modelChange(QAccessibleTableModelChangeEvent* event) {
    // With no cell handed out there is nothing to renumber, which keeps row changes cheap until a
    // reader has asked for cells.
    if (cells_.isEmpty()) return;
    const int first = event->firstRow();
    const int last = event->lastRow();
    switch (event->modelChangeType()) {
    case QAccessibleTableModelChangeEvent::DataChanged:
        return; // a cell's text is read when asked
    case QAccessibleTableModelChangeEvent::RowsInserted:
    case QAccessibleTableModelChangeEvent::RowsRemoved: {
        // A range that makes no sense leaves the switch and drops all cells; they are made again
        // on demand.
        if (first < 0 || last < first) break;
        const bool inserted =
            event->modelChangeType() == QAccessibleTableModelChangeEvent::RowsInserted;
        const int count = last - first + 1;
        // Old keys can still be decoded with the present column count because this event changes
        // only rows.
        const int columns = columnCount();
        if (columns == 0) break;
        // Rows added after the last one (every run does that) move nothing.
        QHash<int, QAccessible::Id> kept;
        // Builds a new map instead of changing keys in place, where a moved key could overwrite
        // one not yet visited.
        for (auto it = cells_.cbegin(); it != cells_.cend(); ++it) {
            // The downcast holds because cells_ contains only ids that cellAt() registered for
            // GridCellAccessible objects.
            auto* cell =
                static_cast<GridCellAccessible*>(QAccessible::accessibleInterface(it.value()));
            if (!cell) continue;
            int row = it.key() / columns;
            // With rows 2-3 inserted, a cell in row 5 moves to 7. With rows 2-3 removed, cells in
            // those rows are deleted and row 5 moves to 3. Rows above `first` keep their keys.
            if (row >= first) {
                if (!inserted && row <= last) {
                    QAccessible::deleteAccessibleInterface(it.value());
                    continue;
                }
                row += inserted ? count : -count;
                cell->moveTo(row);
            }
            kept.insert(childIndex(row, it.key() % columns, columns), it.value());
        }
        cells_ = std::move(kept);
        return;
    }
    default:
        break; // a reset, or columns changed: every child index changes
    }
    dropCells();
}
