#include "NewFile.h"

#include "FileIo.h"
#include "FileLock.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace numbrel {

namespace {

constexpr int kAttempts = 100;

// A hidden name beside `name` for a file of our own.
QByteArray hiddenName(const QByteArray& name) {
    return '.' + name.left(200) + '.' +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
}

} // namespace

NewFile::~NewFile() {
    fd_.reset();
    if (!hiddenName_.isEmpty()) ::unlinkat(folder_, hiddenName_.constData(), 0);
}

int NewFile::create(mode_t mode) {
    // An unnamed file can only be named later through its descriptor, which needs /proc (or
    // the privilege to link a descriptor directly).
    if (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0) {
        fd_ = FileHandle(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd_.valid()) return LockForSaving(fd_.get(), 0);
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QByteArray name = hiddenName(name_);
        fd_ = FileHandle(::openat(folder_, name.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd_.valid()) {
            hiddenName_ = name;
            return LockForSaving(fd_.get(), 0);
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int NewFile::publish() {
    if (hiddenName_.isEmpty()) {
        // Straight to the name when it is free; else under a hidden name first, so that the
        // rename replaces the earlier file in one step.
        int error = link(name_);
        if (error != EEXIST) return error;
        for (int attempt = 0; error == EEXIST && attempt < kAttempts; ++attempt) {
            const QByteArray name = hiddenName(name_);
            error = link(name);
            if (error == 0) hiddenName_ = name;
        }
        if (error != 0) return error;
    }
    if (::renameat(folder_, hiddenName_.constData(), folder_, name_.constData()) != 0) return errno;
    hiddenName_.clear();
    return 0;
}

int NewFile::publishNew() {
    if (hiddenName_.isEmpty()) return link(name_);
    if (const int error =
            RenameWithoutReplacing(folder_, hiddenName_.constData(), name_.constData()))
        return error;
    hiddenName_.clear();
    return 0;
}

int NewFile::link(const QByteArray& name) {
    if (::linkat(fd_.get(), "", folder_, name.constData(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_.get());
    return ::linkat(AT_FDCWD, self.constData(), folder_, name.constData(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

} // namespace numbrel
