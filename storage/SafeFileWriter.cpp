#include "SafeFileWriter.h"

#include "FileErrors.h"
#include "FileIo.h"
#include "NumbrelError.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace numbrel {

namespace {

[[noreturn]] void fail(const QString& text) {
    throw NumbrelError(text);
}

const QString kCannotCopyText =
    QStringLiteral("The file cannot be read, so no copy of it could be kept while it is written "
                   "again; it was left unchanged");
const QString kTooLargeToCopyText =
    QStringLiteral("The file's folder takes no new files and the file is too large to keep a "
                   "copy of it in memory while it is written again; it was left unchanged");

// A hidden name beside `name` for a file of our own; `kind` ends it.
QByteArray sideName(const QByteArray& name, const char* kind) {
    return '.' + name.left(200) + '.' +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36) + kind;
}

// Errors of creating a file that mean the folder will not take one here (a system folder
// answers ENOENT).
bool folderRefuses(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC ||
           error == EDQUOT || error == ENOENT;
}

// The folder a file is in, and the file's name there.
struct Location {
    FileHandle folder;
    QByteArray name;
};

// Opens the folder of `path` and follows symbolic links in its last part to the name they
// end at, which need not exist. A missing folder on the way makes the name invalid.
Location locate(const QByteArray& path) {
    Location at;
    QByteArray rest = path;
    std::array<char, PATH_MAX> link{};
    for (int links = 0;; ++links) {
        const qsizetype slash = rest.lastIndexOf('/');
        if (slash >= 0 || !at.folder.valid()) {
            FileHandle next(::openat(at.folder.valid() ? at.folder.get() : AT_FDCWD,
                                     FolderOfPath(rest).constData(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!next.valid()) ThrowFileError(errno == ENOENT ? ENOTDIR : errno);
            at.folder = std::move(next);
        }
        at.name = rest.mid(slash + 1);
        if (at.name.isEmpty()) at.name = QByteArrayLiteral("."); // "name/" is a folder
        const ssize_t size =
            ::readlinkat(at.folder.get(), at.name.constData(), link.data(), link.size());
        if (size < 0) {
            if (errno == EINVAL || errno == ENOENT) return at; // no link, or nothing there
            ThrowFileError(errno);
        }
        if (links >= 40 || size == 0) ThrowFileError(ELOOP);
        rest = QByteArray(link.data(), size);
    }
}

// 0 or the error number. Copies from the current positions of both files to the end.
int copyAll(int from, int to) {
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0) return 0;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        break;
    }
    const std::unique_ptr<char[]> block(new char[1 << 20]);
    for (;;) {
        std::size_t got = 0;
        if (const int error = ReadSome(from, block.get(), 1 << 20, got)) return error;
        if (got == 0) return 0;
        if (const int error = WriteAll(to, block.get(), got)) return error;
    }
}

// The names of a file's extended attributes; false when they cannot be listed.
bool attributeNames(int fd, std::vector<QByteArray>& names) {
    names.clear();
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP; // a file system without them: there are none
    std::vector<char> list(static_cast<std::size_t>(size));
    size = ::flistxattr(fd, list.data(), list.size());
    if (size < 0) return false;
    for (const char* name = list.data(); name < list.data() + size; name += std::strlen(name) + 1)
        names.emplace_back(name);
    return true;
}

// Gives `to` exactly the extended attributes (access control lists among them) of `from`,
// dropping any it got on its own; false when one cannot be read, set or removed.
bool copyAttributes(int from, int to) {
    std::vector<QByteArray> wanted;
    std::vector<QByteArray> present;
    if (!attributeNames(from, wanted) || !attributeNames(to, present)) return false;
    for (const QByteArray& name : present)
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(to, name.constData()) != 0)
            return false;
    std::vector<char> value;
    for (const QByteArray& name : wanted) {
        ssize_t size = ::fgetxattr(from, name.constData(), nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size) + 1);
        size = ::fgetxattr(from, name.constData(), value.data(), value.size());
        if (size < 0 ||
            ::fsetxattr(to, name.constData(), value.data(), static_cast<std::size_t>(size), 0) != 0)
            return false;
    }
    return true;
}

