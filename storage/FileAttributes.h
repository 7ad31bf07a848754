#pragma once

#include <QByteArray>

#include <sys/stat.h>
#include <utility>
#include <vector>

namespace numbrel {

// Everything a regular file is besides its content and its name: owner, group, permission
// bits, extended attributes (access control lists and capabilities among them) and inode
// flags (chattr's). A new file that is to take an earlier one's place gets all of them, or
// it does not take its place.
struct FileAttributes {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0; // permission bits, set-user-ID, set-group-ID and sticky included
    // Every extended attribute the saver can read, by name.
    std::vector<std::pair<QByteArray, QByteArray>> extended;
    // The flags an owner may change; 0 where the file system has none.
    unsigned flags = 0;
};

// Reads the attributes of the open file `fd`; 0 or the error number. Owner, group and mode are
// read first, and are there even where the rest could not be read.
int ReadAttributes(int fd, FileAttributes& attributes);

// Whether a file this process creates can be given the owner and group of `info`.
bool OwnerCanBeKept(const struct stat& info);

// Gives the new file `fd` the owner and group; done before its content is written, since a
// change of owner takes away set-user-ID bits and capabilities. 0 or the error number.
int GiveOwner(int fd, const FileAttributes& attributes);

// Gives the new file `fd`, its content written, the rest of the attributes: its extended
// attributes exactly (dropping any it got on its own), then its permission bits (writing
// clears set-user-ID and set-group-ID bits, and a capability), then its flags. 0 or the
// error number of the step that failed.
int GiveAttributes(int fd, const FileAttributes& attributes);

// After the file `fd` was written in place: gives back, where the saver may, what writing took
// from it (set-user-ID and set-group-ID bits, a capability).
void RestoreAfterWriting(int fd, const FileAttributes& attributes);

// Whether `fd` now has exactly `attributes`.
bool HasAttributes(int fd, const FileAttributes& attributes);

} // namespace numbrel
