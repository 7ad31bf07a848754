#pragma once

// The few file steps the program's files are read and written with. Each step gives 0 or the
// system's error number of what failed (errno on POSIX, GetLastError's code on Windows; neither is
// to be looked at after it); none throws. A file is a descriptor on both (on Windows the C
// runtime's, over the file's handle).

#include "FileHandle.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

namespace numbrel {

// Writes all of `data`, going on after short writes and interrupted ones.
int WriteAll(int fd, const char* data, std::size_t size);

// Reads up to `size` bytes into `data`, trying again when a signal interrupted the read;
// `got` is the count read, 0 at the end of the data.
int ReadSome(int fd, char* data, std::size_t size, std::size_t& got);

// Copies `count` bytes (all to the end where it is negative) from the current position of
// `from` to that of `to`, by the file system itself where it can (copy_file_range), else
// through `buffer` (made 1 MiB long when empty); interrupted steps are taken again. `copied`,
// where given, is the count copied.
int CopyBytes(int from, int to, long long count, std::vector<char>& buffer,
              long long* copied = nullptr);

// CopyBytes' first way, each system's own: as much of it as the file system copies by itself
// (Linux: copy_file_range), adding the count copied to `done` and taking it off `count` (which
// ends at 0 where all was copied, or at the end of the data; it stays where the file system
// cannot copy between these two, and the rest goes through a buffer).
int CopyBySystem(int from, int to, long long& count, long long& done);

// Reads the rest of `fd` into `data` (made as long as what was read), up to `most` bytes:
// `tooLarge` where there is more than that. 0 or the error number of a failed read.
int ReadUpTo(int fd, std::vector<char>& data, std::size_t most, bool& tooLarge);

// The position of `fd` (where the next write goes), or -1 with errno set.
long long FilePosition(int fd);

// Moves `fd` to its start; 0 or the error number.
int Rewind(int fd);

// Makes the file `fd` `length` bytes long; 0 or the error number.
int CutFile(int fd, long long length);

// Brings what was written to `fd` to the disk (fsync, FlushFileBuffers); 0 or the error number.
int Flush(int fd);

// While it lives, a write in this thread past the file-size limit (RLIMIT_FSIZE) fails with
// EFBIG like any other error, whatever the process does with SIGXFSZ: the signal the kernel
// sends then is held back and taken away again, so it never ends the process. This, and not a
// process-wide SIG_IGN set in main(), is the one guard: it holds wherever the file code runs,
// in the program and in the tests, benchmarks and fuzz targets that link it without the
// program's main(), and it leaves the disposition of a process that embeds it alone.
class FileSizeLimitAsError {
public:
    FileSizeLimitAsError();
    ~FileSizeLimitAsError();
    FileSizeLimitAsError(const FileSizeLimitAsError&) = delete;
    FileSizeLimitAsError& operator=(const FileSizeLimitAsError&) = delete;

private:
    bool blocked_ = false; // this object blocked the signal, and so unblocks it
};

} // namespace numbrel
