#pragma once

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
    // 0 or the error number. The descriptor is gone either way: a failed close must not be
    // retried, the number may already belong to another file.
    int close();
    void reset();
    // Gives the descriptor up to the caller, who closes it.
    int release();

private:
    int fd_ = -1;
};

} // namespace numbrel
