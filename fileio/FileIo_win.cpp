/*
 * Reads, writes, positions, cuts and flushes open files through Win32 calls, on descriptors that
 * HandleOf turns into handles. Results are 0 or a Windows error code, except that FilePosition
 * gives an offset or -1. Reads and writes continue from the handle's file position, which Rewind
 * resets and CutFile moves and puts back, so the order of calls on one descriptor matters.
 */
#include "FileIo.h"

#include "WindowsPaths_win.h"

#include <algorithm>

namespace numbrel {

namespace {

// Keeps each request within the 32-bit DWORD count: 2.5 GiB is written in at least three calls.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

int lastError() {
    return static_cast<int>(::GetLastError());
}

int moveTo(HANDLE file, long long offset, DWORD from, long long* at = nullptr) {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER reached{};
    if (!::SetFilePointerEx(file, distance, &reached, from)) return lastError();
    if (at) *at = reached.QuadPart;
    return 0;
}

} // namespace

int WriteAll(int fd, const char* data, std::size_t size) {
    const HANDLE file = HandleOf(fd);
    if (file == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(file, data, static_cast<DWORD>(std::min(size, kMostAtOnce)), &written,
                         nullptr))
            return lastError();
        // A success that wrote nothing would leave size unchanged and loop forever.
        if (written == 0) return ERROR_WRITE_FAULT;
        data += written;
        size -= written;
    }
    return 0;
}

int ReadSome(int fd, char* data, std::size_t size, std::size_t& got) {
    got = 0;
    const HANDLE file = HandleOf(fd);
    if (file == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    DWORD count = 0;
    if (!::ReadFile(file, data, static_cast<DWORD>(std::min(size, kMostAtOnce)), &count, nullptr)) {
        const int error = lastError();
        // End of file, or a pipe whose writer has closed, is success with got at 0.
        return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : error;
    }
    got = count;
    return 0;
}

// Windows copies within the file system only file to file by name (CopyFileW): by buffer here.
int CopyBySystem(int, int, long long&, long long&) {
    return 0;
}

long long FilePosition(int fd) {
    long long at = -1;
    return moveTo(HandleOf(fd), 0, FILE_CURRENT, &at) == 0 ? at : -1;
}

int Rewind(int fd) {
    return moveTo(HandleOf(fd), 0, FILE_BEGIN);
}

int CutFile(int fd, long long length) {
    // SetEndOfFile cuts at the position; the position is kept, as ftruncate keeps it.
    const HANDLE file = HandleOf(fd);
    long long at = 0;
    if (const int error = moveTo(file, 0, FILE_CURRENT, &at)) return error;
    if (const int error = moveTo(file, length, FILE_BEGIN)) return error;
    const int error = ::SetEndOfFile(file) ? 0 : lastError();
    // Runs even when the cut failed; the cut's error then takes precedence over this one.
    const int back = moveTo(file, at, FILE_BEGIN);
    return error != 0 ? error : back;
}

int Flush(int fd) {
    return ::FlushFileBuffers(HandleOf(fd)) ? 0 : lastError();
}

// Windows has no file-size limit of a process, nor a signal for it.
FileSizeLimitAsError::FileSizeLimitAsError() = default;
FileSizeLimitAsError::~FileSizeLimitAsError() = default;

} // namespace numbrel
