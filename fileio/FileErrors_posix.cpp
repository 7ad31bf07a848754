/*
 * Sorts errno values twice, by separate switches that need not agree: EISDIR and EAGAIN read as
 * "File access denied" but are of kind Other.
 */
#include "FileErrors.h"

#include <cerrno>

namespace numbrel {

QString FileErrorText(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
        return QStringLiteral("File not found");
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return QStringLiteral("Invalid filename");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many open files");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EAGAIN:
        return QStringLiteral("File access denied");
    default:
        // Errors with a kind of their own can still end here: ENOSPC, 28 on Linux, gives "I/O
        // error 28".
        return QStringLiteral("I/O error %1").arg(errorNumber);
    }
}

FileFailure KindOfFailure(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
        return FileFailure::Missing;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileFailure::Refused;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FileFailure::NoRoom;
    case EEXIST:
        return FileFailure::NameTaken;
    // EOPNOTSUPP has the same value on Linux, so a second label for it would not compile there.
    case ENOTSUP:
        return FileFailure::Unsupported;
    case EBUSY:
    case EXDEV:
        return FileFailure::Busy;
    default:
        return FileFailure::Other;
    }
}

} // namespace numbrel
