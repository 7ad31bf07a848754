#include "SafeFileWriter.h"

#include "FileErrors.h"
#include "FileIo.h"
#include "FileLock.h"
#include "NumbrelError.h"
#include "SaveFailures.h"
#include "WindowsPaths_win.h"

#include <QRandomGenerator>

#include <chrono>
#include <climits>
#include <cstddef>
#include <exception>
#include <vector>

// The saver on Windows: the same promises as on POSIX, with the system's own steps. A new file
// is written beside the earlier one and put in its place by ReplaceFileW, which keeps the
// file's security descriptor, attributes and creation time; a file with more than one name, or
// one that cannot be replaced, is written again in place after a copy of its earlier content is
// kept beside it. Every path is a wide one in the "\\?\" form, so neither length nor characters
// outside the ANSI code page matter.

namespace numbrel {

namespace {

constexpr int kMostNumberedNames = 100;
constexpr std::size_t kInMemoryCopyBytes = std::size_t{64} << 20;
// The attributes a replaced file keeps (the others are the system's own, or its kind).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int lastError() {
    return static_cast<int>(::GetLastError());
}

struct Target {
    std::wstring path;   // "\\?\" form
    std::wstring folder; // with its last "\"
    std::wstring name;
};

int locate(const QString& path, Target& target) {
    if (const int error = WidePath(path, target.path)) return error;
    const std::size_t slash = target.path.find_last_of(L'\\');
    target.folder = target.path.substr(0, slash + 1);
    target.name = target.path.substr(slash + 1);
    // "folder\" names the folder itself, which is no file to write.
    return target.name.empty() ? ERROR_ACCESS_DENIED : 0;
}

int open(const std::wstring& path, DWORD access, DWORD creation, DWORD attributes,
         FileHandle& file) {
    const HANDLE opened =
        ::CreateFileW(path.c_str(), access, kShareAll, nullptr, creation, attributes, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return lastError();
    if (::GetFileType(opened) != FILE_TYPE_DISK) {
        ::CloseHandle(opened);
        return ERROR_ACCESS_DENIED;
    }
    return AdoptHandle(opened, file);
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Whether `path` still names the file open as `fd`: after a wait for the lock, another saver
// may have put a new file in its place.
bool stillNamedBy(const std::wstring& path, int fd) {
    FileHandle atName;
    BY_HANDLE_FILE_INFORMATION named{};
    BY_HANDLE_FILE_INFORMATION open{};
    return numbrel::open(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, atName) == 0 &&
           ::GetFileInformationByHandle(HandleOf(atName.get()), &named) &&
           ::GetFileInformationByHandle(HandleOf(fd), &open) && sameFile(named, open);
}

// Errors of creating a file that mean the folder will not take one here.
bool folderRefuses(int error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
           error == ERROR_PATH_NOT_FOUND || error == ERROR_NOT_SUPPORTED;
}

// A file of the saver's own in the target's folder, removed again unless it was published.
class SideFile {
public:
    SideFile() = default;
    ~SideFile() {
        fd_.reset();
        if (!path_.empty()) ::DeleteFileW(path_.c_str());
    }
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    // Creates `folder` + `name`, only where it is free (ERROR_FILE_EXISTS otherwise).
    int create(const std::wstring& path, DWORD attributes) {
        if (const int error =
                open(path, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW, attributes, fd_))
            return error;
        path_ = path;
        return 0;
    }
    // Under a name of its own beside the target, with no attributes of its own: a replaced
    // file gets the earlier one's, a new one none.
    int createBeside(const Target& target) {
        for (int attempt = 0; attempt < kMostNumberedNames; ++attempt) {
            const std::wstring path =
                target.folder + L"." + target.name.substr(0, 200) + L"." +
                QString::number(QRandomGenerator::global()->generate64(), 36).toStdWString() +
                L".tmp";
            const int error = create(path, FILE_ATTRIBUTE_NORMAL);
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
        }
        return ERROR_FILE_EXISTS;
    }
    int get() const { return fd_.get(); }
    const std::wstring& path() const { return path_; }
    // The file took its place: it is no longer ours to remove.
    void published() { path_.clear(); }
    int close() { return fd_.close(); }
    int remove() {
        fd_.reset();
        if (!path_.empty() && !::DeleteFileW(path_.c_str())) return lastError();
        path_.clear();
        return 0;
    }

private:
    std::wstring path_;
    FileHandle fd_;
};

int flush(int fd) {
    return ::FlushFileBuffers(HandleOf(fd)) ? 0 : lastError();
}

// Saves a file where there was none. False, with nothing changed, where another saver gave
// the name a file meanwhile: that one is then saved over as any existing file.
bool saveNewFile(const Target& target, const ContentWriter& writeContent) {
    SideFile file;
    if (const int error = file.createBeside(target)) ThrowFileError(error);
    if (const int error = LockForSaving(file.get(), 0)) ThrowFileError(error);
    if (const int error = writeContent(file.get())) ThrowFileError(error);
    if (const int error = flush(file.get())) ThrowFileError(error);
    if (!::MoveFileExW(file.path().c_str(), target.path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const int error = lastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
        ThrowFileError(error);
    }
    file.published();
    if (const int error = file.close()) FailClosing(error);
    return true;
}

// Replaces the earlier file by a new one: ReplaceFileW gives it the earlier one's security
// descriptor, attributes and creation time. False, with nothing changed, where the folder
// takes no new file or the earlier one cannot be replaced.
bool replaceWhole(const Target& target, const BY_HANDLE_FILE_INFORMATION& earlierInfo,
                  const ContentWriter& writeContent) {
    SideFile file;
    if (const int error = file.createBeside(target)) {
        if (folderRefuses(error)) return false;
        FailUnchanged(error);
    }
    if (const int error = writeContent(file.get())) FailUnchanged(error);
    if (const int error = flush(file.get())) FailUnchanged(error);
    // ReplaceFileW gives these too; given here first as well, since not every implementation of
    // it merges them.
    FILE_BASIC_INFO basic{};
    basic.CreationTime.LowPart = earlierInfo.ftCreationTime.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(earlierInfo.ftCreationTime.dwHighDateTime);
    basic.FileAttributes = earlierInfo.dwFileAttributes & kKeptAttributes;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(HandleOf(file.get()), FileBasicInfo, &basic, sizeof basic);
    const std::wstring written = file.path();
    if (const int error = file.close()) FailUnchanged(error);
    // The earlier file goes to a hidden name first, so that whatever step of the replacement
    // fails, it is still there to be given its name back.
    const std::wstring earlier =
        target.folder + L"." + target.name.substr(0, 200) + L"." +
        QString::number(QRandomGenerator::global()->generate64(), 36).toStdWString() + L".old";
    if (!::ReplaceFileW(target.path.c_str(), written.c_str(), earlier.c_str(),
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        // The earlier file was moved away but the new one not put in its place.
        if (lastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
            ::MoveFileExW(earlier.c_str(), target.path.c_str(), 0);
        return false;
    }
    file.published();
    ::DeleteFileW(earlier.c_str()); // it goes once the saver's own handle of it is closed
    return true;
}

// The earlier content of a file written again in place, kept beside it as "NAME~" (or
// "NAME.~1~", ...), else in memory, until the new content is complete.
class EarlierContent {
public:
    ~EarlierContent() {
        if (!givenUp_) remove();
    }

    // 0, or the error number of what stopped a copy anywhere.
    int take(const Target& target, int reader, long long size) {
        if (size == 0) {
            kind_ = Kind::Nothing;
            return 0;
        }
        const int error = takeBeside(target, reader);
        if (error == 0) return 0;
        if (!folderRefuses(error) && error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL &&
            error != ERROR_FILE_EXISTS)
            return error;
        if (const int rewound = Rewind(reader)) return rewound;
        return takeInMemory(reader);
    }
    void givenUp() { givenUp_ = true; }
    int putBack(int target, long long touched) {
        int error = 0;
        if (kind_ == Kind::Nothing) {
            error = CutFile(target, 0);
        } else {
            const long long rewrite = std::min(touched, size_);
            error = Rewind(target);
            if (error == 0 && kind_ == Kind::Memory)
                error = WriteAll(target, memory_.data(), static_cast<std::size_t>(rewrite));
            if (error == 0 && kind_ == Kind::File) error = Rewind(copy_.get());
            if (error == 0 && kind_ == Kind::File)
                error = CopyBytes(copy_.get(), target, rewrite, buffer_);
            if (error == 0) error = CutFile(target, size_);
        }
        if (error == 0) error = flush(target);
        if (error == 0) givenUp_ = false;
        return error;
    }
    int remove() { return kind_ == Kind::File ? copy_.remove() : 0; }
    QString path() const { return kind_ == Kind::File ? ShownPath(copy_.path()) : QString(); }
    QString foundBeside() const { return foundBeside_; }

private:
    enum class Kind { None, Nothing, File, Memory };

    int takeBeside(const Target& target, int reader) {
        buffer_.resize(std::size_t{1} << 20); // here, so that putting back allocates nothing
        for (int number = 0;; ++number) {
            if (number == kMostNumberedNames) return ERROR_FILE_EXISTS;
            const std::wstring ending =
                number == 0 ? std::wstring(L"~") : L".~" + std::to_wstring(number) + L"~";
            const std::wstring path = target.folder + target.name + ending;
            const int error = copy_.create(path, FILE_ATTRIBUTE_NORMAL);
            if (error == 0) break;
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
            if (number == 0 && foundBeside_.isEmpty()) foundBeside_ = ShownPath(path);
        }
        long long copied = 0;
        int error = CopyBytes(reader, copy_.get(), -1, buffer_, &copied);
        FILETIME written{};
        if (error == 0 && ::GetFileTime(HandleOf(reader), nullptr, nullptr, &written))
            ::SetFileTime(HandleOf(copy_.get()), nullptr, nullptr, &written);
        if (error == 0) error = flush(copy_.get());
        if (error != 0) {
            copy_.remove();
            return error;
        }
        size_ = copied;
        kind_ = Kind::File;
        return 0;
    }
    int takeInMemory(int reader) {
        bool tooLarge = false;
        if (const int error = ReadUpTo(reader, memory_, kInMemoryCopyBytes, tooLarge)) return error;
        if (tooLarge) return ERROR_FILE_TOO_LARGE;
        size_ = static_cast<long long>(memory_.size());
        kind_ = Kind::Memory;
        return 0;
    }

    Kind kind_ = Kind::None;
    SideFile copy_;
    std::vector<char> memory_;
    std::vector<char> buffer_;
    long long size_ = 0;
    QString foundBeside_;
    bool givenUp_ = false;
};

// Writes `target` again in place, keeping a copy of its earlier content until the new
// content is complete; the file is then cut to the new content's length.
void rewriteInPlace(const Target& at, FileHandle& target, long long size,
                    const ContentWriter& writeContent) {
    EarlierContent copy;
    if (const int error = Rewind(target.get())) FailUnchanged(error);
    if (const int error = copy.take(at, target.get(), size)) {
        if (error == ERROR_FILE_TOO_LARGE) FailSave(kTooLargeToCopyText);
        if (error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION)
            FailSave(kCannotCopyText);
        FailUnchanged(error);
    }

    long long touched = 0;
    int error = WriteOverEarlier(copy, target.get(), writeContent, touched);
    if (error == 0) error = flush(target.get());
    if (error != 0) {
        const int putBackError = copy.putBack(target.get(), touched);
        FailSave(AfterFailedWrite(copy, putBackError, FileErrorText(error)));
    }
    const int closeError = target.close(); // and with it the lock
    const int removeError = copy.remove();
    if (closeError != 0) FailClosing(closeError);
    if (removeError != 0) FailCopyLeft(removeError, copy.path());
    if (!copy.foundBeside().isEmpty()) FailFoundBeside(copy.foundBeside());
}

} // namespace

void SaveFileSafely(const QString& path, const ContentWriter& writeContent) {
    Target at;
    if (const int error = locate(path, at)) ThrowFileError(error);

    const SaveWait wait;
    for (;;) {
        // Opening for writing is the test that the file may be written: a read-only file, or
        // one another program holds open without sharing, is refused here, untouched.
        FileHandle target;
        if (const int error = open(at.path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, target)) {
            if (error != ERROR_FILE_NOT_FOUND) ThrowFileError(error);
            if (saveNewFile(at, writeContent)) return;
            if (wait.leftMilliseconds() == 0) FailSave(kBeingSavedText);
            continue;
        }
        // Read-only is the file's own attribute, which holds whoever saves (the system's
        // open refuses it too; a file system under emulation may not).
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(HandleOf(target.get()), &info))
            ThrowFileError(lastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ThrowFileError(ERROR_ACCESS_DENIED);
        if (const int error = LockForSaving(target.get(), wait.leftMilliseconds())) {
            if (error == kLockHeld) FailSave(kBeingSavedText);
            FailUnchanged(error);
        }
        if (!stillNamedBy(at.path, target.get())) {
            if (wait.leftMilliseconds() == 0) FailSave(kBeingSavedText);
            continue;
        }
        // As the saver before left it.
        if (!::GetFileInformationByHandle(HandleOf(target.get()), &info))
            ThrowFileError(lastError());
        if (info.nNumberOfLinks == 1 && replaceWhole(at, info, writeContent)) return;
        const long long size =
            (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        rewriteInPlace(at, target, size, writeContent);
        return;
    }
}

} // namespace numbrel
