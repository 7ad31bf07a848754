#include "SelectionFile.h"

#include "FileErrors.h"
#include "NumbrelError.h"
#include "SelectionFileReader.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace numbrel {

namespace {

constexpr qsizetype kWriteBlockBytes = qsizetype{1} << 20;

[[noreturn]] void fail(const QString& text) {
    throw NumbrelError(text);
}

// A file descriptor that is closed on every way out. close() reports the error of an
// explicit close; the destructor's close on a failure path has nothing left to report.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const { return fd_; }
    // 0 or the error number.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// 0 or the error number of the write that failed.
int writeAll(int fd, const char* data, std::size_t size) {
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

// Writes the selection line and the row lines; 0 or the error number of a failed write.
int writeContent(int fd, const SelectionNumbers& numberList, const ResultsGrid& grid) {
    QByteArray block;
    // A block of a megabyte for a large grid, but no more than a small file needs.
    const qsizetype estimate = 64 + static_cast<qsizetype>(numberList.size()) * 4 +
                               static_cast<qsizetype>(grid.rowCount()) * 24;
    block.reserve(std::min(kWriteBlockBytes + 4096, estimate));
    for (const std::int32_t number : numberList) {
        block.append(QByteArray::number(number));
        block.append(',');
    }
    block.append("\r\n", 2);
    const int rowCount = grid.rowCount();
    for (int row = 1; row < rowCount; ++row) {
        grid.appendRowText(row, block);
        block.append("\r\n", 2);
        if (block.size() >= kWriteBlockBytes) {
            if (const int error = writeAll(fd, block.constData(), block.size())) return error;
            block.resize(0);
        }
    }
    return writeAll(fd, block.constData(), static_cast<std::size_t>(block.size()));
}

// Truncates and writes the target itself: for devices, and for a writable file in a folder
// that takes no new files. A failed write leaves what was written before it.
void writeInPlace(const QByteArray& target, const QString& path, const SelectionNumbers& numberList,
                  const ResultsGrid& grid) {
    FileHandle file(::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) fail(FileOpenErrorText(errno, path));
    if (const int error = writeContent(file.get(), numberList, grid)) fail(FileErrorText(error));
    if (const int error = file.close()) fail(FileErrorText(error));
}

// The new content, written beside the file it is to replace. Removed again unless the
// replacement went through.
class PendingReplacement {
public:
    // Creates an empty file in the folder of `target` under a name nothing else uses.
    // On failure created() is false and error() tells why.
    explicit PendingReplacement(const QByteArray& target) {
        const qsizetype slash = target.lastIndexOf('/');
        const QByteArray folder = target.left(slash + 1);
        const QByteArray base = target.mid(slash + 1).left(200);
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_ = folder + '.' + base + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate64(), 36);
            fd_ = ::open(name_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return;
            error_ = errno;
            if (error_ != EEXIST) return;
        }
    }
    ~PendingReplacement() {
        if (fd_ >= 0) ::close(fd_);
        if (created() && !replaced_) ::unlink(name_.constData());
    }
    PendingReplacement(const PendingReplacement&) = delete;
    PendingReplacement& operator=(const PendingReplacement&) = delete;

    bool created() const { return fd_ >= 0 || closed_; }
    int error() const { return error_; }
    int get() const { return fd_; }

    // 0 or the error number.
    int flushAndClose() {
        if (::fsync(fd_) != 0) return errno;
        const int fd = fd_;
        fd_ = -1;
        closed_ = true;
        return ::close(fd) == 0 ? 0 : errno;
    }
    // 0 or the error number.
    int replace(const QByteArray& target) {
        if (::rename(name_.constData(), target.constData()) != 0) return errno;
        replaced_ = true;
        return 0;
    }

private:
    QByteArray name_;
    int fd_ = -1;
    int error_ = 0;
    bool closed_ = false;
    bool replaced_ = false;
};

} // namespace

void WriteSelectionFile(const QString& path, const SelectionNumbers& numberList,
                        const ResultsGrid& grid) {
    QByteArray target = QFile::encodeName(path);
    struct stat info {};
    const bool exists = ::stat(target.constData(), &info) == 0;
    if (!exists && errno != ENOENT) fail(FileOpenErrorText(errno, path));
    if (exists && !S_ISREG(info.st_mode)) {
        // A device has nothing to replace; a folder fails here with "File access denied".
        writeInPlace(target, path, numberList, grid);
        return;
    }
    if (exists) {
        // A write-protected file stays protected, as it would against a direct write.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            fail(FileOpenErrorText(errno, path));
        // Through a symbolic link, the file it points to is replaced, not the link.
        const std::unique_ptr<char, decltype(&std::free)> real(
            ::realpath(target.constData(), nullptr), &std::free);
        if (real) target = real.get();
    }

    PendingReplacement replacement(target);
    if (!replacement.created()) {
        const int error = replacement.error();
        if (exists && (error == EACCES || error == EPERM || error == ENOENT)) {
            writeInPlace(target, path, numberList, grid);
            return;
        }
        fail(FileOpenErrorText(error, path));
    }
    if (const int error = writeContent(replacement.get(), numberList, grid))
        fail(FileErrorText(error));
    if (exists) {
        // Keep the owner and permissions of the file being replaced where the system lets us.
        // Failing that, the new file keeps the permissions a new file gets.
        if (::fchown(replacement.get(), info.st_uid, info.st_gid) != 0) {
        }
        if (::fchmod(replacement.get(), info.st_mode & 07777) != 0) {
        }
    }
    if (const int error = replacement.flushAndClose()) fail(FileErrorText(error));
    if (const int error = replacement.replace(target)) fail(FileErrorText(error));
}

void ReadSelectionFile(const QString& path, MemoAppender& memo, ResultsGrid& grid) {
    FileHandle file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail(FileOpenErrorText(errno, path));
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // Blocks of a megabyte, or of the file's size when it is smaller.
    std::size_t blockBytes = kSelectionReadBlockBytes;
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0)
        blockBytes = std::clamp<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 4096,
                                             kSelectionReadBlockBytes);
    const std::unique_ptr<char[]> block(new char[blockBytes]);
    SelectionFileReader reader(memo, grid);
    for (;;) {
        const ssize_t got = ::read(file.get(), block.get(), blockBytes);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(FileErrorText(errno));
        }
        if (got == 0 || !reader.feed(std::string_view(block.get(), static_cast<std::size_t>(got))))
            break;
    }
    reader.finish();
    if (const int error = file.close()) fail(FileErrorText(error));
}

void SaveBtnClick(FileNameDialog& dialog, const QString& startDir,
                  const SelectionNumbers& numberList, const ResultsGrid& grid) {
    const std::optional<QString> name =
        dialog.saveFileName(FileDialogRequest{startDir, kSelectionFileFilter});
    if (!name) return;
    WriteSelectionFile(*name, numberList, grid);
}

void OpenBtnClick(FileNameDialog& dialog, const QString& startDir, MemoAppender& memo,
                  ResultsGrid& grid) {
    const std::optional<QString> name =
        dialog.openFileName(FileDialogRequest{startDir, kSelectionFileFilter});
    if (!name) return;
    ReadSelectionFile(*name, memo, grid);
}

} // namespace numbrel
