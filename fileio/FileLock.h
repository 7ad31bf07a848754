#pragma once

// One Save of a file at a time, and no Open of it while a Save is under way, across processes
// and across descriptors of one process: a lock of the open file description (not of the
// process), so that two windows of one program exclude each other as two programs do, and the
// lock goes with the descriptor's last close, however the program ends. It is a lock of the
// program's own, apart from the locks other programs take to read or write a file's content:
// those neither stop a Save nor are stopped by one. Each system makes one attempt its own way
// (FileLock_linux.cpp, FileLock_win.cpp); the bounded wait is the same everywhere
// (FileLock.cpp).

namespace numbrel {

// A Save takes the lock alone; readers of a file take it together, so that they keep a Save
// out while they read and one another not.
enum class LockMode { Exclusive, Shared };

// What LockFile and TryLockFile give where another description holds the lock: not an error
// number of any system.
inline constexpr int kLockHeld = -1;
// What LockFile gives where, all the time it waited for the lock alone, only readers held it.
inline constexpr int kLockHeldByReaders = -2;

// One attempt, which never waits: 0 once locked, and where the file system keeps no locks at all
// (nothing can be excluded there); kLockHeld where another description holds a lock that
// excludes this one; or the error number. `fd` is open for writing (Exclusive) or reading
// (Shared).
// - Linux: a BSD lock of the whole file (flock), which the kernel keeps apart from the POSIX
//   record locks (fcntl, lockf) that programs take over a file's content: a POSIX lock of the
//   whole file reaches every offset, so no byte of a POSIX lock would be the program's alone.
// - Windows: one byte far past the file's end, which no lock over a file's content reaches; a
//   locked region cannot be read through another handle, and the file must still be read while
//   it is saved.
int TryLockFile(int fd, LockMode mode);

// Lets go of the lock `fd` holds (one that TryLockFile took).
void UnlockFile(int fd);

// Tries to lock `fd` until it is locked or `waitMilliseconds` have passed: short steps first,
// since most saves are over in a few milliseconds. 0; kLockHeld when another held it all that
// time; for Exclusive, kLockHeldByReaders when at the end only readers held it; or the error
// number.
int LockFile(int fd, LockMode mode, int waitMilliseconds);

} // namespace numbrel
