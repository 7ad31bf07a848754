#pragma once

// Who may open a file: its owner, group, permission bits and access control list (ACL), read
// and given as they are, without a library of their own. The access list is the file's
// "system.posix_acl_access" attribute as the kernel keeps it.

#include <QByteArray>

#include <ctime>
#include <sys/types.h>

namespace numbrel {

// The access list of `fd`, empty where it has none (or its file system keeps none); 0 or the
// error number.
int ReadAccessList(int fd, QByteArray& accessList);

// Gives `fd` exactly the owner, the group (kKeepGroup: the one it has), the permission bits
// `mode` (0777 of it) and the access list (none where it is empty), each on its own, so that a step
// the saver may take is not undone by one it may not; any list the file got from its folder's
// default list goes. Then reads them back: 0 only when the file has exactly these, else the error
// number of the step that failed (EPERM where it was refused or did not hold).
inline constexpr gid_t kKeepGroup = static_cast<gid_t>(-1);
int GiveExactAccess(int fd, uid_t owner, gid_t group, mode_t mode, const QByteArray& accessList);

// Gives `fd` these access and modification times; 0 or the error number.
int GiveTimes(int fd, const timespec& accessed, const timespec& modified);

} // namespace numbrel
