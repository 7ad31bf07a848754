/*
 * Sorts Windows error codes, not errno values, into a text for the user and a kind for the calling
 * code, by two independent switches.
 */
#include "FileErrors.h"

#include <windows.h>

namespace numbrel {

QString FileErrorText(int errorNumber) {
    switch (errorNumber) {
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("File not found");
    // Windows tells a missing folder from a missing file. The text keeps them apart, while
    // KindOfFailure calls both Missing.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_CANT_RESOLVE_FILENAME: // links that lead round in a loop
        return QStringLiteral("Invalid filename");
    case ERROR_TOO_MANY_OPEN_FILES:
        return QStringLiteral("Too many open files");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("File access denied");
    default:
        // A full disk has no text of its own: ERROR_DISK_FULL gives "I/O error 112".
        return QStringLiteral("I/O error %1").arg(errorNumber);
    }
}

FileFailure KindOfFailure(int errorNumber) {
    switch (errorNumber) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FileFailure::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FileFailure::Refused;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
        return FileFailure::NoRoom;
    // Which of the two codes arrives depends on the call: CreateFile with CREATE_NEW gives the
    // first, CreateDirectory the second.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FileFailure::NameTaken;
    case ERROR_NOT_SUPPORTED:
    // Given by file systems and drivers for a request they do not implement.
    case ERROR_INVALID_FUNCTION:
        return FileFailure::Unsupported;
    case ERROR_NOT_SAME_DEVICE:
        return FileFailure::Busy;
    default:
        return FileFailure::Other;
    }
}

} // namespace numbrel
