#pragma once

#include "FileHandle.h"

#include <QByteArray>

#include <sys/types.h>

namespace numbrel {

// A new file in a folder, complete only once it takes its name there. Where the file system
// allows, it has no name until then, so a crash leaves nothing behind; elsewhere it has a
// hidden name of its own (".NAME.<random>.tmp"), removed again unless the file is published.
// Every step gives 0 or the error number.
class NewFile {
public:
    NewFile(int folder, const QByteArray& name) : folder_(folder), name_(name) {}
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates the file, locked for saving (see FileLock.h) until it is closed, so that a saver
    // that opens it as soon as it has its name waits until it is complete.
    int create(mode_t mode);
    int get() const { return fd_.get(); }
    // Gives the complete file its name, replacing whatever is there.
    int publish();
    // Gives the complete file its name only where that is free: EEXIST, with the file kept
    // unnamed, where another saver was first.
    int publishNew();
    // Closes the published file.
    int close() { return fd_.close(); }

private:
    int link(const QByteArray& name);

    int folder_;
    QByteArray name_;
    FileHandle fd_;
    QByteArray hiddenName_; // the file's own name until it is published, if it has one
};

} // namespace numbrel
