#pragma once

#include "WindowSeams.h"

#include <QStringList>

// The selection box's lines as a plain list.
class FakeMemo : public numbrel::MemoLines {
public:
    explicit FakeMemo(QStringList lines = {}) : lines(std::move(lines)) {}
    int memoLineCount() const override { return static_cast<int>(lines.size()); }
    QString memoLine(int index) const override { return lines.at(index); }

    QStringList lines;
};
