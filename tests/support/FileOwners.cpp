/*
 * Reads and sets file metadata by path; lstat() describes a symbolic link itself, not its target.
 */
#include "FileOwners.h"

#include <QFile>

#include <unistd.h>

struct stat statOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) info.st_ino = 0;
    return info;
}

bool own(const QString& path, uid_t uid, gid_t gid, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    if (::geteuid() == 0 && ::chown(name.constData(), uid, gid) != 0) return false;
    // The mode goes last, because chown() may clear set-ID bits.
    return ::chmod(name.constData(), mode) == 0;
}
