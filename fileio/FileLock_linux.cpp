#include "FileLock.h"

#include <cerrno>
#include <sys/file.h>

namespace numbrel {

int TryLockFile(int fd, LockMode mode) {
    for (;;) {
        if (::flock(fd, (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return kLockHeld;
        // A file system without locks (some network and FUSE ones) answers one of these.
        if (errno == ENOLCK || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return 0;
        return errno;
    }
}

void UnlockFile(int fd) {
    ::flock(fd, LOCK_UN);
}

} // namespace numbrel
