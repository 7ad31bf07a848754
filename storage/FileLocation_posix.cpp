#include "FileLocation.h"

#include "FileIo.h"

#include <QList>

#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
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

int walk(FileHandle from, const QByteArray& path, int& links, FileLocation& at);

// The link `name` in `folder`, which has passed the sticky folder rule, followed.
int follow(FileHandle folder, const QByteArray& name, int link, int& links, FileLocation& at) {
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
    FileLocation named;
    int namedLinks = links;
    struct stat file {};
    struct stat atName {};
    if (readLink(link, text) == 0 && text.startsWith('/') &&
        walk(FileHandle(), text, namedLinks, named) == 0 && named.named() &&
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
int walk(FileHandle from, const QByteArray& path, int& links, FileLocation& at) {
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
        FileLocation target;
        if (const int error = follow(std::move(folder), part, node.get(), links, target))
            return error;
        folder = target.named()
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

} // namespace

int LocateForSaving(const QByteArray& path, FileLocation& at) {
    if (path.isEmpty()) return ENOENT;
    int links = 0;
    return walk(FileHandle(), path, links, at);
}

int OpenLocated(const FileLocation& at, int flags, FileHandle& file) {
    if (!at.named())
        return OpenWithoutWaiting(AT_FDCWD, descriptorPath(at.nameless.get()).constData(), flags,
                                  file);
    FileHandle opened;
    if (const int error =
            OpenWithoutWaiting(at.folder.get(), at.name.constData(), flags | O_NOFOLLOW, opened))
        return error;
    // The shared sticky folder rule for files (the kernel's protected_regular): in a sticky
    // folder that others may write, a file that another user left there is not written, so
    // that nobody is made to write a file that stays theirs.
    struct stat folder {};
    struct stat info {};
    if (::fstat(at.folder.get(), &folder) != 0 || ::fstat(opened.get(), &info) != 0) return errno;
    if (S_ISREG(info.st_mode) && (folder.st_mode & S_ISVTX) &&
        (folder.st_mode & (S_IWGRP | S_IWOTH)) && info.st_uid != ::geteuid() &&
        info.st_uid != folder.st_uid)
        return EACCES;
    file = std::move(opened);
    return 0;
}

} // namespace numbrel
