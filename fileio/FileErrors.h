#pragma once

#include <QString>

namespace numbrel {

// The failure text for a system error number raised by a file step (on Windows the
// system's error code, GetLastError's, by the same rules):
//   ENOENT                                  "File not found"
//   ENOTDIR, ENAMETOOLONG, ELOOP            "Invalid filename" (ELOOP: links that lead round
//                                           in a loop, a path that names no file, as one
//                                           through a missing folder)
//   EMFILE, ENFILE                          "Too many open files"
//   EACCES, EPERM, EROFS, EISDIR, EAGAIN    "File access denied" (EAGAIN: a device that
//                                           would have kept the program waiting)
//   anything else                           "I/O error <number>"
QString FileErrorText(int errorNumber);

// Throws NumbrelError with FileErrorText(errorNumber).
[[noreturn]] void ThrowFileError(int errorNumber);

// What a failed file step means for whoever decides what to try next, the same on every
// system (each maps its own error numbers):
enum class FileFailure {
    Missing,     // no such file, or no such folder on the way
    Refused,     // the system or the file's owner does not allow it (access, a read-only disk,
                 // another program's lock or sharing)
    NoRoom,      // no room for it: a full disk or quota, a file-size limit
    NameTaken,   // the name is already there
    Unsupported, // the file system cannot do it
    Busy,        // the name is in use in a way that cannot be changed now (a mount point, another
                 // disk)
    Other,
};
FileFailure KindOfFailure(int errorNumber);

} // namespace numbrel
