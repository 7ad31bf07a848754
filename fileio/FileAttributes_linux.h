#pragma once

// The attributes of a file as Linux keeps them, and the steps that give them to a new file
// (NewFile_linux.cpp).

#include "FileAttributes.h"

#include <QByteArray>

#include <sys/stat.h>
#include <utility>
#include <vector>

namespace numbrel {

struct FileAttributes::Native {
    // Owner, group, mode and times, read first: there even where the rest could not be read.
    bool statKnown = false;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0; // permission bits, set-user-ID, set-group-ID and sticky included
    // Every extended attribute the saver can read, by name.
    std::vector<std::pair<QByteArray, QByteArray>> extended;
    // The flags an owner may change; 0 where the file system has none.
    unsigned flags = 0;
    // The access control list ("system.posix_acl_access"; empty for none), where it could be
    // read: who may open the file is then known.
    QByteArray accessList;
    bool accessKnown = false;
    // Whether every attribute could be read.
    bool complete = false;
    // When the content was last changed and read.
    timespec modified{};
    timespec accessed{};
};

// Gives the new file `fd` the owner and group; done before its content is written, since a
// change of owner takes away set-user-ID bits and capabilities. 0 or the error number.
int GiveOwner(int fd, const FileAttributes::Native& attributes);

// Gives the new file `fd`, its content written, the rest of the attributes: its extended
// attributes exactly (dropping any it got on its own), then its permission bits (writing
// clears set-user-ID and set-group-ID bits, and a capability), then its flags; and checks that
// it has exactly these. 0 or the error number of the step that failed (EPERM where it did not
// hold).
int GiveAttributes(int fd, const FileAttributes::Native& attributes);

} // namespace numbrel
