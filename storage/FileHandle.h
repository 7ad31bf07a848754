#pragma once

#include <QString>

#include <cstddef>

namespace numbrel {

// A file descriptor that is closed on every way out. close() reports the error of an
// explicit close; the destructor's close on a failure path has nothing left to report.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // 0 or the error number.
    int close();
    void reset();

private:
    int fd_ = -1;
};

// 0 or the error number of the write that failed.
int WriteAll(int fd, const char* data, std::size_t size);

// Opens `path` for reading without ever waiting on it: a pipe or a socket is refused at once
// with "File access denied"; regular files and devices open as usual. Failures are thrown as
// NumbrelError with the file failure texts.
FileHandle OpenFileForReading(const QString& path);

} // namespace numbrel
