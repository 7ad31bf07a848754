#include "SelectionFile.h"

#include "FileAttributes.h"
#include "FileErrors.h"
#include "FileIo.h"
#include "FileLocation.h"
#include "FileLock.h"
#include "GridRowReader.h"
#include "NumbrelError.h"
#include "SafeFileWriter.h"
#include "SaveFailures.h"
#include "SelectionFileReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace numbrel {

namespace {

constexpr std::size_t kWriteBlockBytes = std::size_t{1} << 20;

// Fills a plain block of bytes and writes it out when full; a piece larger than the block is
// written on its own. Keeps the first write error and writes nothing after it.
class BlockWriter {
public:
    BlockWriter(int fd, std::size_t size)
        : fd_(fd), block_(new char[size]), out_(block_.get()), end_(block_.get() + size) {}

    char* out() const { return out_; }
    std::size_t room() const { return static_cast<std::size_t>(end_ - out_); }
    // What the caller wrote at out() ends at `end`.
    void advance(char* end) { out_ = end; }

    void put(std::string_view bytes) {
        if (bytes.size() > room()) flush();
        if (bytes.size() > room()) {
            writeOut(bytes.data(), bytes.size());
            return;
        }
        std::memcpy(out_, bytes.data(), bytes.size());
        out_ += bytes.size();
    }
    void flush() {
        writeOut(block_.get(), static_cast<std::size_t>(out_ - block_.get()));
        out_ = block_.get();
    }
    int error() const { return error_; }

private:
    void writeOut(const char* bytes, std::size_t size) {
        if (error_ == 0 && size > 0) error_ = WriteAll(fd_, bytes, size);
    }

    int fd_;
    std::unique_ptr<char[]> block_;
    char* out_;
    char* end_;
    int error_ = 0;
};

// Writes the selection line and the row lines; 0 or the error number of a failed write.
int writeContent(int fd, const SelectionNumbers& numberList, const ResultsGrid& grid) {
    // A block of a megabyte for a large grid, but no more than a small file needs.
    const std::size_t estimate =
        64 + numberList.size() * 12 + static_cast<std::size_t>(grid.rowCount()) * 24;
    BlockWriter writer(fd, std::clamp<std::size_t>(estimate, 4096, kWriteBlockBytes));
    for (const std::int32_t number : numberList) {
        char text[16];
        char* const end = std::to_chars(text, text + sizeof text - 1, number).ptr;
        *end = ',';
        writer.put(std::string_view(text, static_cast<std::size_t>(end + 1 - text)));
    }
    writer.put("\r\n");

    constexpr std::size_t kLineEnd = 2;
    GridRowReader rows(grid, 1, grid.rowCount());
    while (!rows.atEnd() && writer.error() == 0) {
        if (writer.room() < GridRowReader::kNumberRowRoom + kLineEnd) writer.flush();
        char* const rowEnd = rows.nextInto(writer.out(), writer.room() - kLineEnd);
        if (!rowEnd) {
            // A row of long texts that the rest of the block cannot take.
            writer.put(rows.next());
            writer.put("\r\n");
            continue;
        }
        rowEnd[0] = '\r';
        rowEnd[1] = '\n';
        writer.advance(rowEnd + kLineEnd);
    }
    writer.flush();
    return writer.error();
}

// Opens the file `path` names to read it whole: a regular file once no Save of it is under way,
// holding the save lock with other readers until it is closed. `size` is its size, or -1 where
// it has none (a character device).
void openToRead(const QString& path, FileHandle& file, long long& size, int waitMilliseconds) {
    const SaveWait wait(waitMilliseconds);
    for (;;) {
        // Afresh each time: a Save may have put a new file under the name meanwhile.
        FileLocation at;
        if (const int error = LocateFile(path, at)) ThrowFileError(error);
        if (const int error = OpenLocatedForReading(at, file)) ThrowFileError(error);
        FileFacts facts;
        if (const int error = DescribeFile(file.get(), facts)) ThrowFileError(error);
        if (!facts.regular) {
            size = -1;
            return;
        }
        if (const int error = LockFile(file.get(), LockMode::Shared, wait.leftMilliseconds())) {
            if (error == kLockHeld) throw NumbrelError(kOpenWhileSavedText);
            ThrowFileError(error);
        }
        if (StillNamedBy(at, file.get())) {
            // As the Save before left it.
            if (const int error = DescribeFile(file.get(), facts)) ThrowFileError(error);
            size = facts.size;
            return;
        }
        if (wait.leftMilliseconds() == 0) throw NumbrelError(kOpenWhileSavedText);
    }
}

} // namespace

void WriteSelectionFile(const QString& path, const SelectionNumbers& numberList,
                        const ResultsGrid& grid) {
    SaveFileSafely(path, [&](int fd) { return writeContent(fd, numberList, grid); });
}

void ReadSelectionFile(const QString& path, MemoAppender& memo, ResultsGrid& grid,
                       int waitMilliseconds) {
    FileHandle file;
    long long size = -1;
    openToRead(path, file, size, waitMilliseconds);

    // Blocks of a megabyte, or of the file's size when it is smaller.
    std::size_t blockBytes = kSelectionReadBlockBytes;
    if (size >= 0)
        blockBytes = std::clamp<std::size_t>(static_cast<std::size_t>(size) + 1, 4096,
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

void AskAndWriteSelectionFile(FileNameDialog& dialog, const QString& startDir,
                              const SelectionNumbers& numberList, const ResultsGrid& grid) {
    const std::optional<QString> name =
        dialog.saveFileName(FileDialogRequest{startDir, kSelectionFileFilter});
    if (!name) return;
    WriteSelectionFile(*name, numberList, grid);
}

void AskAndReadSelectionFile(FileNameDialog& dialog, const QString& startDir, MemoAppender& memo,
                             ResultsGrid& grid) {
    const std::optional<QString> name =
        dialog.openFileName(FileDialogRequest{startDir, kSelectionFileFilter});
    if (!name) return;
    ReadSelectionFile(*name, memo, grid);
}

} // namespace numbrel
