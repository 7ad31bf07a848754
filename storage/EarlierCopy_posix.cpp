#include "EarlierCopy.h"

#include "FileAccess.h"
#include "FileIo.h"

#include <QFile>

#include <algorithm>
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

// The path of the open folder `folder`, for messages; "." where it cannot be read.
QByteArray folderPath(int folder) {
    std::array<char, PATH_MAX> path{};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
    const ssize_t size = ::readlink(link.constData(), path.data(), path.size());
    return size > 0 ? QByteArray(path.data(), size) : QByteArrayLiteral(".");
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

int EarlierCopy::takeInto(int folder, const QByteArray& name, int reader, const struct stat& info,
                          const Access& access, bool beside) {
    buffer_.resize(kCopyBlockBytes); // here, so that putting back allocates nothing
    FileHandle copy;
    QByteArray copyAt;
    for (int number = 0; !copy.valid(); ++number) {
        if (number == kMostNumberedNames) return EEXIST;
        copyAt = copyName(name, number);
        // The saver's alone until it is complete; a default access list of the folder only
        // narrows that (the mode's group bits become its mask).
        copy = FileHandle(::openat(folder, copyAt.constData(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.valid() && errno != EEXIST) return errno;
        if (!copy.valid() && number == 0 && beside && foundBeside_.isEmpty())
            foundBeside_ = QFile::decodeName(folderPath(folder) + '/' + copyAt);
    }
    long long copied = 0;
    int error = CopyBytes(reader, copy.get(), -1, buffer_, &copied);
    // In the cache: the saver's alone, whatever the folder would give it.
    const Access own{::geteuid(), kKeepGroup, 0600, {}};
    const Access& wanted = beside ? access : own;
    if (error == 0)
        error =
            GiveExactAccess(copy.get(), wanted.owner, wanted.group, wanted.mode, wanted.accessList);
    if (error == 0) error = GiveTimes(copy.get(), info);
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
    size_ = copied;
    kind_ = Kind::File;
    return 0;
}

int EarlierCopy::takeBeside(int folder, const QByteArray& name, int reader, const struct stat& info,
                            const Access& access) {
    return takeInto(folder, name, reader, info, access, true);
}

int EarlierCopy::takeInCache(const QByteArray& name, int reader, const struct stat& info) {
    FileHandle cache;
    if (const int error = openCacheFolder(cache)) return error;
    return takeInto(cache.get(), name, reader, info, {}, false);
}

int EarlierCopy::takeInMemory(int reader) {
    buffer_.clear();
    memory_.clear();
    bool tooLarge = false;
    if (const int error = ReadUpTo(reader, memory_, kInMemoryCopyBytes, tooLarge)) return error;
    if (tooLarge) return EFBIG;
    size_ = static_cast<long long>(memory_.size());
    kind_ = Kind::Memory;
    return 0;
}

int EarlierCopy::putBack(int target, long long touched) {
    if (kind_ == Kind::Nothing) {
        if (const int error = CutFile(target, 0)) return error;
        givenUp_ = false;
        return 0;
    }
    const long long rewrite = std::min(touched, size_);
    int error = Rewind(target);
    if (error == 0 && kind_ == Kind::Memory)
        error = WriteAll(target, memory_.data(), static_cast<std::size_t>(rewrite));
    else if (error == 0 && kind_ == Kind::File)
        error = Rewind(fd_.get());
    if (error == 0 && kind_ == Kind::File) error = CopyBytes(fd_.get(), target, rewrite, buffer_);
    if (error == 0) error = CutFile(target, size_);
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
    return QFile::decodeName(folderPath(folder_.get()) + '/' + name_);
}

} // namespace numbrel
