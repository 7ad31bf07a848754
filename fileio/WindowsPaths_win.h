#pragma once

// Paths and handles as the Windows file steps take them: wide-character paths throughout, in
// the form that has no length limit ("\\?\C:\..."), and C runtime descriptors over handles, so
// that the rest of the program reads and writes a file through one kind of descriptor.

#include "FileHandle.h"

#include <QString>

#include <string>

#include <windows.h>

namespace numbrel {

// `path` (a relative one from the working folder) made whole and given the "\\?\" form, so
// that it may be longer than MAX_PATH. A device is never a path of ours: a reserved device
// name as the last step (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, with or
// without an extension or a stream), a "\\.\" path and a path that leads to one give
// ERROR_ACCESS_DENIED at once. 0 or the error code.
int WidePath(const QString& path, std::wstring& wide);

// Whether the last step of `name` is a reserved device name.
bool IsReservedDeviceName(const QString& name);

// The path for messages: without the "\\?\" form.
QString ShownPath(const std::wstring& wide);

// The handle of the descriptor `fd`, INVALID_HANDLE_VALUE where it has none.
HANDLE HandleOf(int fd);

// Every file of ours is opened sharing everything: another program may read, write, rename or
// delete it meanwhile, as on Linux.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens or creates the file `path` (a wide path as WidePath gives it) as CreateFileW does, with
// `security` for a file it creates: a file that is not on a disk (a pipe, a device) is refused
// with ERROR_ACCESS_DENIED. 0 or the error code.
int OpenWide(const std::wstring& path, DWORD access, DWORD creation, DWORD flags, FileHandle& file,
             SECURITY_ATTRIBUTES* security = nullptr);

// The path of the file open as `file` once the system has followed every link and junction to
// it, in the "\?" form; 0 or the error code.
int FinalPath(HANDLE file, std::wstring& path);

// Gives the open handle `handle` to a descriptor that owns it (and closes it); the handle is
// closed where no descriptor can be had. 0 or the error code.
int AdoptHandle(HANDLE handle, FileHandle& file);

} // namespace numbrel
