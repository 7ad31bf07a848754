#pragma once

// A located file as Linux keeps it: the name in an open folder, so that every step after the
// walk is relative to the folder and no longer path than the file's own is ever needed.

#include "FileHandle.h"
#include "FileLocation.h"

#include <QByteArray>

namespace numbrel {

struct FileLocation::Native {
    FileHandle folder; // O_PATH; invalid when the file was reached through a name it no longer has
    QByteArray name;
    // Only for a file reached without a name (a link in /proc to a file that has been
    // deleted): the file itself, O_PATH.
    FileHandle nameless;
};

} // namespace numbrel
