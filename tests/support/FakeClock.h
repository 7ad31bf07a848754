#pragma once

#include "QuickPick.h"

#include <cstdint>

// A clock for quick pick's generator: each reading gives `ticks`, then moves it on by `step`.
// The reader shares this object's state, which must outlive the generator.
class FakeClock {
public:
    explicit FakeClock(std::uint64_t start, std::uint64_t step = 0) : ticks(start), step(step) {}
    numbrel::ClockSeededRandom::Clock reader() {
        return [this] {
            const std::uint64_t now = ticks;
            ticks += step;
            return now;
        };
    }

    std::uint64_t ticks;
    std::uint64_t step;
};
