#include "SelectionFile.h"

#include "FileErrors.h"
#include "FileHandle.h"
#include "NumbrelError.h"
#include "SafeFileWriter.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace numbrel {

namespace {

constexpr char kCtrlZ = '\x1a';
constexpr qsizetype kWriteBlockBytes = qsizetype{1} << 20;

[[noreturn]] void fail(const QString& text) {
    throw NumbrelError(text);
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
            if (const int error = WriteAll(fd, block.constData(), block.size())) return error;
            block.resize(0);
        }
    }
    return WriteAll(fd, block.constData(), static_cast<std::size_t>(block.size()));
}

// Feeds the file's bytes through the line rules of a selection file: a line ends at CR, an
// LF right after the CR belongs to that end, Ctrl-Z ends the data, and a last line without
// an end counts. The first line goes to the memo; each later line fills one grid row.
class SelectionFileReader {
public:
    SelectionFileReader(MemoAppender& memo, ResultsGrid& grid) : memo_(memo), grid_(grid) {}

    // Takes the next block of the file; false once Ctrl-Z has ended the data.
    bool feed(const char* p, const char* end) {
        while (p < end) {
            if (afterCr_) {
                afterCr_ = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            const char c = *p;
            if (c == '\r') {
                endLine();
                afterCr_ = true;
                ++p;
                continue;
            }
            if (c == kCtrlZ) return false;
            if (!inLine_) beginLine();
            if (lineNumber_ == 1) {
                const char* stop = runEnd(p, end, false);
                take(stop - p);
                firstLine_.append(p, static_cast<std::size_t>(stop - p));
                p = stop;
            } else if (c == ',') {
                take(1);
                if (field_ < ResultsGrid::kColumns) ++field_;
                ++p;
            } else {
                const char* stop = runEnd(p, end, true);
                take(stop - p);
                if (field_ < ResultsGrid::kColumns)
                    fields_[field_].append(p, static_cast<std::size_t>(stop - p));
                p = stop;
            }
        }
        return true;
    }

    // The end of the data.
    void finish() {
        if (inLine_) endLine();
    }

private:
    // The end of the run of ordinary characters starting at p.
    static const char* runEnd(const char* p, const char* end, bool commaEnds) {
        while (p < end && *p != '\r' && *p != kCtrlZ && !(commaEnds && *p == ','))
            ++p;
        return p;
    }

    void take(std::ptrdiff_t bytes) {
        lineBytes_ += static_cast<std::size_t>(bytes);
        if (lineBytes_ > kSelectionMaxLineBytes)
            fail(QStringLiteral("Line %1 of the file is longer than %2 bytes; it and the lines "
                                "after it were not read")
                     .arg(lineNumber_)
                     .arg(static_cast<qulonglong>(kSelectionMaxLineBytes)));
    }

    void beginLine() {
        if (lineNumber_ >= 1 && targetRow_ >= ResultsGrid::kCapacity)
            fail(QStringLiteral("The file has more rows than the results grid can hold; only "
                                "the first %1 were read")
                     .arg(ResultsGrid::kCapacity - 1));
        ++lineNumber_;
        inLine_ = true;
        lineBytes_ = 0;
    }

    void endLine() {
        if (!inLine_) beginLine(); // an empty line
        inLine_ = false;
        if (lineNumber_ == 1) {
            memo_.appendMemoLine(
                QString::fromLatin1(firstLine_.data(), static_cast<qsizetype>(firstLine_.size())));
            std::string().swap(firstLine_);
        } else {
            storeRow();
        }
    }

    // Writes all six fields into the target row. Rows of plain numbers 0 to 99 (the rows
    // Save writes after a run) take the grid's number path; anything else is set as text.
    void storeRow() {
        CombinationRow numbers{};
        bool allNumbers = true;
        for (int k = 0; k < ResultsGrid::kColumns && allNumbers; ++k) {
            const std::string& f = fields_[k];
            const auto digit = [](char c) { return c >= '0' && c <= '9'; };
            if (f.size() == 1 && digit(f[0]))
                numbers[static_cast<std::size_t>(k)] = f[0] - '0';
            else if (f.size() == 2 && f[0] >= '1' && f[0] <= '9' && digit(f[1]))
                numbers[static_cast<std::size_t>(k)] = (f[0] - '0') * 10 + (f[1] - '0');
            else
                allNumbers = false;
        }
        if (allNumbers) {
            grid_.setRowNumbers(targetRow_, numbers);
        } else {
            for (int k = 0; k < ResultsGrid::kColumns; ++k) {
                const std::string& f = fields_[k];
                grid_.setCell(
                    k, targetRow_,
                    f.empty() ? QString()
                              : QString::fromLatin1(f.data(), static_cast<qsizetype>(f.size())));
            }
        }
        ++targetRow_;
        field_ = 0;
        for (std::string& f : fields_) {
            if (f.capacity() > 4096)
                std::string().swap(f); // a long field's memory goes back at once
            else
                f.clear();
        }
    }

    MemoAppender& memo_;
    ResultsGrid& grid_;
    long long lineNumber_ = 0; // lines begun so far; line 1 is the selection line
    bool inLine_ = false;      // some character of the current line has been read
    bool afterCr_ = false;
    std::size_t lineBytes_ = 0;
    std::string firstLine_;
    std::string fields_[ResultsGrid::kColumns];
    int field_ = 0; // kColumns once the sixth "," is passed: the rest is dropped
    int targetRow_ = 1;
};

} // namespace

void WriteSelectionFile(const QString& path, const SelectionNumbers& numberList,
                        const ResultsGrid& grid) {
    SaveFileSafely(path, [&](int fd) { return writeContent(fd, numberList, grid); });
}

void ReadSelectionFile(const QString& path, MemoAppender& memo, ResultsGrid& grid) {
    FileHandle file = OpenFileForReading(path);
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
        if (got == 0 || !reader.feed(block.get(), block.get() + got)) break;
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
