#pragma once

#include <QString>

#include <cstddef>
#include <functional>

namespace numbrel {

// Writes a file's whole content to the descriptor it is given, from the start; 0 or the error
// number of the write that failed. It may be called a second time, on a fresh empty file.
using ContentWriter = std::function<int(int fd)>;

// Where the folder of a file to be rewritten in place takes no new file for the copy of its
// earlier content, a file up to this size is copied into memory instead; a larger one is refused.
inline constexpr std::size_t kInMemoryCopyBytes = std::size_t{64} << 20;

// Saves a file so that its earlier content is never lost and nothing about the file changes
// but its content:
// - A symbolic link is followed to the file it names, which is created if missing, as a shell
//   redirect would.
// - A pipe or socket is refused at once ("File access denied"); a device is written directly.
// - A regular file that the saver could recreate exactly (one link, an owner and group the
//   saver can give it, extended attributes that copy) is replaced by a new file, written under
//   no name where the file system allows it and only then given the file's name, so a crash
//   leaves no file behind. The new file has the earlier file's permission bits from the start
//   (a new file: 0666 less the umask).
// - Any other regular file is rewritten in place after a copy of it was kept beside it (or in
//   memory, where the folder takes no new file); the copy is put back when the writing fails
//   and removed after success.
// Everything happens relative to the file's folder, so no longer path than the file's own is
// ever needed. Failures are thrown as NumbrelError with the file failure texts.
void SaveFileSafely(const QString& path, const ContentWriter& writeContent);

} // namespace numbrel
