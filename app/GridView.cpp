/*
 * Draws and navigates a grid of equally sized cells, where a cell's place follows from its row,
 * its column and the scroll offsets by plain arithmetic. visualRect() goes from cell to pixels,
 * cellAt() and indexAt() go back, and painting, selection and scrolling build on them. Scroll bar
 * values are pixel offsets, so updateGeometries() must run whenever the number of rows or columns
 * changes; contentsChanged() does that and asks for a repaint. Changes of current cell and
 * selection are also reported to QAccessible when it is active.
 */
#include "GridView.h"

#include "Accessibility.h"
#include "GridAccessible.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace numbrel {

GridView::GridView(QWidget* parent) : QAbstractItemView(parent) {
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ContiguousSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(false);
    // The offsets are used as pixels throughout; scrolling by item would break every position
    // computed from them.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    numbrel::InstallAccessibility(); // nothing is made until a reader asks
}

void GridView::setModel(QAbstractItemModel* model) {
    if (this->model()) disconnect(this->model(), nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    // The base class has a virtual hook for rows about to be removed but none for afterwards, when
    // the new row count can be read, hence the signal.
    if (model) connect(model, &QAbstractItemModel::rowsRemoved, this, &GridView::contentsChanged);
    contentsChanged();
}

int GridView::rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int GridView::columns() const {
    return model() ? model()->columnCount(rootIndex()) : 0;
}

int GridView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int GridView::verticalOffset() const {
    return verticalScrollBar()->value();
}

// In viewport coordinates, so a cell scrolled off to the top or left has negative ones. Positions
// step by the pitch, while the size is that of the cell alone, without its separator line.
QRect GridView::visualRect(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return QRect(index.column() * kColumnPitch - horizontalOffset(),
                 index.row() * kRowPitch - verticalOffset(), kCellWidth, kCellHeight);
}

// Returns column as x and row as y, clamped to the grid, so a point outside gives the nearest edge
// cell. An empty grid gives (0, 0), which is not a real cell: callers check for rows and columns
// themselves.
QPoint GridView::cellAt(const QPoint& point) const {
    const int column =
        std::clamp((point.x() + horizontalOffset()) / kColumnPitch, 0, std::max(columns() - 1, 0));
    const qint64 row = (static_cast<qint64>(point.y()) + verticalOffset()) / kRowPitch;
    return QPoint(column, static_cast<int>(std::clamp<qint64>(row, 0, std::max(rows() - 1, 0))));
}

// Unlike cellAt(), refuses points outside the grid, so a click on the blank area hits nothing. A
// point on a separator line belongs to the cell left of or above it.
QModelIndex GridView::indexAt(const QPoint& point) const {
    if (!model() || point.x() + horizontalOffset() >= columns() * kColumnPitch ||
        static_cast<qint64>(point.y()) + verticalOffset() >=
            static_cast<qint64>(rows()) * kRowPitch ||
        point.x() < 0 || point.y() < 0)
        return {};
    const QPoint cell = cellAt(point);
    return model()->index(cell.y(), cell.x(), rootIndex());
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    const QRect area = viewport()->rect();
    const QRect cell = visualRect(index);
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    // The cell's rectangle is relative to the viewport, so its top is exactly the distance to
    // scroll: at value 100 with a cell top of -20, the value becomes 80 and the cell sits at the
    // top edge.
    if (hint == PositionAtTop || (hint == EnsureVisible && cell.top() < area.top()))
        vertical->setValue(vertical->value() + cell.top());
    else if (hint == PositionAtBottom || (hint == EnsureVisible && cell.bottom() > area.bottom()))
        vertical->setValue(vertical->value() + cell.bottom() - area.bottom());
    else if (hint == PositionAtCenter)
        vertical->setValue(vertical->value() + cell.center().y() - area.center().y());
    // Sideways the hint plays no part: the view moves only as far as needed to show the cell.
    if (cell.left() < area.left())
        horizontal->setValue(horizontal->value() + cell.left());
    else if (cell.right() > area.right())
        horizontal->setValue(horizontal->value() + cell.right() - area.right());
}

QModelIndex GridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (!model() || rows() == 0 || columns() == 0) return {};
    QModelIndex current = currentIndex();
    // Without a current cell, any cursor key starts at the first cell.
    if (!current.isValid()) return model()->index(0, 0, rootIndex());
    int row = current.row();
    int column = current.column();
    // At least one row, so that the page keys still move in a viewport lower than a row.
    const int page = std::max(1, viewport()->height() / kRowPitch);
    switch (action) {
    case MoveUp:
        --row;
        break;
    case MoveDown:
        ++row;
        break;
    case MoveLeft:
    case MovePrevious:
        --column;
        break;
    case MoveRight:
    case MoveNext:
        ++column;
        break;
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row += page;
        break;
    case MoveHome:
        column = 0;
        if (modifiers & Qt::ControlModifier) row = 0;
        break;
    case MoveEnd:
        column = columns() - 1;
        if (modifiers & Qt::ControlModifier) row = rows() - 1;
        break;
    }
    // Stops at the edges without wrapping: moving right from the last column stays in the same
    // row.
    row = std::clamp(row, 0, rows() - 1);
    column = std::clamp(column, 0, columns() - 1);
    return model()->index(row, column, rootIndex());
}

