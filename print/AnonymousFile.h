#pragma once

#include "FileHandle.h"

#include <QString>

namespace numbrel {

// A private temporary file with no name in any folder: it is gone as soon as it is closed, on
// every way out of the program, a crash included. Code that opens files by name reaches it
// through path(). Failures are thrown as NumbrelError.
class AnonymousFile {
public:
    AnonymousFile();

    int descriptor() const { return file_.get(); }
    // A name that opens this very file, for as long as this object lives.
    QString path() const;
    // The file's size in bytes.
    qint64 size() const;

private:
    FileHandle file_;
};

} // namespace numbrel
