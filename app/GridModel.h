#pragma once

#include <QAbstractTableModel>

#include <cstdint>

namespace numbrel {

class ResultsGrid;

// Shows the results grid store in a view. The store is the source of truth; this model only
// tells the view what changed, and only when sync() is called: at most once per displayed
// frame during a run and once after each command, never once per row. Cell text is made on
// demand in data(), never kept per cell.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(const numbrel::ResultsGrid& grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Brings the view up to the store: new or removed rows in one batch, changed cells as
    // one repaint of what is visible. Cheap when nothing changed.
    void sync();

private:
    const numbrel::ResultsGrid& grid_;
    int rows_;
    std::uint64_t revision_;
};

} // namespace numbrel
