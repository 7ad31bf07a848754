/*
 * Words errno values as the few failure texts a user sees; for a failed open it also looks at the
 * folder, since ENOENT alone does not tell which part of the path is missing.
 */
#include "FileErrors.h"

#include "FileIo.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace numbrel {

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
        const QByteArray folder = FolderOfPath(QFile::encodeName(path));
        // For "data/a.txt" this looks at "data", for a bare name at "."; stat follows links, so a
        // link to a folder passes.
        if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return QStringLiteral("Invalid filename");
    }
    return FileErrorText(errorNumber);
}

} // namespace numbrel
