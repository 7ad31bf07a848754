#pragma once

// One save of a file at a time, across processes and across descriptors of one process: a
// lock of the open file description (not of the process), so that two windows of one program
// exclude each other as two programs do, and the lock goes with the descriptor's last close,
// however the saver ends. Each system makes one attempt its own way (FileLock_linux.cpp,
// FileLock_win.cpp); the bounded wait is the same everywhere (FileLock.cpp).

namespace numbrel {

// A Save takes the lock alone; readers of a file take it together, so that they keep a Save
// out while they read and one another not.
enum class LockMode { Exclusive, Shared };

// What LockFile and TryLockFile give where another description holds the lock: not an error
// number of any system.
inline constexpr int kLockHeld = -1;

// One attempt, which never waits: 0 once locked, and where the file system keeps no locks at all
// (nothing can be excluded there); kLockHeld where another description holds a lock that
// excludes this one; or the error number. `fd` is open for writing (Exclusive) or reading
// (Shared). On Linux the whole file is locked; on Windows, where a locked region cannot be read
// through another handle, one byte far past its end, so that the file can still be read.
int TryLockFile(int fd, LockMode mode);

// Tries to lock `fd` until it is locked or `waitMilliseconds` have passed: short steps first,
// since most saves are over in a few milliseconds. 0, kLockHeld when another held it all that
// time, or the error number.
int LockFile(int fd, LockMode mode, int waitMilliseconds);

} // namespace numbrel
