/*
 * Answers a reader's questions about one grid cell, known only by its row and column. Text, place,
 * state and actions all start from index(), which asks the view's current model anew, so they are
 * those of the moment and none of them is stored. When no valid index comes back, the cell reports
 * itself invalid, its text and place are empty and its actions do nothing.
 */
#include "GridCellAccessible.h"

#include "GridView.h"

#include <QItemSelectionModel>
#include <QWindow>

namespace numbrel {

GridCellAccessible::GridCellAccessible(GridView* view, int row, int column)
    : view_(view), row_(row), column_(column) {}

QModelIndex GridCellAccessible::index() const {
    if (!view_ || !view_->model()) return {};
    return view_->model()->index(row_, column_, view_->rootIndex());
}

bool GridCellAccessible::isValid() const {
    return index().isValid();
}

QWindow* GridCellAccessible::window() const {
    return view_ ? view_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* GridCellAccessible::parent() const {
    return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr;
}

QString GridCellAccessible::text(QAccessible::Text t) const {
    // Only the name is given; other kinds of text, such as the description, come back empty.
    if (t != QAccessible::Name) return {};
    const QModelIndex cell = index();
    return cell.isValid() ? cell.data(Qt::DisplayRole).toString() : QString();
}

QRect GridCellAccessible::rect() const {
    const QModelIndex cell = index();
    if (!cell.isValid()) return {};
    const QRect local = view_->visualRect(cell);
    // visualRect() is in viewport coordinates, while a reader needs the place on the screen.
    return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State GridCellAccessible::state() const {
    QAccessible::State st;
    const QModelIndex cell = index();
    if (!cell.isValid()) {
        st.invalid = true;
        return st;
    }
    st.selectable = true;
    st.focusable = true;
    st.selected = isSelected();
    // The current cell counts as focused only while the view itself has keyboard focus.
    st.focused = view_->hasFocus() && view_->currentIndex() == cell;
    // A cell scrolled out of view stays valid and can still be selected; it is only flagged as not
    // showing.
    if (!view_->viewport()->rect().intersects(view_->visualRect(cell))) {
        st.invisible = true;
        st.offscreen = true;
    }
    return st;
}

void* GridCellAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

bool GridCellAccessible::isSelected() const {
    const QModelIndex cell = index();
    return cell.isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(cell);
}

QStringList GridCellAccessible::actionNames() const {
    return {setFocusAction(), toggleAction()};
}

void GridCellAccessible::doAction(const QString& name) {
    const QModelIndex cell = index();
    if (!cell.isValid()) return;
    if (name == setFocusAction()) {
        view_->setCurrentIndex(cell);
    } else if (name == toggleAction() && view_->selectionModel()) {
        // Goes by the cell's present state and changes this cell alone, leaving the rest of the
        // selection as it is.
        view_->selectionModel()->select(cell, isSelected() ? QItemSelectionModel::Deselect
                                                           : QItemSelectionModel::Select);
    }
}

} // namespace numbrel
