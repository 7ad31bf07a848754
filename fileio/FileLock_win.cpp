#include "FileLock.h"

#include "WindowsPaths_win.h"

#include <algorithm>
#include <chrono>

namespace numbrel {

const int kLockHeld = ERROR_LOCK_VIOLATION;

namespace {

// The lock is of one byte far past any end a file of ours reaches: a region lock on Windows
// also stops reads and writes through other handles, and Open must still read the file while
// it is being saved.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;

int tryLock(HANDLE file) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return 0;
    return static_cast<int>(::GetLastError());
}

} // namespace

int LockForSaving(int fd, int waitMilliseconds) {
    const HANDLE file = HandleOf(fd);
    if (file == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    // Polled, as on POSIX: a waiting LockFileEx cannot be given a time limit.
    DWORD stepMilliseconds = 1;
    for (;;) {
        const int error = tryLock(file);
        if (error == 0) return 0;
        // A file system without locks (some network ones) answers one of these.
        if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return 0;
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return error;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return kLockHeld;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        ::Sleep(std::min<DWORD>(stepMilliseconds, static_cast<DWORD>(left) + 1));
        stepMilliseconds = std::min<DWORD>(stepMilliseconds * 2, 20);
    }
}

} // namespace numbrel
