#pragma once

#include <QAbstractItemView>

namespace numbrel {

// The results grid's view: fixed cells of 64 x 24 pixels with 1-pixel lines between them,
// no headers, selection of one cell or a range, no editing, no resizing.
//
// Unlike a table view it keeps nothing per row (a table view's header holds a record per
// section), so a model of 13,983,817 rows costs no memory here and inserting them all at
// once costs no more than inserting one.
class GridView : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 64;
    static constexpr int kCellHeight = 24;
    static constexpr int kLine = 1;
    static constexpr int kColumnPitch = kCellWidth + kLine;
    static constexpr int kRowPitch = kCellHeight + kLine;

    explicit GridView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;

    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    // Repaints what is visible; the base view would measure every changed cell first.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void reset() override;
    // A reader hears of the new current cell and of selection changes (one notice per change,
    // however many cells it takes in).
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    int rows() const;
    int columns() const;
    // The cell under a viewport point, clamped into the grid.
    QPoint cellAt(const QPoint& point) const;
    void contentsChanged();
};

} // namespace numbrel
