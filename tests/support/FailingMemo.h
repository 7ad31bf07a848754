#pragma once

#include "NumbrelError.h"
#include "WindowSeams.h"

// A memo whose reading fails at its second line, like any failure in the middle of a listing.
class FailingMemo : public numbrel::MemoLines {
public:
    int memoLineCount() const override { return 3; }
    QString memoLine(int index) const override {
        if (index == 1) throw numbrel::NumbrelError(QStringLiteral("memo gone"));
        return QStringLiteral("first");
    }
};
