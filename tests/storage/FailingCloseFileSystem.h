#pragma once

// A file system whose close fails: the one kind of failure that comes only after a file's
// content is complete, and that local file systems never give (network and user-space file
// systems report at close what they could not write). It is served by a child process through
// /dev/fuse: one folder of files held in memory, where closing a descriptor that wrote the file
// named `name` fails with EIO. Root only; call it in a private mount namespace
// (scratch_fs::run).

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace failing_close {

struct Options {
    QByteArray name;         // the file whose writers' close fails
    bool hardLinked = false; // the file is said to have a second name
};

// Mounts the file system on `point` and starts the process that serves it; a text saying why
// not, or an empty one.
QString mount(const QString& point, const Options& options, pid_t& server);

// Unmounts it and ends the server.
void unmount(const QString& point, pid_t server);

} // namespace failing_close
