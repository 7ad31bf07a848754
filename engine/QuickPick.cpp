/*
 * Fills grid rows with random picks of pairwise different numbers. Each command seeds the source
 * once, then draws, repairs and writes row by row. Repairs draw from the same source, so a
 * duplicate shifts all later draws.
 */
#include "QuickPick.h"

#include "ResultsGrid.h"

#include <chrono>
#include <utility>

namespace numbrel {

std::uint64_t HighResolutionTicks() {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return static_cast<std::uint64_t>(now);
}

ClockSeededRandom::ClockSeededRandom(Clock clock) : clock_(std::move(clock)) {}

void ClockSeededRandom::reseed() {
    engine_.seed(clock_());
    // Drops anything the distribution kept from earlier draws, so the new seed alone decides the
    // sequence.
    numbers_.reset();
}

int ClockSeededRandom::draw() {
    return numbers_(engine_);
}

int RepairDuplicates(CombinationRow& values, RandomSource& random) {
    constexpr int last = static_cast<int>(std::tuple_size_v<CombinationRow>) - 1;
    int pivot = 0;
    int passes = 0;
    for (;;) {
        ++passes;
        for (int j = 0; j <= last; ++j) {
            if (j != pivot &&
                values[static_cast<std::size_t>(j)] == values[static_cast<std::size_t>(pivot)]) {
                values[static_cast<std::size_t>(j)] = random.draw();
                pivot = 0;
            }
        }
        // The last pivot is reached only after pivots 1 to 5 ran without a match, which covers
        // every pair; six different values take six passes.
        if (pivot >= last) return passes;
        ++pivot;
    }
}

void MakeQuickPicks(QuickPickWindow& window, RandomSource& random) {
    window.clearMemo();
    ResultsGrid& grid = window.grid();
    // Only the rows shown now are blanked; hidden text beyond them stays.
    grid.clearRows(0, grid.rowCount());
    random.reseed();
    for (int row = 0; row < kQuickPickRows; ++row) {
        CombinationRow pick;
        for (auto& value : pick)
            value = random.draw();
        RepairDuplicates(pick, random);
        // Must follow the clearing, which goes by the old row count.
        grid.setRowCount(kQuickPickRows);
        grid.setRowNumbers(row, pick);
    }
}

} // namespace numbrel
