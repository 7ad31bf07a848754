#pragma once

#include "Selection.h"

#include <array>
#include <cstdint>

// The six-position combinations of n numbers in the order a run lists them (lexicographic
// order of the positions), by number: a combination's rank is how many come before it. A
// row of a run is a pure function of its rank, so the grid can keep a run's rows as a range
// of ranks and make a row when it is read.
namespace numbrel::ranks {

inline constexpr int kChoose = kCombinationSize;
using numbrel::kMostNumbers;

// Six increasing positions in the selection, from 0.
using Positions = std::array<int, kChoose>;

namespace detail {
struct BinomialTable {
    std::uint32_t value[kMostNumbers + 1][kChoose + 1] = {};
};
constexpr BinomialTable makeBinomialTable() {
    BinomialTable table;
    for (int n = 0; n <= kMostNumbers; ++n) {
        table.value[n][0] = 1;
        for (int k = 1; k <= kChoose && k <= n; ++k)
            table.value[n][k] = table.value[n - 1][k - 1] + (k < n ? table.value[n - 1][k] : 0);
    }
    return table;
}
inline constexpr BinomialTable kBinomial = makeBinomialTable();
} // namespace detail

// n choose k, for n up to kMostNumbers and k up to kChoose; 0 outside 0 <= k <= n.
constexpr std::uint32_t binomial(int n, int k) {
    return n < 0 || k < 0 || k > n ? 0 : detail::kBinomial.value[n][k];
}

// How many combinations of six there are of n numbers (13,983,816 for 49).
constexpr std::uint32_t combinationCount(int n) {
    return binomial(n, kChoose);
}

// The rank of `p` among the combinations of n numbers.
constexpr std::uint32_t rankOf(int n, const Positions& p) {
    // Before p come, for each position i, the combinations that agree with p before i and
    // have a smaller position at i: those with position v there number C(n - 1 - v, 5 - i),
    // and their sum over v from p[i - 1] + 1 to p[i] - 1 telescopes.
    std::uint32_t rank = 0;
    int previous = -1;
    for (int i = 0; i < kChoose; ++i) {
        rank += binomial(n - previous - 1, kChoose - i) - binomial(n - p[i], kChoose - i);
        previous = p[i];
    }
    return rank;
}

// The combination of rank `rank` (below combinationCount(n)) of n numbers.
constexpr Positions unrank(int n, std::uint32_t rank) {
    Positions p{};
    int v = 0;
    for (int i = 0; i < kChoose; ++i) {
        // Skip the combinations whose position i is v, while the rank lies beyond them.
        for (std::uint32_t block = binomial(n - 1 - v, kChoose - 1 - i); rank >= block;
             block = binomial(n - 1 - v, kChoose - 1 - i)) {
            rank -= block;
            ++v;
        }
        p[i] = v++;
    }
    return p;
}

// Moves `p` on to the next combination of n numbers and gives the first position that
// changed (the later ones changed too); gives -1, leaving `p`, after the last combination.
constexpr int advance(int n, Positions& p) {
    int i = kChoose - 1;
    while (i >= 0 && p[i] >= n - kChoose + i)
        --i;
    if (i < 0) return -1;
    ++p[i];
    for (int j = i + 1; j < kChoose; ++j)
        p[j] = p[j - 1] + 1;
    return i;
}

} // namespace numbrel::ranks
