/*
 * Searches and edits a list of row ranges that lie in row order without overlapping, which is what
 * lets a binary search by range end find a row. Adding does not look for overlaps, so a caller
 * replacing rows cuts them out first.
 */
#include "CombinationRanges.h"

#include <algorithm>

namespace numbrel {

// The range found either holds the row or begins after it; the list's size means that no range
// ends past the row.
std::size_t CombinationRanges::firstEndingAfter(int row) const {
    const auto it = std::upper_bound(list_.begin(), list_.end(), row,
                                     [](int r, const CombinationRange& range) { return r < range.end(); });
    return static_cast<std::size_t>(it - list_.begin());
}

bool CombinationRanges::overlaps(int first, int last) const {
    const std::size_t index = firstEndingAfter(first);
    return index < list_.size() && list_[index].first < last;
}

std::size_t CombinationRanges::smallest() const {
    const auto it = std::min_element(
        list_.begin(), list_.end(),
        [](const CombinationRange& a, const CombinationRange& b) { return a.rows < b.rows; });
    return static_cast<std::size_t>(it - list_.begin());
}

void CombinationRanges::cut(int first, int last) {
    if (first >= last) return;
    std::size_t index = firstEndingAfter(first);
    while (index < list_.size() && list_[index].first < last) {
        CombinationRange& range = list_[index];
        const int end = range.end();
        // Cutting [13, 15) from rows 10 to 19 at rank 5 leaves rows 10 to 12 at rank 5 and rows 15
        // to 19 at rank 10.
        if (range.first < first && end > last) {
            // Split: the part after the cut becomes a range of its own.
            CombinationRange after = range;
            after.first = last;
            after.rows = end - last;
            after.rank = range.rank + static_cast<std::uint32_t>(last - range.first);
            range.rows = first - range.first;
            list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(index) + 1, after);
            return;
        }
        if (range.first < first) { // the cut takes its end
            range.rows = first - range.first;
            ++index;
        } else if (end > last) { // the cut takes its start
            // Uses the old first row, so it must come before first changes.
            range.rank += static_cast<std::uint32_t>(last - range.first);
            range.rows = end - last;
            range.first = last;
            return;
        } else { // the cut takes all of it
            // The next range slides into this place, so index stays.
            list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
}

void CombinationRanges::add(const CombinationRange& range) {
    std::size_t index = firstEndingAfter(range.first);
    // Only the range before is joined; one that follows stays separate.
    if (index > 0 && list_[index - 1].continuesInto(range)) {
        list_[index - 1].rows += range.rows;
        return;
    }
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(index), range);
}

} // namespace numbrel
