#include "FileLocation_win.h"

#include "CopyNames.h"
#include "FileHandle.h"
#include "WindowsPaths_win.h"

namespace numbrel {

namespace {

int lastError() {
    return static_cast<int>(::GetLastError());
}

int split(const std::wstring& path, FileLocation::Native& at) {
    const std::size_t slash = path.find_last_of(L'\\');
    at.folder = path.substr(0, slash + 1);
    at.name = path.substr(slash + 1);
    // "folder\" names the folder itself, which is no file to write.
    return at.name.empty() ? ERROR_ACCESS_DENIED : 0;
}

// The final path of what `path` names, a file or a folder; 0 or the error code.
int finalPathOf(const std::wstring& path, std::wstring& final, bool& folder) {
    FileHandle opened;
    if (const int error =
            OpenWide(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, opened))
        return error;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(HandleOf(opened.get()), &info)) return lastError();
    folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return FinalPath(HandleOf(opened.get()), final);
}

BY_HANDLE_FILE_INFORMATION identity(int fd, bool& known) {
    BY_HANDLE_FILE_INFORMATION info{};
    known = ::GetFileInformationByHandle(HandleOf(fd), &info) != 0;
    return info;
}

} // namespace

FileLocation::FileLocation() : native_(std::make_unique<Native>()) {}
FileLocation::~FileLocation() = default;

bool FileLocation::named() const {
    return true;
}

int LocateFile(const QString& path, FileLocation& at) {
    std::wstring given;
    if (const int error = WidePath(path, given)) return error;
    // The system's own open follows every link and junction to the file, which then names its
    // final path.
    std::wstring final;
    bool folder = false;
    const int error = finalPathOf(given, final, folder);
    if (error == 0) return folder ? ERROR_ACCESS_DENIED : split(final, at.native());
    // "name\" is a folder, and one that is not there (an existing one was found above).
    if (error == ERROR_PATH_NOT_FOUND || given.back() == L'\\') return ERROR_PATH_NOT_FOUND;
    // Whatever else stops it here stops the Save too, and says so there.
    if (error != ERROR_FILE_NOT_FOUND) return split(given, at.native());
    // No file there yet: the name in the folder the path leads to, reached through any links
    // on the way. A link at the end that names nothing is seen only once the new file is to
    // take its name (NewFile::publishNew).
    FileLocation::Native named;
    if (const int notNamed = split(given, named)) return notNamed;
    std::wstring finalFolder;
    if (finalPathOf(named.folder, finalFolder, folder) != 0 || !folder)
        return split(given, at.native());
    if (finalFolder.back() != L'\\') finalFolder += L'\\';
    return split(finalFolder + named.name, at.native());
}

int OpenLocatedForWriting(const FileLocation& at, FileHandle& file) {
    // Opening for writing is the test that the file may be written: a read-only file, or one
    // another program holds open without sharing, is refused here, untouched.
    FileHandle opened;
    if (const int error = OpenWide(at.native().path(), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, opened))
        return error;
    // Read-only is the file's own attribute, which holds whoever saves (the system's open
    // refuses it too; a file system under emulation may not).
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(HandleOf(opened.get()), &info)) return lastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
    file = std::move(opened);
    return 0;
}

int OpenLocatedForReading(const FileLocation& at, FileHandle& file) {
    return OpenWide(at.native().path(), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                    file);
}

bool NamesRegularFile(const FileLocation& at) {
    const DWORD attributes = ::GetFileAttributesW(at.native().path().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool SameFile(int a, int b) {
    bool aKnown = false;
    bool bKnown = false;
    const BY_HANDLE_FILE_INFORMATION first = identity(a, aKnown);
    const BY_HANDLE_FILE_INFORMATION second = identity(b, bKnown);
    return aKnown && bKnown && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool StillNamedBy(const FileLocation& at, int fd) {
    FileHandle atName;
    return OpenWide(at.native().path(), FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, atName) == 0 &&
           SameFile(atName.get(), fd);
}

bool TakesFilesBack(const FileLocation&) {
    return true;
}

void WithEnding(const FileLocation& at, const QString& ending, FileLocation& other) {
    // A name has at most 255 characters (UTF-16 units) on every file system Windows writes.
    constexpr std::size_t kLongestName = 255;
    const std::wstring& name = at.native().name;
    other.native().folder = at.native().folder;
    other.native().name =
        WithEndingWithin(name, ending.toStdWString(), kLongestName,
                         QByteArray(reinterpret_cast<const char*>(name.data()),
                                    static_cast<qsizetype>(name.size() * sizeof(wchar_t))));
}

int LocateInCache(const FileLocation&, FileLocation&) {
    // Windows keeps no cache folder of a user's that the saver would put copies in.
    return ERROR_NOT_SUPPORTED;
}

QString FoundInCache(const FileLocation&, const QString&) {
    return {};
}

QString ShownPath(const FileLocation& at) {
    return ShownPath(at.native().path());
}

} // namespace numbrel
