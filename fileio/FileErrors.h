#pragma once

#include <QString>

namespace numbrel {

// The failure text for a system error number raised by a file step (on Windows the
// system's error code, GetLastError's, by the same rules):
//   ENOENT                                  "File not found"
//   ENOTDIR, ENAMETOOLONG                   "Invalid filename"
//   EMFILE, ENFILE                          "Too many open files"
//   EACCES, EPERM, EROFS, EISDIR, EAGAIN    "File access denied" (EAGAIN: a device that
//                                           would have kept the program waiting)
//   anything else                           "I/O error <number>"
QString FileErrorText(int errorNumber);

// The same for a failed open or create of `path`: a missing file in a folder that exists is
// "File not found", a missing folder on the way to it is "Invalid filename".
QString FileOpenErrorText(int errorNumber, const QString& path);

// Throws NumbrelError with FileErrorText(errorNumber).
[[noreturn]] void ThrowFileError(int errorNumber);

} // namespace numbrel
