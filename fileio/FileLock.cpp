#include "FileLock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace numbrel {

int LockFile(int fd, LockMode mode, int waitMilliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    // Polled: a waiting lock can be given a time limit on neither system.
    std::chrono::microseconds step{1000};
    for (;;) {
        const int outcome = TryLockFile(fd, mode);
        if (outcome != kLockHeld) return outcome;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return kLockHeld;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(step, left));
        step = std::min(step * 2, std::chrono::microseconds{20000});
    }
}

} // namespace numbrel
