#pragma once

#include <QItemSelection>

#include <utility>
#include <vector>

namespace numbrel {

// The rows (or the columns) of a grid that a selection takes in whole: the one rule a reader's
// row and column questions are answered by. A line counts as selected when the ranges that
// cross it cover every cell of it between them, however many ranges that takes (a row whose
// cells were toggled one by one is as selected as a row selected at once).
class WholeLines {
public:
    // A stretch of lines, first to last.
    using Span = std::pair<int, int>;

    // The rows of `selection` when `orientation` is Qt::Horizontal, else its columns; a line
    // is `length` cells long.
    WholeLines(const QItemSelection& selection, Qt::Orientation orientation, int length);

    // Whether the ranges crossing line `line` hold every cell of it.
    bool contains(int line) const;
    // Every selected line, as stretches in order with none next to another.
    std::vector<Span> spans() const;
    // How many lines are selected.
    qint64 count() const;

private:
    struct Range {
        Span along;  // the lines it crosses
        Span across; // the cells of each of them it holds
    };

    std::vector<Range> ranges_;
    int length_;
};

} // namespace numbrel
