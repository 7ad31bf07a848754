#include "FileLock.h"

#include "WindowsPaths_win.h"

namespace numbrel {

namespace {

// The lock is of one byte far past any end a file of ours reaches: a region lock on Windows
// also stops reads and writes through other handles, and the file must still be read while it
// is being saved; and no lock another program takes over the file's content reaches it.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;

} // namespace

int TryLockFile(int fd, LockMode mode) {
    const HANDLE file = HandleOf(fd);
    if (file == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (::LockFileEx(file, flags, 0, 1, 0, &at)) return 0;
    const int error = static_cast<int>(::GetLastError());
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return kLockHeld;
    // A file system without locks (some network ones) answers one of these.
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return 0;
    return error;
}

void UnlockFile(int fd) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    ::UnlockFileEx(HandleOf(fd), 0, 1, 0, &at);
}

} // namespace numbrel
