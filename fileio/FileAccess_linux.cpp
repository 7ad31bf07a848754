/*
 * Reads and sets a file's owner, group, permission bits, access list and times through its open
 * descriptor, with errors returned as errno values. GiveExactAccess makes its changes in a fixed
 * order, then calls ReadAccessList to check the result.
 */
#include "FileAccess_linux.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace numbrel {

namespace {

constexpr const char* kAccessList = "system.posix_acl_access";

// Having no list and being on a file system without lists both count as an empty list, not as a
// failure.
bool noList(int error) {
    return error == ENODATA || error == ENOTSUP;
}

} // namespace

int ReadAccessList(int fd, QByteArray& accessList) {
    accessList.clear();
    for (;;) {
        // A zero-size call only asks for the length; if the list outgrows the buffer before the
        // second call, the loop measures again.
        const ssize_t size = ::fgetxattr(fd, kAccessList, nullptr, 0);
        if (size < 0) return noList(errno) ? 0 : errno;
        accessList.resize(size);
        const ssize_t got = ::fgetxattr(fd, kAccessList, accessList.data(), accessList.size());
        if (got >= 0) {
            // The list may also have shrunk between the calls, so the length actually read counts.
            accessList.resize(got);
            return 0;
        }
        if (errno != ERANGE) return noList(errno) ? 0 : errno; // ERANGE: it grew meanwhile
    }
}

int GiveExactAccess(int fd, uid_t owner, gid_t group, mode_t mode, const QByteArray& accessList) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    if (group == kKeepGroup) group = info.st_gid;
    if (info.st_uid != owner && ::fchown(fd, owner, static_cast<gid_t>(-1)) != 0) return errno;
    if (info.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) != 0) return errno;
    if (accessList.isEmpty()) {
        if (::fremovexattr(fd, kAccessList) != 0 && !noList(errno)) return errno;
    } else if (::fsetxattr(fd, kAccessList, accessList.constData(),
                           static_cast<std::size_t>(accessList.size()), 0) != 0) {
        return errno;
    }
    // After the list, whose mask entry the group bits then set.
    if (::fchmod(fd, mode & 0777) != 0) return errno;

    QByteArray listNow;
    if (::fstat(fd, &info) != 0) return errno;
    if (const int error = ReadAccessList(fd, listNow)) return error;
    // The wider mask 07777 makes a leftover set-user-ID bit fail: 04755 never equals 0755. Since
    // fchmod rewrites the list's mask entry, a list that disagrees with `mode` also ends in EPERM.
    const bool exact = info.st_uid == owner && info.st_gid == group &&
                       (info.st_mode & 07777) == (mode & 0777) && listNow == accessList;
    return exact ? 0 : EPERM;
}

int GiveTimes(int fd, const timespec& accessed, const timespec& modified) {
    // futimens takes the access time first.
    const timespec times[2] = {accessed, modified};
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

} // namespace numbrel
