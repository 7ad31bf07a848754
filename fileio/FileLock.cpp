#include "FileLock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace numbrel {

namespace {

// Who keeps the lock from `fd` once the wait is over: a taker of it alone (another Save), or
// only readers, who let a shared lock be taken beside theirs.
int whoHolds(int fd) {
    if (TryLockFile(fd, LockMode::Shared) != 0) return kLockHeld;
    UnlockFile(fd);
    // Whoever held it may have let go just now.
    return TryLockFile(fd, LockMode::Exclusive) == 0 ? 0 : kLockHeldByReaders;
}

} // namespace

int LockFile(int fd, LockMode mode, int waitMilliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    // Polled: a waiting lock can be given a time limit on neither system.
    std::chrono::microseconds step{1000};
    for (;;) {
        const int outcome = TryLockFile(fd, mode);
        if (outcome != kLockHeld) return outcome;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return mode == LockMode::Exclusive ? whoHolds(fd) : kLockHeld;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(step, left));
        step = std::min(step * 2, std::chrono::microseconds{20000});
    }
}

} // namespace numbrel
