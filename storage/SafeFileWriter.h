#pragma once

#include <QString>

#include <functional>

namespace numbrel {

// Writes a file's whole content to the descriptor it is given, from the start; 0 or the error
// number of the write that failed. It may throw (std::bad_alloc), and it may be called a
// second time, on a fresh empty file.
using ContentWriter = std::function<int(int fd)>;

// Saves a file so that its earlier content is never lost, on any way out (an error, an
// exception, a size limit, a crash), and nothing about the file changes but its content:
// - The path is followed as the kernel would follow it for the saver, with the rules of
//   shared sticky folders whatever the machine's settings: a link there is followed only when
//   the saver or the folder's owner owns it, and only a file of theirs is written. A link that
//   names nothing is followed to the name it gives, which is created, as a shell redirect would.
// - A pipe, a socket or a block device is refused at once ("File access denied"); a
//   character device is written directly, and one that would keep the program waiting is
//   refused the same way.
// - A regular file that the saver can recreate exactly (one link, an owner and group the saver
//   can give it, every extended attribute and inode flag) is replaced by a new file, written
//   under no name where the file system allows it and only then given the file's name, so a
//   failure or a crash leaves the earlier file as it was and nothing beside it.
// - Any other regular file is written again in place after a copy of its earlier content was
//   kept beside it as "NAME~" (with the file's owner, group and permission bits; see
//   EarlierCopy), or in the saver's cache folder where the folder takes no new file or would
//   not let it be removed again, or in memory where neither can be had. The copy is put back
//   when the writing fails, left where it is after a crash, and removed after success.
// - A write past the file-size limit fails like any other (I/O error 27), whatever the
//   process does with SIGXFSZ.
// Everything happens relative to the file's folder, so no longer path than the file's own is
// ever needed. Failures are thrown as NumbrelError with the file failure texts; an exception
// of the content writer passes through, after the earlier content has been put back.
void SaveFileSafely(const QString& path, const ContentWriter& writeContent);

} // namespace numbrel
