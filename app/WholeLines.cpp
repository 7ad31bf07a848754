/*
 * Works out which rows or columns a selection covers completely. The constructor turns each range
 * into lines crossed and cells held, so rows and columns share the same code from there on.
 * contains() adds up the cells held on one line, spans() asks it once per stretch of alike lines,
 * and count() sums those stretches without visiting each line.
 */
#include "WholeLines.h"

#include <algorithm>

namespace numbrel {

namespace {

// How many integers closed intervals cover together.
qint64 coveredCount(std::vector<WholeLines::Span> spans) {
    std::sort(spans.begin(), spans.end());
    qint64 total = 0;
    // The sorted spans are swept with `end` as the last integer counted. For 0-3, 2-5 and 8-8 the
    // total goes 4, 6, 7, as 2 and 3 are not counted twice.
    qint64 end = -1;
    for (const auto& [first, last] : spans) {
        const qint64 from = std::max<qint64>(first, end + 1);
        if (last >= from) total += last - from + 1;
        end = std::max<qint64>(end, last);
    }
    return total;
}

} // namespace

WholeLines::WholeLines(const QItemSelection& selection, Qt::Orientation orientation, int length)
    : length_(length) {
    const bool rows = orientation == Qt::Horizontal;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) continue;
        const Span vertical{range.top(), range.bottom()};
        const Span horizontal{range.left(), range.right()};
        ranges_.push_back(rows ? Range{vertical, horizontal} : Range{horizontal, vertical});
    }
}

bool WholeLines::contains(int line) const {
    // Without this, a line of no cells would count as covered, 0 being >= 0.
    if (length_ <= 0) return false;
    std::vector<Span> held;
    for (const Range& range : ranges_)
        if (range.along.first <= line && line <= range.along.second) held.push_back(range.across);
    return coveredCount(std::move(held)) >= length_;
}

std::vector<WholeLines::Span> WholeLines::spans() const {
    // Between two neighbouring range ends every line is crossed by the same ranges, so one
    // line answers for the whole stretch.
    std::vector<qint64> cuts;
    for (const Range& range : ranges_) {
        cuts.push_back(range.along.first);
        // One past the last line, in 64 bits so that INT_MAX + 1 does not overflow.
        cuts.push_back(static_cast<qint64>(range.along.second) + 1);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Span> whole;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int first = static_cast<int>(cuts[i]);
        const int last = static_cast<int>(cuts[i + 1] - 1);
        if (!contains(first)) continue;
        if (!whole.empty() && whole.back().second + 1 == first)
            whole.back().second = last;
        else
            whole.emplace_back(first, last);
    }
    return whole;
}

qint64 WholeLines::count() const {
    qint64 total = 0;
    for (const auto& [first, last] : spans())
        total += static_cast<qint64>(last) - first + 1;
    return total;
}

} // namespace numbrel
