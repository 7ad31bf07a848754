#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

// A file's whole content, or "<unreadable>" when it cannot be read.
QByteArray fileBytes(const QString& path);

// Makes `bytes` the whole content of the file; false when that failed.
bool writeBytes(const QString& path, const QByteArray& bytes);

// Every entry of a folder, hidden ones and special files included, sorted by name.
QStringList folderEntries(const QString& path);

// What lstat() says of `path`; st_ino is 0 where there is nothing.
struct stat statOf(const QString& path);

// Gives a file or folder an owner and group (where the test may: as root) and permission bits;
// false where that failed.
bool own(const QString& path, uid_t uid, gid_t gid, mode_t mode);
