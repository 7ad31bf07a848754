#include "FileHandle.h"

#include <cerrno>
#include <unistd.h>

namespace numbrel {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int FileHandle::close() {
    const int fd = release();
    if (fd < 0) return EBADF;
    // EINTR still closed the descriptor (Linux): there is nothing to retry, and the data
    // reached the file system; only a real error is worth reporting.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

void FileHandle::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int FileHandle::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

} // namespace numbrel