// Whether a file this process creates can be given exactly the owner and group of `info`.
bool ownerCanBeKept(const struct stat& info) {
    if (::geteuid() == 0) return true;
    if (info.st_uid != ::geteuid()) return false;
    if (info.st_gid == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 &&
           std::find(groups.begin(), groups.begin() + got, info.st_gid) != groups.begin() + got;
}

// A new file in the folder of a Location, complete only once published under the
// Location's name. Where the file system allows, it has no name until then, so a crash
// leaves nothing behind; elsewhere it has a hidden name of its own, removed unless published.
class NewFile {
public:
    explicit NewFile(const Location& at) : at_(at) {}
    ~NewFile() {
        fd_.reset();
        if (!name_.isEmpty()) ::unlinkat(at_.folder.get(), name_.constData(), 0);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int get() const { return fd_.get(); }

    // 0 or the error number.
    int create(mode_t mode) {
        const int folder = at_.folder.get();
        // An unnamed file can only be named later through its descriptor, which needs /proc
        // (or the privilege to link a descriptor directly).
        if (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0) {
            fd_ = FileHandle(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (fd_.valid()) return 0;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = sideName(at_.name, ".tmp");
            fd_ = FileHandle(::openat(folder, name.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (fd_.valid()) {
                name_ = name;
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    // Writes the content and flushes it to the disk; throws on failure.
    void write(const ContentWriter& writeContent) {
        if (const int error = writeContent(fd_.get())) ThrowFileError(error);
        if (::fsync(fd_.get()) != 0) ThrowFileError(errno);
    }

    // Gives the complete file the Location's name, replacing what is there; 0 or the error
    // number.
    int publish() {
        const int folder = at_.folder.get();
        if (name_.isEmpty()) {
            // Straight to the name when it is free; else under a name of its own first, so
            // that the rename replaces the earlier file in one step.
            int error = link(at_.name);
            if (error != EEXIST) return error;
            for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
                const QByteArray name = sideName(at_.name, ".tmp");
                error = link(name);
                if (error == 0) name_ = name;
            }
            if (error != 0) return error;
        }
        if (::renameat(folder, name_.constData(), folder, at_.name.constData()) != 0) return errno;
        name_.clear();
        return 0;
    }

private:
    // Links the unnamed file under `name`; 0 or the error number.
    int link(const QByteArray& name) {
        const int folder = at_.folder.get();
        if (::linkat(fd_.get(), "", folder, name.constData(), AT_EMPTY_PATH) == 0) return 0;
        if (errno == EEXIST) return EEXIST;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_.get());
        return ::linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) ==
                       0
                   ? 0
                   : errno;
    }

    const Location& at_;
    FileHandle fd_;
    QByteArray name_;
};

// The earlier content of a file that is written again in place: in a hidden file beside it,
// or in memory where the folder takes no new file. The copy file is removed again unless it
// is kept.
class EarlierCopy {
public:
    explicit EarlierCopy(const Location& at) : at_(at) {}
    ~EarlierCopy() {
        fd_.reset();
        if (!name_.isEmpty() && !kept_) ::unlinkat(at_.folder.get(), name_.constData(), 0);
    }
    EarlierCopy(const EarlierCopy&) = delete;
    EarlierCopy& operator=(const EarlierCopy&) = delete;

    // Copies everything `reader` holds; throws when no copy can be made. An empty file needs
    // none, and neither does a system file whose size reads as 0: it makes up its content as
    // it is read, and there is nothing of it to put back.
    void take(int reader, off_t size) {
        if (size == 0) {
            empty_ = true;
            return;
        }
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            const QByteArray name = sideName(at_.name, ".bak");
            fd_ = FileHandle(::openat(at_.folder.get(), name.constData(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd_.valid()) {
                name_ = name;
                error = 0;
            } else {
                error = errno;
            }
        }
        if (error == 0) {
            error = copyAll(reader, fd_.get());
            if (error == 0 && ::fsync(fd_.get()) != 0) error = errno;
            if (error != 0) ThrowFileError(error);
            return;
        }
        if (!folderRefuses(error)) ThrowFileError(error);
        if (size < 0 || static_cast<std::size_t>(size) > kInMemoryCopyBytes)
            fail(kTooLargeToCopyText);
        inMemory_ = true;
        // Up to one byte more than the limit, to see a file that has grown since.
        memory_.resize(static_cast<std::size_t>(size) + 1);
        std::size_t held = 0;
        for (;;) {
            if (held == memory_.size()) {
                if (held > kInMemoryCopyBytes) fail(kTooLargeToCopyText);
                memory_.resize(std::min(held * 2 + 4096, kInMemoryCopyBytes + 1));
            }
            std::size_t got = 0;
            if (const int error = ReadSome(reader, memory_.data() + held, memory_.size() - held, got))
                ThrowFileError(error);
            if (got == 0) break;
            held += got;
        }
        memory_.resize(held);
    }

    // Writes the kept content back into `target` from its start; 0 or the error number.
    int putBack(int target) {
        if (::ftruncate(target, 0) != 0 || ::lseek(target, 0, SEEK_SET) < 0) return errno;
        if (empty_) return 0;
        int error = 0;
        if (inMemory_)
            error = WriteAll(target, memory_.data(), memory_.size());
        else if (::lseek(fd_.get(), 0, SEEK_SET) < 0)
            error = errno;
        else
            error = copyAll(fd_.get(), target);
        if (error == 0 && ::fsync(target) != 0) error = errno;
        return error;
    }

    // The copy file stays; its name, empty for a copy in memory.
    QByteArray keep() {
        kept_ = true;
        return name_;
    }

private:
    const Location& at_;
    FileHandle fd_;
    QByteArray name_;
    bool kept_ = false;
    bool empty_ = false;
    bool inMemory_ = false;
    std::vector<char> memory_;
};

// Writes a new file at the Location, which names nothing yet.
void saveNewFile(const Location& at, const ContentWriter& writeContent) {
    NewFile file(at);
    if (const int error = file.create(0666)) ThrowFileError(error);
    file.write(writeContent);
    if (const int error = file.publish()) ThrowFileError(error);
}

// Replaces the regular file `target` by a new file with the same owner, group, permissions
// and extended attributes. False, with nothing changed, when the new file cannot be made the
// same or cannot take the file's name.
bool replaceWhole(const Location& at, int target, const struct stat& info,
                  const ContentWriter& writeContent) {
    NewFile file(at);
    // Only the owner may use it until it has the earlier file's owner, group and mode.
    if (const int error = file.create(info.st_mode & 0600)) {
        if (folderRefuses(error)) return false;
        ThrowFileError(error);
    }
    if (::fchown(file.get(), info.st_uid, info.st_gid) != 0 ||
        ::fchmod(file.get(), info.st_mode & 07777) != 0 || !copyAttributes(target, file.get()))
        return false;
    file.write(writeContent);
    if (const int error = file.publish()) {
        if (error == EACCES || error == EPERM) return false;
        ThrowFileError(error);
    }
    return true;
}

// Writes the regular file `target` again in place, keeping a copy of its earlier content
// until the new content is complete; the copy is put back when the writing fails.
void rewriteInPlace(const Location& at, FileHandle& target, const struct stat& info,
                    const ContentWriter& writeContent) {
    FileHandle reader;
    if (const int error =
            OpenWithoutWaiting(at.folder.get(), at.name.constData(), O_RDONLY | O_NOFOLLOW, reader)) {
        if (error == EACCES || error == EPERM) fail(kCannotCopyText);
        ThrowFileError(error);
    }
    struct stat readInfo {};
    if (::fstat(reader.get(), &readInfo) != 0 || readInfo.st_dev != info.st_dev ||
        readInfo.st_ino != info.st_ino)
        fail(kCannotCopyText); // replaced by another file meanwhile

    EarlierCopy copy(at);
    copy.take(reader.get(), info.st_size);
    reader.reset();

    if (::ftruncate(target.get(), 0) != 0 || ::lseek(target.get(), 0, SEEK_SET) < 0)
        ThrowFileError(errno);
    int error = writeContent(target.get());
    if (error == 0 && ::fsync(target.get()) != 0) error = errno;
    if (error != 0) {
        if (copy.putBack(target.get()) == 0) ThrowFileError(error);
        const QByteArray kept = copy.keep();
        if (kept.isEmpty())
            fail(QStringLiteral("%1; the earlier content could not be put back")
                     .arg(FileErrorText(error)));
        fail(QStringLiteral("%1; the earlier content could not be put back and is kept beside "
                            "the file as %2")
                 .arg(FileErrorText(error), QFile::decodeName(kept)));
    }
    if (const int closeError = target.close()) ThrowFileError(closeError);
}

} // namespace

void SaveFileSafely(const QString& path, const ContentWriter& writeContent) {
    const QByteArray fullPath = QFile::encodeName(path);
    if (fullPath.isEmpty()) fail(FileOpenErrorText(ENOENT, path));
    const Location at = locate(fullPath);
    const int folder = at.folder.get();
    const char* name = at.name.constData();

    // Opening for writing is the test that the file may be written.
    FileHandle target;
    if (const int error = OpenWithoutWaiting(folder, name, O_WRONLY | O_NOFOLLOW, target)) {
        if (error != ENOENT) ThrowFileError(error);
        saveNewFile(at, writeContent);
        return;
    }
    struct stat info {};
    if (::fstat(target.get(), &info) != 0) ThrowFileError(errno);

    if (!S_ISREG(info.st_mode)) {
        // A device: there is nothing to replace or keep.
        if (const int error = writeContent(target.get())) ThrowFileError(error);
        if (const int error = target.close()) ThrowFileError(error);
        return;
    }
    if (info.st_nlink == 1 && ownerCanBeKept(info) &&
        replaceWhole(at, target.get(), info, writeContent))
        return;
    rewriteInPlace(at, target, info, writeContent);
}

} // namespace numbrel
