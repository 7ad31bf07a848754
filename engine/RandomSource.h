#pragma once

namespace numbrel {

// The numbers a quick pick draws from: those of a six-from-forty-nine lottery.
inline constexpr int QuickPickLowest = 1;
inline constexpr int QuickPickHighest = 49;

// Where the quick picks come from; tests script the draws. ClockSeededRandom (QuickPick.h) is
// the program's own.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Starts a fresh sequence, so nothing of one press carries over to the next.
    virtual void reseed() = 0;
    // One number from QuickPickLowest to QuickPickHighest.
    virtual int draw() = 0;
};

} // namespace numbrel
