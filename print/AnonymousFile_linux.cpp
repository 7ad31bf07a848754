/*
 * Makes a temporary file without a lasting name and works on it afterwards through its descriptor
 * alone.
 */
#include "AnonymousFile.h"

#include "FileErrors.h"
#include "NumbrelError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace numbrel {

AnonymousFile::AnonymousFile() {
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    file_ = FileHandle(::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file_.valid()) return;
    // A file system without unnamed files: a named one, unlinked at once.
    QByteArray name = folder + "/numbrel-print-XXXXXX";
    // mkostemp() replaces the X's in place, so `name` must be a writable buffer and then holds the
    // name to unlink.
    file_ = FileHandle(::mkostemp(name.data(), O_CLOEXEC));
    if (!file_.valid()) {
        // Copied first, as building the message may change errno.
        const int error = errno;
        throw NumbrelError(QStringLiteral("No temporary file could be made for the print job: %1")
                               .arg(FileErrorText(error)));
    }
    ::unlink(name.constData());
}

QString AnonymousFile::path() const {
    // Descriptor 7 gives "/proc/self/fd/7", which only this process can use: "self" is whichever
    // process opens it.
    return QStringLiteral("/proc/self/fd/%1").arg(file_.get());
}

qint64 AnonymousFile::size() const {
    struct stat status {};
    if (::fstat(file_.get(), &status) != 0) ThrowFileError(errno);
    return status.st_size;
}

} // namespace numbrel
