#pragma once

#include "QuickPickWindow.h"
#include "RandomSource.h"
#include "Selection.h"

#include <cstdint>
#include <functional>
#include <random>

namespace numbrel {

// The rows a quick pick fills.
inline constexpr int kQuickPickRows = 10;

// The tick count of the high-resolution clock: the seed of every quick pick.
std::uint64_t HighResolutionTicks();

// Uniform draws from a Mersenne Twister that takes a new seed from the clock at every reseed.
// The clock reads HighResolutionTicks() unless a test hands in its own.
class ClockSeededRandom : public RandomSource {
public:
    using Clock = std::function<std::uint64_t()>;
    explicit ClockSeededRandom(Clock clock = HighResolutionTicks);
    void reseed() override;
    int draw() override;

private:
    Clock clock_;
    std::mt19937_64 engine_;
    std::uniform_int_distribution<int> numbers_{kQuickPickLowest, kQuickPickHighest};
};

// Replaces every value that equals the one at the pivot by a fresh draw until the six are
// pairwise different. A match sends the pivot back to position 0 at once, so the rest of
// that pass compares with position 0. Returns the number of passes made.
int RepairDuplicates(CombinationRow& values, RandomSource& random);

// The Quick Pick command: empties the text box, blanks the shown grid rows and writes ten
// picks of six different numbers into rows 0 to 9.
void MakeQuickPicks(QuickPickWindow& window, RandomSource& random);

} // namespace numbrel
