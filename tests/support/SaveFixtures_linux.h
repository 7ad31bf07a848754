#pragma once

// The fixtures of the Save tests that only Linux has: the saver as root and as an ordinary
// user, other users and groups, owners and permission bits, access lists, inode flags and the
// umask.

#include "FileOwners.h"
#include "OrdinaryUser.h"
#include "SaveFixtures.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace save_test {

inline QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Users that are neither the saver nor root, and a group the saver may be given.
inline constexpr uid_t kOther = ordinary_user::kOtherUid;
inline constexpr uid_t kFolderOwner = 64997;
inline constexpr gid_t kShared = 64999;

// The saver: root itself, or an ordinary user (as root: a child that has dropped to one).
struct Saver {
    bool ordinary = false;
    uid_t uid() const;
    gid_t gid() const;
    QString name() const;
    QString run(const std::function<QString()>& steps, const std::vector<gid_t>& groups = {}) const;
};
// Root saves as itself and as an ordinary user; anyone else as themselves.
QList<Saver> savers();

// Who a step in a child process runs as.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    bool become() const;
};
// Whether `who` may open `path` for reading.
bool canRead(const QString& path, const Identity& who);
// Makes a child process of a test (HeldSave's) run as `who`.
std::function<void(QProcess&)> runningAs(const Identity& who);

// Another program, run by `who` (by whoever runs the test where none), that holds the file at
// `path`, opened for reading, in one of these ways until the object goes: a POSIX record lock
// of its process, or of its open file description, over the whole file; a shared BSD lock
// (flock); a read lease (the file's owner's), which tells it that a writer wants the file and
// which it does not let go.
class HeldLock {
public:
    enum Kind { PosixRead, DescriptionRead, BsdShared, ReadLease };
    HeldLock(const QString& path, Kind kind, const std::optional<Identity>& who = std::nullopt);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }

private:
    int hold_[2] = {-1, -1};
    pid_t child_ = -1;
    bool held_ = false;
};

// Sets the umask for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t saved_;
};

// An access control list as the kernel keeps it in "system.posix_acl_access": the owner's,
// the owning group's and everyone else's permissions, and entries for named users (tag
// kAclUser) and groups (kAclGroup); the mask is what the named entries and the group allow.
inline constexpr std::uint16_t kAclUser = 0x02;
inline constexpr std::uint16_t kAclGroup = 0x08;
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};
QByteArray accessList(std::uint16_t owner, std::uint16_t group, std::uint16_t other,
                      const std::vector<AclEntry>& named);

bool makeFolder(const QString& path, uid_t uid, gid_t gid, mode_t mode);

// Sets or reads a file's or folder's inode flags (chattr's); false where that failed.
bool setInodeFlags(const QString& path, unsigned flags);
unsigned inodeFlags(const QString& path);

// A file's owner, group, permission bits, extended attributes and inode flags as one text.
QString attributesOf(const QString& path);

} // namespace save_test

Q_DECLARE_METATYPE(save_test::HeldLock::Kind)
