#pragma once

// The few POSIX file steps the program's files are read and written with. Every function
// gives 0 or the error number of the step that failed (errno is not to be looked at after
// them); none of them throws.

#include "FileHandle.h"

#include <QByteArray>

#include <cstddef>

namespace numbrel {

// Writes all of `data`, going on after short writes and interrupted ones.
int WriteAll(int fd, const char* data, std::size_t size);

// Reads up to `size` bytes into `data`, trying again when a signal interrupted the read;
// `got` is the count read, 0 at the end of the data.
int ReadSome(int fd, char* data, std::size_t size, std::size_t& got);

// Opens `name` (relative to the folder `folder`, or AT_FDCWD) with `flags` (O_RDONLY or
// O_WRONLY, and O_NOFOLLOW where wanted; O_CLOEXEC and O_NOCTTY are added) without ever
// waiting on it: a pipe or a socket is refused at once with EACCES, whether or not something
// is at its other end. The type is checked on the open descriptor, so nothing can be swapped
// in between.
int OpenWithoutWaiting(int folder, const char* name, int flags, FileHandle& file);

// The folder part of a path: "." for a bare name, "/" for a name in the root folder.
QByteArray FolderOfPath(const QByteArray& path);

} // namespace numbrel
