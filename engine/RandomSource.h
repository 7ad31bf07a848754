#pragma once

#include "Selection.h"

namespace numbrel {

// The numbers a quick pick draws from: those of the lottery.
inline constexpr int kQuickPickLowest = 1;
inline constexpr int kQuickPickHighest = kMostNumbers;

// Where the quick picks come from; tests script the draws. ClockSeededRandom (QuickPick.h) is
// the program's own.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Starts a fresh sequence, so nothing of one press carries over to the next.
    virtual void reseed() = 0;
    // One number from kQuickPickLowest to kQuickPickHighest.
    virtual int draw() = 0;
};

} // namespace numbrel
