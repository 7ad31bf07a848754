#include "EarlierCopy.h"

#include "FileIo.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace numbrel {

namespace {

constexpr std::size_t kCopyBlockBytes = std::size_t{1} << 20;
constexpr int kMostNumberedNames = 100;
constexpr qsizetype kLongestName = NAME_MAX;

// The backup names of `name`: "NAME~", then "NAME.~1~", "NAME.~2~", ...; a name too long for
// the folder is cut to make room for its ending.
QByteArray copyName(const QByteArray& name, int number) {
    const QByteArray ending =
        number == 0 ? QByteArrayLiteral("~") : ".~" + QByteArray::number(number) + '~';
    return name.left(kLongestName - ending.size()) + ending;
}

// Copies from the current position of `from` to the end, into `to`; 0 or the error number.
int copyAll(int from, int to, std::vector<char>& buffer) {
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0) return 0;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        break;
    }
    for (;;) {
        std::size_t got = 0;
        if (const int error = ReadSome(from, buffer.data(), buffer.size(), got)) return error;
        if (got == 0) return 0;
        if (const int error = WriteAll(to, buffer.data(), got)) return error;
    }
}

// The folder the saver keeps copies in when a file's own folder takes none; made when missing.
int openCacheFolder(FileHandle& folder) {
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
    ::mkdir(base.constData(), 0700);
    const QByteArray own = base + "/numbrel";
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) return errno;
    FileHandle opened(::open(own.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid()) return errno;
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0) return errno;
    // Another user's folder in its place is not ours to put copies in.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return EACCES;
    folder = std::move(opened);
    return 0;
}

} // namespace

EarlierCopy::~EarlierCopy() {
    if (!givenUp_) remove();
}

int EarlierCopy::takeInto(int folder, const QByteArray& name, int reader,
                          const FileAttributes& attributes) {
    buffer_.resize(kCopyBlockBytes);
    FileHandle copy;
    QByteArray copyAt;
    for (int number = 0; !copy.valid(); ++number) {
        if (number == kMostNumberedNames) return EEXIST;
        copyAt = copyName(name, number);
        copy = FileHandle(::openat(folder, copyAt.constData(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.valid() && errno != EEXIST) return errno;
    }
    int error = copyAll(reader, copy.get(), buffer_);
    // The owner's, with the file's permission bits (a copy is no program: no set-user-ID).
    // Where the saver may not give it the file's owner it stays the saver's.
    if (error == 0 && ::fchown(copy.get(), attributes.owner, attributes.group) != 0 &&
        errno != EPERM)
        error = errno;
    if (error == 0 && ::fchmod(copy.get(), attributes.mode & 0777) != 0) error = errno;
    if (error == 0 && ::fsync(copy.get()) != 0) error = errno;
    if (error != 0) {
        ::unlinkat(folder, copyAt.constData(), 0);
        return error;
    }
    folder_ = FileHandle(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!folder_.valid()) {
        error = errno;
        ::unlinkat(folder, copyAt.constData(), 0);
        return error;
    }
    name_ = copyAt;
    fd_ = std::move(copy);
    kind_ = Kind::File;
    return 0;
}

int EarlierCopy::takeBeside(int folder, const QByteArray& name, int reader,
                            const FileAttributes& attributes) {
    return takeInto(folder, name, reader, attributes);
}

int EarlierCopy::takeInCache(const QByteArray& name, int reader, const FileAttributes& attributes) {
    FileHandle cache;
    if (const int error = openCacheFolder(cache)) return error;
    return takeInto(cache.get(), name, reader, attributes);
}

int EarlierCopy::takeInMemory(int reader) {
    buffer_.clear();
    memory_.clear();
    std::size_t held = 0;
    for (;;) {
        // Up to one byte more than the limit, to see a file that is too large.
        if (held == memory_.size()) {
            if (held > kInMemoryCopyBytes) return EFBIG;
            memory_.resize(std::min(held * 2 + 65536, kInMemoryCopyBytes + 1));
        }
        std::size_t got = 0;
        if (const int error = ReadSome(reader, memory_.data() + held, memory_.size() - held, got))
            return error;
        if (got == 0) break;
        held += got;
    }
    memory_.resize(held);
    kind_ = Kind::Memory;
    return 0;
}

int EarlierCopy::putBack(int target) {
    if (::ftruncate(target, 0) != 0 || ::lseek(target, 0, SEEK_SET) < 0) return errno;
    if (kind_ == Kind::Nothing) {
        givenUp_ = false;
        return 0;
    }
    int error = 0;
    if (kind_ == Kind::Memory)
        error = WriteAll(target, memory_.data(), memory_.size());
    else if (kind_ == Kind::File)
        error = ::lseek(fd_.get(), 0, SEEK_SET) < 0 ? errno : copyAll(fd_.get(), target, buffer_);
    if (error == 0 && ::fsync(target) != 0) error = errno;
    if (error == 0) givenUp_ = false;
    return error;
}

int EarlierCopy::remove() {
    if (kind_ != Kind::File) return 0;
    fd_.reset();
    if (::unlinkat(folder_.get(), name_.constData(), 0) != 0) return errno;
    kind_ = Kind::None;
    return 0;
}

QString EarlierCopy::path() const {
    if (kind_ != Kind::File) return {};
    std::array<char, PATH_MAX> folder{};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder_.get());
    const ssize_t size = ::readlink(link.constData(), folder.data(), folder.size());
    const QByteArray path = size > 0 ? QByteArray(folder.data(), size) + '/' + name_ : name_;
    return QFile::decodeName(path);
}

} // namespace numbrel
