/*
 * Holds print data in a temporary file that has no name in its folder, so the system frees it once
 * its last descriptor closes.
 */
#include "AnonymousFile.h"

#include "NumbrelError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace numbrel {

namespace {

[[noreturn]] void fail(int error) {
    throw NumbrelError(QStringLiteral("No temporary file could be made for the print job: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

AnonymousFile::AnonymousFile() {
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    fd_ = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
    // A file system without unnamed files: a named one, unlinked at once.
    QByteArray name = folder + "/numbrel-print-XXXXXX";
    // Replaces the X's in name itself, so the unlink below gets the real name; the open descriptor
    // keeps the data alive.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    ::unlink(name.constData());
}

AnonymousFile::~AnonymousFile() {
    if (fd_ >= 0) ::close(fd_);
}

QString AnonymousFile::path() const {
    // Good only while fd_ is open, and only within this process: /proc/self means whichever
    // process looks it up.
    return QStringLiteral("/proc/self/fd/%1").arg(fd_);
}

qint64 AnonymousFile::size() const {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) fail(errno);
    return status.st_size;
}

} // namespace numbrel