void GridView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!model() || !selectionModel() || rows() == 0 || columns() == 0) return;
    // A drag up or to the left gives a rectangle with negative size; normalizing puts its corners
    // in order. cellAt() then clamps them, so dragging past the edge selects up to the last cell.
    const QRect normal = rect.normalized();
    const QPoint from = cellAt(normal.topLeft());
    const QPoint to = cellAt(normal.bottomRight());
    const QItemSelection selection(model()->index(from.y(), from.x(), rootIndex()),
                                   model()->index(to.y(), to.x(), rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion GridView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect area = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) continue;
        const QRect first = visualRect(range.topLeft());
        const QRect last = visualRect(range.bottomRight());
        // One rectangle per range, lines between its cells included, cut to the visible part so
        // that a long selection stays cheap to repaint.
        region += QRect(first.topLeft(), last.bottomRight()).intersected(area);
    }
    return region;
}

void GridView::updateGeometries() {
    const QSize area = viewport()->size();
    // Taken in 64 bits because many rows times the pitch can exceed an int.
    const qint64 height = static_cast<qint64>(rows()) * kRowPitch;
    const int width = columns() * kColumnPitch;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setSingleStep(kRowPitch);
    vertical->setPageStep(area.height());
    // The maximum is what does not fit: 1000 pixels of rows in a viewport of 300 gives 700.
    // Content that fits gives 0, which leaves nothing to scroll.
    vertical->setRange(0, static_cast<int>(std::max<qint64>(0, height - area.height())));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setSingleStep(kColumnPitch);
    horizontal->setPageStep(area.width());
    horizontal->setRange(0, std::max(0, width - area.width()));
    QAbstractItemView::updateGeometries();
}

void GridView::contentsChanged() {
    updateGeometries();
    viewport()->update();
}

void GridView::rowsInserted(const QModelIndex& parent, int start, int end) {
    // The base class goes first so that its own bookkeeping is done before the scroll range is
    // worked out from the new row count.
    QAbstractItemView::rowsInserted(parent, start, end);
    contentsChanged();
}

void GridView::dataChanged(const QModelIndex&, const QModelIndex&, const QList<int>&) {
    // Repaints the viewport whatever range is named; update() merges repeated requests, and
    // painting reads just the cells in the exposed area.
    viewport()->update();
}

void GridView::reset() {
    QAbstractItemView::reset();
    contentsChanged();
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    if (!QAccessible::isActive() || !current.isValid() || !hasFocus()) return;
    QAccessibleEvent event(this, QAccessible::Focus);
    // Must be the numbering that GridAccessible::child() decodes, or the reader would announce
    // another cell.
    event.setChild(numbrel::GridAccessible::childIndex(current.row(), current.column(), columns()));
    QAccessible::updateAccessibility(&event);
}

void GridView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive()) return;
    // One event for the whole change, however many cells it touches; the reader asks the table for
    // details.
    QAccessibleEvent event(this, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&event);
}

void GridView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    // Comes before the check for an empty grid, so old cells are wiped when the last row goes.
    painter.fillRect(dirty, palette().brush(QPalette::Base));
    if (!model() || rows() == 0 || columns() == 0) return;

    // Limits the loops to cells touching the exposed area, so the cost of a repaint does not grow
    // with the number of rows.
    const QPoint first = cellAt(dirty.topLeft());
    const QPoint last = cellAt(dirty.bottomRight());
    const QColor line = palette().color(QPalette::Mid);
    const QModelIndex current = currentIndex();
    QItemSelectionModel* selection = selectionModel();

    for (int row = first.y(); row <= last.y(); ++row) {
        for (int column = first.x(); column <= last.x(); ++column) {
            const QModelIndex index = model()->index(row, column, rootIndex());
            const QRect cell = visualRect(index);
            const bool selected = selection && selection->isSelected(index);
            if (selected) painter.fillRect(cell, palette().brush(QPalette::Highlight));
            const QString text = index.data(Qt::DisplayRole).toString();
            if (!text.isEmpty()) {
                painter.setPen(
                    palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
                // Two pixels of space on either side keep the text off the cell's edges.
                painter.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                 text);
            }
            // Drawn after the highlight and text so that neither covers the focus frame.
            if (index == current && hasFocus()) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                focus.rect = cell;
                focus.backgroundColor = palette().color(QPalette::Base);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
            }
        }
    }
    // The 1-pixel lines right of and below every cell.
    painter.setPen(line);
    // The edges of the grid in viewport pixels; the lines end there, and the space beyond the last
    // column and row stays blank.
    const int right = columns() * kColumnPitch - horizontalOffset();
    const qint64 bottomRow = std::min<qint64>(rows(), last.y() + 1);
    const int bottom = static_cast<int>(bottomRow * kRowPitch - verticalOffset());
    const int top = first.y() * kRowPitch - verticalOffset();
    for (int column = first.x(); column <= last.x(); ++column) {
        // The line takes the last pixel of the column's pitch: the next column starts at (column +
        // 1) * kColumnPitch, one pixel further right.
        const int x = (column + 1) * kColumnPitch - 1 - horizontalOffset();
        painter.drawLine(x, top, x, bottom - 1);
    }
    for (int row = first.y(); row <= last.y(); ++row) {
        const int y = (row + 1) * kRowPitch - 1 - verticalOffset();
        painter.drawLine(0 - horizontalOffset(), y, right - 1, y);
    }
}

} // namespace numbrel
