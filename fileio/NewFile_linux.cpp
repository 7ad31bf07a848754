#include "NewFile.h"

#include "FileAccess_linux.h"
#include "FileAttributes_linux.h"
#include "FileIo_linux.h"
#include "FileLocation_linux.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace numbrel {

struct NewFile::Native {
    FileHandle folder;
    QByteArray hiddenName; // the file's own name until it is published, where it has one
    QByteArray name;       // once published
};

namespace {

constexpr int kAttempts = 100;

// A hidden name beside `name` for a file of our own.
QByteArray hiddenName(const QByteArray& name) {
    return '.' + name.left(200) + '.' +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
}

} // namespace

NewFile::NewFile() : native_(std::make_unique<Native>()) {}

NewFile::~NewFile() {
    fd_.reset();
    if (!native_->hiddenName.isEmpty())
        ::unlinkat(native_->folder.get(), native_->hiddenName.constData(), 0);
}

int NewFile::create(const FileLocation& beside, Access access, const FileAttributes* earlier) {
    const FileLocation::Native& at = beside.native();
    native_->folder = FileHandle(::fcntl(at.folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!native_->folder.valid()) return errno;
    const FileAttributes::Native* attributes = earlier ? &earlier->native() : nullptr;
    if (access != Access::AsNew && access != Access::SaverOnly &&
        !(attributes && (access == Access::Like ? attributes->complete : attributes->accessKnown)))
        return ENOTSUP;
    // Never more open than the earlier file while it is written, nor a copy before it is
    // complete (a default access list of the folder only narrows that: the mode's group bits
    // become its mask).
    const mode_t mode = access == Access::AsNew  ? 0666
                        : access == Access::Like ? attributes->mode & 0600
                                                 : 0600;

    // An unnamed file can only be named later through its descriptor, which needs /proc (or
    // the privilege to link a descriptor directly).
    if (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0) {
        fd_ =
            FileHandle(::openat(native_->folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (!fd_.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (int attempt = 0; !fd_.valid(); ++attempt) {
        if (attempt == kAttempts) return EEXIST;
        const QByteArray name = hiddenName(at.name);
        fd_ = FileHandle(::openat(native_->folder.get(), name.constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd_.valid())
            native_->hiddenName = name;
        else if (errno != EEXIST)
            return errno;
    }

    switch (access) {
    case Access::AsNew:
        return 0;
    case Access::Like:
        return GiveOwner(fd_.get(), *attributes) == 0 ? 0 : EPERM;
    case Access::SameAs:
        // A copy is no program: no set-user-ID bits.
        return GiveExactAccess(fd_.get(), attributes->owner, attributes->group,
                               attributes->mode & 0777, attributes->accessList);
    case Access::SaverOnly:
        // Whatever the folder would give it.
        return GiveExactAccess(fd_.get(), ::geteuid(), kKeepGroup, 0600, {});
    }
    return 0;
}

int NewFile::giveAttributes(const FileAttributes& earlier) {
    return GiveAttributes(fd_.get(), earlier.native());
}

int NewFile::giveTimes(const FileAttributes& earlier) {
    return GiveTimes(fd_.get(), earlier.native().accessed, earlier.native().modified);
}

namespace {

// Gives the open file `fd` the name `name` in `folder`, only where it is free.
int link(int fd, int folder, const QByteArray& name) {
    if (::linkat(fd, "", folder, name.constData(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

} // namespace

int NewFile::publishNew(const FileLocation& at) {
    const QByteArray& name = at.native().name;
    if (native_->hiddenName.isEmpty()) {
        if (const int error = link(fd_.get(), native_->folder.get(), name)) return error;
    } else {
        if (const int error = RenameWithoutReplacing(
                native_->folder.get(), native_->hiddenName.constData(), name.constData()))
            return error;
        native_->hiddenName.clear();
    }
    native_->name = name;
    return 0;
}

int NewFile::publishOver(const FileLocation& at, FileHandle&) {
    const QByteArray& name = at.native().name;
    if (native_->hiddenName.isEmpty()) {
        // Straight to the name when it is free; else under a hidden name first, so that the
        // rename replaces the earlier file in one step.
        int error = link(fd_.get(), native_->folder.get(), name);
        if (error != EEXIST) {
            if (error == 0) native_->name = name;
            return error;
        }
        for (int attempt = 0; error == EEXIST && attempt < kAttempts; ++attempt) {
            const QByteArray hidden = hiddenName(name);
            error = link(fd_.get(), native_->folder.get(), hidden);
            if (error == 0) native_->hiddenName = hidden;
        }
        if (error != 0) return error;
    }
    if (::renameat(native_->folder.get(), native_->hiddenName.constData(), native_->folder.get(),
                   name.constData()) != 0)
        return errno;
    native_->hiddenName.clear();
    native_->name = name;
    return 0;
}

int NewFile::remove() {
    fd_.reset();
    if (native_->name.isEmpty()) return 0;
    if (::unlinkat(native_->folder.get(), native_->name.constData(), 0) != 0) return errno;
    native_->name.clear();
    return 0;
}

QString NewFile::shownPath() const {
    FileLocation at;
    at.native().folder = FileHandle(::fcntl(native_->folder.get(), F_DUPFD_CLOEXEC, 0));
    at.native().name = native_->name;
    return ShownPath(at);
}

} // namespace numbrel
