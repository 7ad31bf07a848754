#pragma once

#include "FileHandle.h"

#include <QByteArray>

#include <sys/stat.h>

namespace numbrel {

// Where a Save writes: the name in a folder at which the path ends once every symbolic link
// on the way has been followed, as the kernel would follow them for the saver. The name need
// not exist yet: a link that names nothing is followed to the name it gives, which Save then
// creates, as a shell redirect would.
struct FileLocation {
    FileHandle folder; // O_PATH; invalid when the file was reached through a name it no longer has
    QByteArray name;
    // Only for a file reached without a name (a link in /proc to a file that has been
    // deleted): the file itself, O_PATH.
    FileHandle nameless;

    bool named() const { return folder.valid(); }
};

// Follows `path` one step at a time, the kernel looking up each step (O_PATH, so nothing is
// opened for reading or writing on the way). The kernel's rules for shared sticky folders hold
// whatever the machine's settings: a link in a sticky folder that everyone may write is
// followed only when the saver or the folder's owner owns it (EACCES otherwise). Links in
// /proc, which name open files rather than paths, are followed by the kernel itself.
// 0 or the error number: a missing folder on the way is ENOTDIR.
int LocateForSaving(const QByteArray& path, FileLocation& at);

// Opens the located file with `flags` (as OpenWithoutWaiting) and checks the shared sticky
// folder rule for an existing file: in a sticky folder that others may write, only a file of
// the saver or of the folder's owner is written (EACCES otherwise). 0 or the error number.
int OpenLocated(const FileLocation& at, int flags, FileHandle& file);

} // namespace numbrel
