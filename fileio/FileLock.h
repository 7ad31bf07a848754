#pragma once

// One save of a file at a time, across processes and across descriptors of one process: a
// write lock of the open file description (not of the process), so that two windows of one
// program exclude each other as two programs do, and the lock goes with the descriptor's last
// close, however the saver ends.

namespace numbrel {

// Locks `fd` (a regular file open for writing) for saving, waiting up to `waitMilliseconds`
// while another description holds it. 0 once locked, or where the file system keeps no locks
// at all (nothing can be excluded there); kLockHeld when another held it all that time; or
// the error number. On POSIX the whole file is locked; on Windows, where a locked region cannot
// be read through another handle, one byte far past its end, so that Open can still read it.
int LockForSaving(int fd, int waitMilliseconds);
extern const int kLockHeld;
int LockForSaving(int fd, int waitMilliseconds);

// (POSIX) Whether `name` in the folder `folder` (O_PATH) is still the file open as `fd`: after a
// wait for the lock, another saver may have put a new file in its place.
bool StillNamedBy(int folder, const char* name, int fd);

} // namespace numbrel
