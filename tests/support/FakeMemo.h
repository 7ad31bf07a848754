#pragma once

#include "MemoAppender.h"
#include "WindowSeams.h"

#include <QStringList>

// The selection box's lines as a plain list: read as Print and Start read them, added to as
// Open adds them.
class FakeMemo : public numbrel::MemoLines, public numbrel::MemoAppender {
public:
    explicit FakeMemo(QStringList lines = {}) : lines(std::move(lines)) {}
    int memoLineCount() const override { return static_cast<int>(lines.size()); }
    QString memoLine(int index) const override { return lines.at(index); }
    void appendMemoLine(const QString& line) override { lines << line; }

    QStringList lines;
};
