#include "FileLock.h"

#include <cerrno>
#include <fcntl.h>

namespace numbrel {

int TryLockFile(int fd, LockMode mode) {
    struct flock lock {};
    lock.l_type = mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return kLockHeld;
        // A file system without locks (some network and FUSE ones) answers one of these.
        if (errno == ENOLCK || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return 0;
        return errno;
    }
}

} // namespace numbrel
