#pragma once

// The Linux file steps under the saver's own (FileLocation, NewFile), relative to an open
// folder, so that no longer path than a file's own is ever needed.

#include "FileHandle.h"

namespace numbrel {

// Gives the file `from` in `folder` the name `to` there, only where `to` is free (EEXIST
// otherwise, with nothing changed).
int RenameWithoutReplacing(int folder, const char* from, const char* to);

// Opens `name` (relative to the folder `folder`, or AT_FDCWD) with `flags` (O_RDONLY or
// O_WRONLY, and O_NOFOLLOW where wanted; O_CLOEXEC and O_NOCTTY are added) without ever
// waiting on it:
// - a pipe or a socket is refused at once with EACCES, whether or not something is at its
//   other end, and so is a block device opened for writing: a disk is no file of ours, and a
//   device that has nothing behind it (ENXIO: /dev/tty without a controlling terminal);
// - a character device stays non-blocking, so a read or write that would wait on it (a
//   terminal, a device with nothing to give) fails at once with EAGAIN instead.
// The type is checked on the open descriptor, so nothing can be swapped in between.
int OpenWithoutWaiting(int folder, const char* name, int flags, FileHandle& file);

} // namespace numbrel
