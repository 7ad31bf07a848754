#include "NewFile.h"

#include "FileAttributes_win.h"
#include "FileLocation_win.h"
#include "WindowsPaths_win.h"

#include <QRandomGenerator>

#include <winternl.h>

#include <cstring>
#include <vector>

// The new file is made under a hidden name of its own beside the file and marked to be deleted
// when it is closed, so that however the program ends before the file is complete, the system
// removes it. It takes its name through its handle: as a second name of its own where that
// name must be free (the hidden one then goes as the file is closed), or by a rename that
// replaces the earlier file, for which the mark is taken off first.

namespace numbrel {

struct NewFile::Native {
    std::wstring hiddenPath;
    std::wstring path; // once published
    bool deleteOnClose = false;
};

namespace {

constexpr int kAttempts = 100;
// FileLinkInformation (NtSetInformationFile's own class; SetFileInformationByHandle has none).
constexpr int kFileLinkInformation = 11;

int lastError() {
    return static_cast<int>(::GetLastError());
}

int markForDeletion(int fd, bool remove) {
    FILE_DISPOSITION_INFO disposition{remove};
    return ::SetFileInformationByHandle(HandleOf(fd), FileDispositionInfo, &disposition,
                                        sizeof disposition)
               ? 0
               : lastError();
}

// FILE_RENAME_INFO, which FileLinkInformation takes too, for the name `path` ("\\?\" form).
std::vector<char> nameInformation(const std::wstring& path, bool replace, bool ntForm) {
    // The system's own calls take "\??\" where the program's take "\\?\".
    const std::wstring name = ntForm ? L"\\??\\" + path.substr(4) : path;
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    std::vector<char> information(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(information.data());
    info->ReplaceIfExists = replace;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, name.data(), bytes);
    return information;
}

int renameTo(int fd, const std::wstring& path, bool replace) {
    std::vector<char> information = nameInformation(path, replace, false);
    return ::SetFileInformationByHandle(HandleOf(fd), FileRenameInfo, information.data(),
                                        static_cast<DWORD>(information.size()))
               ? 0
               : lastError();
}

// Gives the open file a second name, only where it is free.
int link(int fd, const std::wstring& path) {
    std::vector<char> information = nameInformation(path, false, true);
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = ::NtSetInformationFile(
        HandleOf(fd), &status, information.data(), static_cast<ULONG>(information.size()),
        static_cast<FILE_INFORMATION_CLASS>(kFileLinkInformation));
    return result >= 0 ? 0 : static_cast<int>(::RtlNtStatusToDosError(result));
}

} // namespace

NewFile::NewFile() : native_(std::make_unique<Native>()) {}

// Closing deletes a file marked for it; one that lost its mark on the way goes by its name.
NewFile::~NewFile() {
    fd_.reset();
    if (!native_->deleteOnClose && !native_->hiddenPath.empty())
        ::DeleteFileW(native_->hiddenPath.c_str());
}

int NewFile::create(const FileLocation& beside, Access access, const FileAttributes* earlier) {
    AccessLike like;
    SECURITY_ATTRIBUTES* security = nullptr;
    if (access == Access::Like || access == Access::SameAs) {
        if (!earlier) return ERROR_NOT_SUPPORTED;
        if (const int error = MakeAccessLike(earlier->native(), like)) return error;
        security = &like.attributes;
    } else if (access == Access::SaverOnly) {
        return ERROR_NOT_SUPPORTED; // no copy in a cache folder here (LocateInCache)
    }
    const FileLocation::Native& at = beside.native();
    for (int attempt = 0; !fd_.valid(); ++attempt) {
        if (attempt == kAttempts) return ERROR_FILE_EXISTS;
        const std::wstring path =
            at.folder + L"." + at.name.substr(0, 200) + L"." +
            QString::number(QRandomGenerator::global()->generate64(), 36).toStdWString() + L".tmp";
        const int error = OpenWide(path, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, fd_, security);
        if (error == 0)
            native_->hiddenPath = path;
        else if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return error;
    }
    if (const int error = markForDeletion(fd_.get(), true)) {
        fd_.reset();
        ::DeleteFileW(native_->hiddenPath.c_str());
        return error;
    }
    native_->deleteOnClose = true;
    // A file that would change hands in another's place is not made.
    if (access == Access::Like && !HasOwnerOf(fd_.get(), earlier->native()))
        return ERROR_NOT_SUPPORTED;
    return 0;
}

int NewFile::giveAttributes(const FileAttributes& earlier) {
    return GiveBasicAttributes(fd_.get(), earlier.native());
}

int NewFile::giveTimes(const FileAttributes& earlier) {
    const FILETIME written = earlier.native().info.ftLastWriteTime;
    return ::SetFileTime(HandleOf(fd_.get()), nullptr, nullptr, &written) ? 0 : lastError();
}

int NewFile::publishNew(const FileLocation& at) {
    const std::wstring path = at.native().path();
    int error = link(fd_.get(), path);
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        // A file system without second names: renamed instead, which a crash just before
        // leaves behind under the hidden name.
        if ((error = markForDeletion(fd_.get(), false)) != 0) return error;
        native_->deleteOnClose = false;
        error = renameTo(fd_.get(), path, false);
        if (error == 0) native_->hiddenPath.clear();
    }
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        // Taken, by a file, or by a link that names nothing, which the system's own open does not
        // follow under Wine: such a link is followed by creating the file it names, which this
        // one then replaces while it is still empty (a file another saver put there is not).
        FileHandle named;
        if (OpenWide(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, named) != ERROR_FILE_NOT_FOUND)
            return error;
        if (const int through =
                OpenWide(path, GENERIC_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, named))
            // Nothing can be created where no folder is (Wine calls it a missing file).
            return through == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : through;
        LARGE_INTEGER size{};
        std::wstring final;
        if (!::GetFileSizeEx(HandleOf(named.get()), &size) || size.QuadPart != 0 ||
            FinalPath(HandleOf(named.get()), final) != 0)
            return error;
        FileLocation target;
        if (const std::size_t slash = final.find_last_of(L'\\'); slash != std::wstring::npos) {
            target.native().folder = final.substr(0, slash + 1);
            target.native().name = final.substr(slash + 1);
        }
        return publishOver(target, named);
    }
    if (error != 0) return error;
    native_->path = path;
    if (native_->deleteOnClose) {
        // Complete and named: it goes on as any file does, under its name alone, open afresh
        // without the right to delete it (which would keep every program that does not share
        // that right from opening it). The handle it was made by keeps its mark, so that its
        // hidden name goes as that handle is closed, however the program ends from here on.
        FileHandle again;
        if (OpenWide(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     again) == 0) {
            fd_ = std::move(again);
            native_->deleteOnClose = false;
            native_->hiddenPath.clear();
        } else if (markForDeletion(fd_.get(), false) == 0) {
            // A system that opens no file marked to be deleted: the hidden name goes by hand.
            native_->deleteOnClose = false;
            if (::DeleteFileW(native_->hiddenPath.c_str())) native_->hiddenPath.clear();
        }
    }
    return 0;
}

int NewFile::publishOver(const FileLocation& at, FileHandle& earlier) {
    const std::wstring path = at.native().path();
    // Renamed while marked, the file would be deleted under its new name as it is closed.
    if (const int error = markForDeletion(fd_.get(), false)) return error;
    native_->deleteOnClose = false;
    // Windows replaces no file that is open (Wine not even one open with FILE_SHARE_DELETE).
    earlier.reset();
    if (const int error = renameTo(fd_.get(), path, true)) {
        if (markForDeletion(fd_.get(), true) == 0) native_->deleteOnClose = true;
        return error;
    }
    native_->hiddenPath.clear();
    native_->path = path;
    return 0;
}

int NewFile::remove() {
    // The copy is open here, sharing deletion: it goes as this last handle of it is closed.
    const bool removed = native_->path.empty() || ::DeleteFileW(native_->path.c_str());
    const int error = removed ? 0 : lastError();
    fd_.reset();
    if (removed) native_->path.clear();
    return error;
}

QString NewFile::shownPath() const {
    return ShownPath(native_->path);
}

} // namespace numbrel
