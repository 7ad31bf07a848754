#include "FileIo_linux.h"
#include "FileIo.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace numbrel {

int WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int ReadSome(int fd, char* data, std::size_t size, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t count = ::read(fd, data, size);
        if (count >= 0) {
            got = static_cast<std::size_t>(count);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int CopyBySystem(int from, int to, long long& count, long long& done) {
    constexpr long long kMostAtOnce = 1 << 30;
    while (count != 0) {
        const std::size_t want =
            static_cast<std::size_t>(count < 0 ? kMostAtOnce : std::min(count, kMostAtOnce));
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, want, 0);
        if (copied == 0) {
            count = 0; // the end of the data
            return 0;
        }
        if (copied > 0) {
            done += copied;
            if (count > 0) count -= copied;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        return 0; // not between these two: byte by byte from here
    }
    return 0;
}

long long FilePosition(int fd) {
    return static_cast<long long>(::lseek(fd, 0, SEEK_CUR));
}

int Rewind(int fd) {
    return ::lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno;
}

int CutFile(int fd, long long length) {
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int Flush(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

int RenameWithoutReplacing(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot rename so: a second name, then the first one goes; or, where
    // it has no second names either, a look first (a saver that comes between is replaced).
    if (::linkat(folder, from, folder, to, 0) == 0) {
        ::unlinkat(folder, from, 0);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat info {};
    if (::fstatat(folder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

int OpenWithoutWaiting(int folder, const char* name, int flags, FileHandle& file) {
    // O_NONBLOCK: opening a pipe must not wait for the other end.
    FileHandle opened(::openat(folder, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.valid()) {
        const int error = errno;
        // A socket cannot be opened at all, a pipe without a reader not for writing, and a
        // device with nothing behind it not at all.
        struct stat info {};
        if (error == ENXIO &&
            ::fstatat(folder, name, &info, (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
            (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode)))
            return EACCES;
        return error;
    }
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0) return errno;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return EACCES;
    if (S_ISBLK(info.st_mode) && (flags & O_ACCMODE) != O_RDONLY) return EACCES;
    if (!S_ISCHR(info.st_mode)) {
        const int status = ::fcntl(opened.get(), F_GETFL);
        if (status < 0 || ::fcntl(opened.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return errno;
    }
    file = std::move(opened);
    return 0;
}

// The kernel sends SIGXFSZ to the thread whose write passed the limit, so blocking it in this
// thread is enough: the write then fails with EFBIG, and the pending signal is taken away
// before it is unblocked again.
FileSizeLimitAsError::FileSizeLimitAsError() {
    sigset_t signal;
    sigset_t before;
    sigemptyset(&signal);
    sigaddset(&signal, SIGXFSZ);
    if (::pthread_sigmask(SIG_BLOCK, &signal, &before) == 0)
        blocked_ = !sigismember(&before, SIGXFSZ);
}

FileSizeLimitAsError::~FileSizeLimitAsError() {
    if (!blocked_) return;
    sigset_t signal;
    sigemptyset(&signal);
    sigaddset(&signal, SIGXFSZ);
    const timespec now{0, 0};
    while (::sigtimedwait(&signal, nullptr, &now) == SIGXFSZ) {
    }
    ::pthread_sigmask(SIG_UNBLOCK, &signal, nullptr);
}

} // namespace numbrel
