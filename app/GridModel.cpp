/*
 * Presents the results store as a flat, read-only table and, in sync(), compares revisions and row
 * counts to tell views what has changed since the last call.
 */
#include "GridModel.h"

#include "ResultsGrid.h"

namespace numbrel {

GridModel::GridModel(const numbrel::ResultsGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), rows_(grid.rowCount()), revision_(grid.revision()) {
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : numbrel::ResultsGrid::kColumns;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    // rows_ is the count views have been told about; rows the store has gained since then stay
    // hidden until sync().
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_ ||
        index.column() >= numbrel::ResultsGrid::kColumns)
        return {};
    return grid_.cell(index.column(), index.row());
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // never editable
}

void GridModel::sync() {
    if (grid_.revision() == revision_) return;
    revision_ = grid_.revision();
    const int target = grid_.rowCount();
    // Only the difference at the end is announced: going from 10 to 13 rows inserts 10-12. rows_
    // must change between the begin and end calls, as views read rowCount() again at the end.
    if (target > rows_) {
        beginInsertRows(QModelIndex(), rows_, target - 1);
        rows_ = target;
        endInsertRows();
    } else if (target < rows_) {
        beginRemoveRows(QModelIndex(), target, rows_ - 1);
        rows_ = target;
        endRemoveRows();
    }
    emit dataChanged(index(0, 0), index(rows_ - 1, numbrel::ResultsGrid::kColumns - 1),
                     {Qt::DisplayRole});
}

} // namespace numbrel
