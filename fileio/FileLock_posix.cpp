#include "FileLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace numbrel {

const int kLockHeld = EWOULDBLOCK;

namespace {

int tryLock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

} // namespace

int LockForSaving(int fd, int waitMilliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    // Polled: a waiting F_OFD_SETLKW cannot be given a time limit. Short steps first, since
    // most saves are over in a few milliseconds.
    long stepMicroseconds = 1000;
    for (;;) {
        const int error = tryLock(fd);
        if (error == 0) return 0;
        // A file system without locks (some network and FUSE ones) answers one of these.
        if (error == ENOLCK || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return 0;
        if (error != EAGAIN && error != EACCES) return error;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        const long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count());
        const long step = std::min(stepMicroseconds, left);
        const timespec pause{step / 1000000, (step % 1000000) * 1000};
        ::nanosleep(&pause, nullptr);
        stepMicroseconds = std::min(stepMicroseconds * 2, 20000L);
    }
}

bool StillNamedBy(int folder, const char* name, int fd) {
    struct stat atName {};
    struct stat open {};
    return ::fstatat(folder, name, &atName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           atName.st_dev == open.st_dev && atName.st_ino == open.st_ino;
}

} // namespace numbrel
