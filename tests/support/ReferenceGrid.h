#pragma once

// The results grid as plainly as it can be kept: every cell is a byte string of its own. No
// ranges, no codes, no chunks: the grid's rules and nothing else, for the differential test
// to compare the real store with.

#include "NumbrelError.h"
#include "ResultsGrid.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

class ReferenceGrid {
public:
    static constexpr int kColumns = numbrel::ResultsGrid::kColumns;
    static constexpr int kCapacity = numbrel::ResultsGrid::kCapacity;
    using Row = std::array<std::string, kColumns>;

    int rowCount() const { return rowCount_; }
    void setRowCount(int count) {
        if (count > kCapacity) rowLimit();
        rowCount_ = std::max(count, 1);
    }

    QByteArray cell(int column, int row) const {
        const Row* cells = find(row);
        return cells ? QByteArray::fromStdString((*cells)[static_cast<std::size_t>(column)])
                     : QByteArray();
    }
    // Cells keep single-byte text, as the real grid does.
    void setCell(int column, int row, const QString& text) { setCell(column, row, text.toLatin1()); }
    void setCell(int column, int row, const QByteArray& text) { setCell(column, row, text.toStdString()); }
    void setCell(int column, int row, std::string text) {
        if (row >= kCapacity) rowLimit();
        if (row < kNear) {
            if (static_cast<std::size_t>(row) >= near_.size()) near_.resize(static_cast<std::size_t>(row) + 1);
            near_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = std::move(text);
        } else {
            far_[row][static_cast<std::size_t>(column)] = std::move(text);
        }
    }
    void clearRows(int first, int last) {
        for (int row = std::max(first, 0); row < std::min<int>(last, static_cast<int>(near_.size())); ++row)
            near_[static_cast<std::size_t>(row)] = Row();
        far_.erase(far_.lower_bound(first), far_.lower_bound(last));
    }

    // The row as Save writes it: each cell followed by ",".
    QByteArray rowText(int row) const {
        std::string text;
        appendRowText(row, text);
        return QByteArray::fromStdString(text);
    }
    void appendRowText(int row, std::string& text) const {
        const Row* cells = find(row);
        for (int column = 0; column < kColumns; ++column) {
            if (cells) text += (*cells)[static_cast<std::size_t>(column)];
            text += ',';
        }
    }
    // The cell as a view reads it, or nullptr for an empty cell.
    const std::string* cellText(int column, int row) const {
        const Row* cells = find(row);
        return cells ? &(*cells)[static_cast<std::size_t>(column)] : nullptr;
    }

private:
    // Rows below this are kept in one vector, the others by row.
    static constexpr int kNear = 1 << 16;

    const Row* find(int row) const {
        if (row >= 0 && row < static_cast<int>(near_.size())) return &near_[static_cast<std::size_t>(row)];
        const auto it = far_.find(row);
        return it == far_.end() ? nullptr : &it->second;
    }
    [[noreturn]] static void rowLimit() {
        throw numbrel::NumbrelError(
            QStringLiteral("The results grid cannot hold more than %1 rows").arg(kCapacity));
    }

    int rowCount_ = 6;
    std::vector<Row> near_;
    std::map<int, Row> far_;
};
