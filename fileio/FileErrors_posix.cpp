#include "FileErrors.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace numbrel {

namespace {

// The folder part of a path: "." for a bare name, "/" for a name in the root folder.
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    if (slash == 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

} // namespace

QString FileErrorText(int errorNumber) {
    switch (errorNumber) {
    case ENOENT:
        return QStringLiteral("File not found");
    case ENOTDIR:
    case ENAMETOOLONG:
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
        return QStringLiteral("I/O error %1").arg(errorNumber);
    }
}

QString FileOpenErrorText(int errorNumber, const QString& path) {
    if (errorNumber == ENOENT) {
        struct stat info {};
        const QByteArray folder = folderOf(QFile::encodeName(path));
        if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return QStringLiteral("Invalid filename");
    }
    return FileErrorText(errorNumber);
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
