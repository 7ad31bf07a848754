/*
 * Turns program paths into long-form Windows paths and joins system handles to C runtime
 * descriptors. A path goes through WidePath, which refuses devices by their spelling, and then to
 * OpenWide, which checks what was really opened and passes the handle to AdoptHandle. From there
 * the FileHandle owns it, and HandleOf only borrows it back for system calls. FinalPath and
 * ShownPath go the other way, from an open file to its long-form path and from that to text for
 * messages.
 */
#include "WindowsPaths_win.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

#include <fcntl.h>
#include <io.h>

namespace numbrel {

namespace {

const std::wstring kLongForm = L"\\\\?\\";
const std::wstring kLongUncForm = L"\\\\?\\UNC\\";

bool isDevicePath(const std::wstring& path) {
    return path.rfind(L"\\\\.\\", 0) == 0 || path.rfind(L"\\??\\", 0) == 0;
}

} // namespace

bool IsReservedDeviceName(const QString& name) {
    const qsizetype slash =
        std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    QString step = name.mid(slash + 1);
    // "NUL.txt", "con:stream" and "AUX  " name the device as "NUL", "CON" and "AUX" do.
    const qsizetype end = step.indexOf(QRegularExpression(QStringLiteral("[.:]")));
    // Cut before the spaces are trimmed, so that "nul .txt" becomes "nul " and then "NUL".
    if (end >= 0) step.truncate(end);
    while (step.endsWith(QLatin1Char(' ')))
        step.chop(1);
    step = step.toUpper();
    if (step == QLatin1String("CON") || step == QLatin1String("PRN") ||
        step == QLatin1String("AUX") || step == QLatin1String("NUL") ||
        step == QLatin1String("CONIN$") || step == QLatin1String("CONOUT$"))
        return true;
    // Exactly four characters, so "COM" and "COM10" are ordinary names, and step[3] below is
    // within the string.
    if (step.size() != 4 ||
        !(step.startsWith(QLatin1String("COM")) || step.startsWith(QLatin1String("LPT"))))
        return false;
    // COM1-COM9 and LPT1-LPT9, and their superscript forms.
    const QChar digit = step[3];
    return (digit >= QLatin1Char('1') && digit <= QLatin1Char('9')) || digit == QChar(0x00B9) ||
           digit == QChar(0x00B2) || digit == QChar(0x00B3);
}

int WidePath(const QString& path, std::wstring& wide) {
    if (path.isEmpty()) return ERROR_FILE_NOT_FOUND;
    const std::wstring given = QDir::toNativeSeparators(path).toStdWString();
    if (isDevicePath(given) || IsReservedDeviceName(path)) return ERROR_ACCESS_DENIED;
    // A path already in the long form is kept as given: the system takes such a path literally,
    // without resolving "." or "..".
    if (given.rfind(kLongForm, 0) == 0) {
        wide = given;
        return 0;
    }
    DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return static_cast<int>(::GetLastError());
    std::wstring full(size, L'\0');
    size = ::GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    // The first call counts the ending zero, the second does not, so a result that fits is smaller
    // than the buffer. It may not fit if the working folder changed between the two calls.
    if (size == 0 || size >= full.size()) return ERROR_INVALID_NAME;
    full.resize(size);
    // Checked again because making the path whole can itself turn a name into a "\\.\" path.
    if (isDevicePath(full)) return ERROR_ACCESS_DENIED;
    // "\\server\share\a" becomes "\\?\UNC\server\share\a", and "C:\a" becomes "\\?\C:\a".
    if (full.rfind(L"\\\\", 0) == 0)
        wide = kLongUncForm + full.substr(2);
    else
        wide = kLongForm + full;
    return 0;
}

QString ShownPath(const std::wstring& wide) {
    // The UNC form is tested first since it also begins with the plain long form, which would
    // leave "UNC\server\share" instead of "\\server\share".
    if (wide.rfind(kLongUncForm, 0) == 0)
        return QStringLiteral("\\\\") + QString::fromStdWString(wide.substr(kLongUncForm.size()));
    if (wide.rfind(kLongForm, 0) == 0)
        return QString::fromStdWString(wide.substr(kLongForm.size()));
    return QString::fromStdWString(wide);
}

HANDLE HandleOf(int fd) {
    // The descriptor still owns the handle, so callers must not close it.
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int OpenWide(const std::wstring& path, DWORD access, DWORD creation, DWORD flags, FileHandle& file,
             SECURITY_ATTRIBUTES* security) {
    const HANDLE opened =
        ::CreateFileW(path.c_str(), access, kShareAll, security, creation, flags, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
    // The type is known only once the file is open, so a refused handle has to be closed here.
    if (::GetFileType(opened) != FILE_TYPE_DISK) {
        ::CloseHandle(opened);
        return ERROR_ACCESS_DENIED;
    }
    return AdoptHandle(opened, file);
}

int FinalPath(HANDLE file, std::wstring& path) {
    std::wstring found(MAX_PATH, L'\0');
    // Repeated rather than done twice, as a rename between calls can make the path longer again.
    for (;;) {
        const DWORD size =
            ::GetFinalPathNameByHandleW(file, found.data(), static_cast<DWORD>(found.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0) return static_cast<int>(::GetLastError());
        if (size < found.size()) {
            found.resize(size);
            break;
        }
        found.resize(size); // the size it needs, with the ending zero
    }
    // The system's own form is "\\?\C:\..." or "\\?\UNC\server\...", the form of WidePath.
    path = found.rfind(kLongForm, 0) == 0 ? found : kLongForm + found;
    return 0;
}

int AdoptHandle(HANDLE handle, FileHandle& file) {
    // Binary mode keeps the runtime from translating line endings. The handle is used up either
    // way: the caller must not close it, even after an error.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return ERROR_TOO_MANY_OPEN_FILES;
    }
    file = FileHandle(fd);
    return 0;
}

} // namespace numbrel
