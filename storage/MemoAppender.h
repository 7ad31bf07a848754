#pragma once

#include <QString>

namespace numbrel {

// The selection text box: add one line after its last line.
class MemoAppender {
public:
    virtual ~MemoAppender() = default;
    virtual void appendMemoLine(const QString& line) = 0;
};

} // namespace numbrel
