#include "FileHandle.h"

#include "FileErrors.h"
#include "NumbrelError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
}

void FileHandle::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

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

FileHandle OpenFileForReading(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a pipe must not wait for a writer. The type is then checked on the
    // descriptor itself, so nothing can be swapped in between.
    FileHandle file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        const int error = errno;
        struct stat info {};
        // A socket cannot be opened at all; it is refused like a pipe.
        if (error == ENXIO && ::stat(name.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            throw NumbrelError(FileErrorText(EACCES));
        throw NumbrelError(FileOpenErrorText(error, path));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw NumbrelError(FileErrorText(errno));
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) throw NumbrelError(FileErrorText(EACCES));
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw NumbrelError(FileErrorText(errno));
    return file;
}

} // namespace numbrel
