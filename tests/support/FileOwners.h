#pragma once

// Owners, groups and permission bits of files: POSIX only.

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// What lstat() says of `path`; st_ino is 0 where there is nothing.
struct stat statOf(const QString& path);

// Gives a file or folder an owner and group (where the test may: as root) and permission bits;
// false where that failed.
bool own(const QString& path, uid_t uid, gid_t gid, mode_t mode);
