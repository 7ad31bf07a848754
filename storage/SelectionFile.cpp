#include "SelectionFile.h"

#include "FileErrors.h"
#include "FileIo.h"
#include "NumbrelError.h"
#include "SafeFileWriter.h"
#include "SelectionFileReader.h"

#include <QByteArray>
#include <QFile>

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
            if (const int error = WriteAll(fd, block.constData(), block.size())) return error;
            block.resize(0);
        }
    }
    return WriteAll(fd, block.constData(), static_cast<std::size_t>(block.size()));
}

} // namespace

void WriteSelectionFile(const QString& path, const SelectionNumbers& numberList,
                        const ResultsGrid& grid) {
    SaveFileSafely(path, [&](int fd) { return writeContent(fd, numberList, grid); });
}

void ReadSelectionFile(const QString& path, MemoAppender& memo, ResultsGrid& grid) {
    FileHandle file;
    if (const int error =
            OpenWithoutWaiting(AT_FDCWD, QFile::encodeName(path).constData(), O_RDONLY, file))
        throw NumbrelError(FileOpenErrorText(error, path));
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
        std::size_t got = 0;
        if (const int error = ReadSome(file.get(), block.get(), blockBytes, got))
            ThrowFileError(error);
        if (got == 0 || !reader.feed(std::string_view(block.get(), got))) break;
    }
    reader.finish();
    if (const int error = file.close()) ThrowFileError(error);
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
