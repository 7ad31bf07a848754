#include "FileLocation_linux.h"

#include "CopyNames.h"
#include "FileIo_linux.h"

#include <QFile>
#include <QList>

#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace numbrel {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

QByteArray descriptorPath(int fd) {
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// The shared sticky folder rule for links (the kernel's protected_symlinks): in a sticky folder
// that everyone may write, only a link of the saver or of the folder's owner is followed, so
// that nobody can point another user's Save at a file of their choosing.
int mayFollow(int folder, const struct stat& link) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return errno;
    if ((info.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return 0;
    return link.st_uid == ::geteuid() || link.st_uid == info.st_uid ? 0 : EACCES;
}

bool onProc(int folder) {
    struct statfs info {};
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

int readLink(int link, QByteArray& text) {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t size = ::readlinkat(link, "", buffer.data(), buffer.size());
    if (size < 0) return errno;
    if (size == 0 || static_cast<std::size_t>(size) == buffer.size()) return ENAMETOOLONG;
    text = QByteArray(buffer.data(), size);
    return 0;
}

int walk(FileHandle from, const QByteArray& path, int& links, FileLocation::Native& at);

// The link `name` in `folder`, which has passed the sticky folder rule, followed.
int follow(FileHandle folder, const QByteArray& name, int link, int& links,
           FileLocation::Native& at) {
    if (++links > kMaxLinks) return ELOOP;
    if (!onProc(folder.get())) {
        QByteArray text;
        if (const int error = readLink(link, text)) return error;
        return walk(std::move(folder), text, links, at);
    }
    // A link in /proc names an open file, which its text may not: the kernel follows it, and
    // the file's name is used only where it still leads to that very file.
    FileHandle landed(::openat(folder.get(), name.constData(), O_PATH | O_CLOEXEC));
    if (!landed.valid()) return errno;
    QByteArray text;
    FileLocation::Native named;
    int namedLinks = links;
    struct stat file {};
    struct stat atName {};
    if (readLink(link, text) == 0 && text.startsWith('/') &&
        walk(FileHandle(), text, namedLinks, named) == 0 && named.folder.valid() &&
        ::fstat(landed.get(), &file) == 0 &&
        ::fstatat(named.folder.get(), named.name.constData(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
        file.st_dev == atName.st_dev && file.st_ino == atName.st_ino) {
        at = std::move(named);
        return 0;
    }
    at.folder.reset();
    at.name.clear();
    at.nameless = std::move(landed);
    return 0;
}

// Walks `path` from the folder `from` (the working folder when invalid; the root folder for a
// path that starts with "/").
int walk(FileHandle from, const QByteArray& path, int& links, FileLocation::Native& at) {
    FileHandle folder = std::move(from);
    if (path.startsWith('/') || !folder.valid()) {
        folder =
            FileHandle(::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid()) return errno;
    }
    const QList<QByteArray> parts = path.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        // "name/" stands for the folder itself.
        const QByteArray part = parts[i].isEmpty() && last ? QByteArrayLiteral(".") : parts[i];
        if (part.isEmpty()) continue;
        FileHandle node(::openat(folder.get(), part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (node.valid() && ::fstat(node.get(), &info) != 0) return errno;
        if (last) {
            if (!node.valid() && errno != ENOENT) return errno;
            if (!node.valid() || !S_ISLNK(info.st_mode)) {
                at.folder = std::move(folder);
                at.name = part;
                at.nameless.reset();
                return 0;
            }
            if (const int error = mayFollow(folder.get(), info)) return error;
            return follow(std::move(folder), part, node.get(), links, at);
        }
        if (!node.valid()) return errno == ENOENT ? ENOTDIR : errno;
        if (S_ISDIR(info.st_mode)) {
            folder = std::move(node);
            continue;
        }
        if (!S_ISLNK(info.st_mode)) return ENOTDIR;
        if (const int error = mayFollow(folder.get(), info)) return error;
        FileLocation::Native target;
        if (const int error = follow(std::move(folder), part, node.get(), links, target))
            return error;
        folder = target.folder.valid()
                     ? FileHandle(::openat(target.folder.get(), target.name.constData(),
                                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
                     : std::move(target.nameless);
        struct stat reached {};
        if (!folder.valid()) return errno == ENOENT ? ENOTDIR : errno;
        if (::fstat(folder.get(), &reached) != 0) return errno;
        if (!S_ISDIR(reached.st_mode)) return ENOTDIR;
    }
    return ENOENT; // an empty path
}

// The path of the open folder `folder`, for messages; "." where it cannot be read.
QByteArray folderPath(int folder) {
    std::array<char, PATH_MAX> path{};
    const ssize_t size = ::readlink(descriptorPath(folder).constData(), path.data(), path.size());
    return size > 0 ? QByteArray(path.data(), size) : QByteArrayLiteral(".");
}

// The folder the saver keeps copies in when a file's own folder takes none: $XDG_CACHE_HOME,
// else ~/.cache, in a folder "numbrel" of its own (0700); made when missing where `make`.
int openCacheFolder(FileHandle& folder, bool make) {
    QByteArray base = qgetenv("XDG_CACHE_HOME");
    if (!base.startsWith('/')) {
        QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/')) {
            const passwd* user = ::getpwuid(::geteuid());
            if (!user || !user->pw_dir) return ENOENT;
            home = user->pw_dir;
        }
        base = home + "/.cache";
    }
    const QByteArray own = base + "/numbrel";
    if (make) {
        ::mkdir(base.constData(), 0700);
        if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) return errno;
    }
    FileHandle opened(::open(own.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid()) return errno;
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0) return errno;
    // Another user's folder in its place is not ours to put copies in.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return EACCES;
    folder = std::move(opened);
    return 0;
}

FileHandle duplicate(const FileHandle& fd) {
    return fd.valid() ? FileHandle(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0)) : FileHandle();
}

} // namespace

FileLocation::FileLocation() : native_(std::make_unique<Native>()) {}
FileLocation::~FileLocation() = default;

bool FileLocation::named() const {
    return native_->folder.valid();
}

int LocateFile(const QString& path, FileLocation& at) {
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty()) return ENOENT;
    int links = 0;
    return walk(FileHandle(), bytes, links, at.native());
}

namespace {

// Opens the located file with `flags` (as OpenWithoutWaiting) and, to write it, checks the
// shared sticky folder rule for an existing file: in a sticky folder that others may write,
// only a file of the saver or of the folder's owner is written (EACCES otherwise).
int openLocated(const FileLocation& at, int flags, FileHandle& file) {
    const FileLocation::Native& native = at.native();
    if (!at.named())
        return OpenWithoutWaiting(AT_FDCWD, descriptorPath(native.nameless.get()).constData(),
                                  flags, file);
    FileHandle opened;
    if (const int error = OpenWithoutWaiting(native.folder.get(), native.name.constData(),
                                             flags | O_NOFOLLOW, opened))
        return error;
    if ((flags & O_ACCMODE) == O_RDONLY) {
        file = std::move(opened);
        return 0;
    }
    // The shared sticky folder rule for files (the kernel's protected_regular): in a sticky
    // folder that others may write, a file that another user left there is not written, so
    // that nobody is made to write a file that stays theirs.
    struct stat folder {};
    struct stat info {};
    if (::fstat(native.folder.get(), &folder) != 0 || ::fstat(opened.get(), &info) != 0)
        return errno;
    if (S_ISREG(info.st_mode) && (folder.st_mode & S_ISVTX) &&
        (folder.st_mode & (S_IWGRP | S_IWOTH)) && info.st_uid != ::geteuid() &&
        info.st_uid != folder.st_uid)
        return EACCES;
    file = std::move(opened);
    return 0;
}

} // namespace

int OpenLocatedForWriting(const FileLocation& at, FileHandle& file) {
    return openLocated(at, O_WRONLY, file);
}

int OpenLocatedForReading(const FileLocation& at, FileHandle& file) {
    if (const int error = openLocated(at, O_RDONLY, file)) return error;
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return 0;
}

bool NamesRegularFile(const FileLocation& at) {
    const FileLocation::Native& native = at.native();
    struct stat info {};
    const int found = at.named() ? ::fstatat(native.folder.get(), native.name.constData(), &info,
                                             AT_SYMLINK_NOFOLLOW)
                                 : ::fstat(native.nameless.get(), &info);
    return found == 0 && S_ISREG(info.st_mode);
}

bool SameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool StillNamedBy(const FileLocation& at, int fd) {
    if (!at.named()) return true; // a file without a name keeps being itself
    const FileLocation::Native& native = at.native();
    struct stat atName {};
    struct stat open {};
    return ::fstatat(native.folder.get(), native.name.constData(), &atName, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           ::fstat(fd, &open) == 0 && atName.st_dev == open.st_dev && atName.st_ino == open.st_ino;
}

bool TakesFilesBack(const FileLocation& at) {
    if (!at.named()) return false;
    const FileHandle opened(
        ::openat(at.native().folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!opened.valid() || ::ioctl(opened.get(), FS_IOC_GETFLAGS, &flags) != 0) return true;
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
}

void WithEnding(const FileLocation& at, const QString& ending, FileLocation& other) {
    const QByteArray& name = at.native().name;
    other.native().folder = duplicate(at.native().folder);
    other.native().name = WithEndingWithin(name, QFile::encodeName(ending), NAME_MAX, name);
}

namespace {

// The name of the copies of `at` in the cache folder (CacheName), before their endings.
QByteArray nameInCache(const FileLocation& at) {
    const FileLocation::Native& native = at.native();
    if (!at.named())
        return CacheName(QByteArrayLiteral("unnamed"), folderPath(native.nameless.get()));
    return CacheName(native.name, folderPath(native.folder.get()) + '/' + native.name);
}

} // namespace

int LocateInCache(const FileLocation& at, FileLocation& copyAt) {
    if (const int error = openCacheFolder(copyAt.native().folder, true)) return error;
    copyAt.native().name = nameInCache(at);
    return 0;
}

QString FoundInCache(const FileLocation& at, const QString& ending) {
    FileLocation cache;
    if (openCacheFolder(cache.native().folder, false) != 0) return {};
    cache.native().name = nameInCache(at);
    FileLocation copy;
    WithEnding(cache, ending, copy);
    struct stat info {};
    if (::fstatat(copy.native().folder.get(), copy.native().name.constData(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return ShownPath(copy);
}

QString ShownPath(const FileLocation& at) {
    const FileLocation::Native& native = at.native();
    if (!at.named()) return QFile::decodeName(folderPath(native.nameless.get()));
    return QFile::decodeName(folderPath(native.folder.get()) + '/' + native.name);
}

} // namespace numbrel
