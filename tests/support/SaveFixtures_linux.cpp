/*
 * Sets up and inspects files on Linux with plain system calls, so that tests can compare a file's
 * state before and after a save. State comes back as text, numbers or booleans, and failed calls
 * as markers, 0 or false. Steps under another identity go through Identity::become() in a child
 * process, because the change cannot be undone there. HeldLock keeps a forked child alive between
 * constructor and destructor, with one pipe for its answer and another for its release.
 */
#include "SaveFixtures_linux.h"

#include "ChildProcess.h"

#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace save_test {

namespace {

constexpr const char* kMark = "user.numbrel-kept";

} // namespace

bool makeHardLink(const QString& existing, const QString& name) {
    return ::link(encoded(existing).constData(), encoded(name).constData()) == 0;
}

bool makeSymbolicLink(const QString& link, const QString& target) {
    return ::symlink(encoded(target).constData(), encoded(link).constData()) == 0;
}

QString accessOf(const QString& path) {
    struct stat info {};
    if (::stat(encoded(path).constData(), &info) != 0) return QStringLiteral("<missing>");
    char list[1024];
    const ssize_t size =
        ::getxattr(encoded(path).constData(), "system.posix_acl_access", list, sizeof list);
    // Mode 0640 owned by 0:0 without an access list gives "0:0 0640 " with the trailing space; a
    // list is appended as hex.
    return QStringLiteral("%1:%2 %3 %4")
        .arg(info.st_uid)
        .arg(info.st_gid)
        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))
        .arg(size > 0 ? QString::fromLatin1(QByteArray(list, size).toHex()) : QString());
}

bool makePrivate(const QString& path) {
    return ::chmod(encoded(path).constData(), 0600) == 0;
}

quint64 identityOf(const QString& path) {
    struct stat info {};
    // Inode numbers are unique only within one file system, so compare identities only there; 0
    // means stat failed.
    return ::stat(encoded(path).constData(), &info) == 0 ? info.st_ino : 0;
}

bool markFile(const QString& path) {
    return ::setxattr(encoded(path).constData(), kMark, "yes", 3, 0) == 0;
}

bool isMarked(const QString& path) {
    char value[8];
    // Only the length of the value is compared: 3, as markFile writes it.
    return ::getxattr(encoded(path).constData(), kMark, value, sizeof value) == 3;
}

uid_t Saver::uid() const {
    return ordinary ? ordinary_user::uid() : ::geteuid();
}

gid_t Saver::gid() const {
    return ordinary && ordinary_user::runningAsRoot() ? ordinary_user::kGid : ::getegid();
}

QString Saver::name() const {
    return ordinary ? QStringLiteral("ordinary user") : QStringLiteral("root");
}

QString Saver::run(const std::function<QString()>& steps, const std::vector<gid_t>& groups) const {
    return ordinary ? ordinary_user::run(steps, groups) : steps();
}

QList<Saver> savers() {
    if (ordinary_user::runningAsRoot()) return {Saver{false}, Saver{true}};
    return {Saver{true}};
}

bool Identity::become() const {
    // The groups must change first: setuid gives up the privilege that setgroups and setgid need.
    // A failure midway leaves the process partly changed.
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 &&
           ::setuid(uid) == 0;
}

bool canRead(const QString& path, const Identity& who) {
    return child_process::report([&] {
               if (!who.become()) return QStringLiteral("<could not become the reader>");
               const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
               if (fd >= 0) ::close(fd);
               return fd >= 0 ? QStringLiteral("yes") : QStringLiteral("no");
           }) == "yes";
}

std::function<void(QProcess&)> runningAs(const Identity& who) {
    return [who](QProcess& child) {
        // The modifier runs in the child between fork and exec, so `who` is captured by copy to
        // outlive the caller's object.
        child.setChildProcessModifier([who] {
            if (!who.become()) ::_exit(126);
        });
    };
}

HeldLock::HeldLock(const QString& path, Kind kind, const std::optional<Identity>& who) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(hold_, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    // Encoded before the fork, so the child need not allocate memory for it.
    const QByteArray name = encoded(path);
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        ::close(hold_[1]);
        ::signal(SIGIO, SIG_IGN); // a lease's holder is told so that a writer wants the file
        const int fd = !who || who->become() ? ::open(name.constData(), O_RDONLY | O_CLOEXEC) : -1;
        // Zeroing also clears l_pid, which F_OFD_SETLK requires to be 0.
        struct flock whole {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET; // from 0, of length 0: the whole file, however long
        bool locked = false;
        if (fd >= 0) switch (kind) {
            case PosixRead:
                locked = ::fcntl(fd, F_SETLK, &whole) == 0;
                break;
            case DescriptionRead:
                locked = ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
                break;
            case BsdShared:
                // Without LOCK_NB this waits for a conflicting lock to go, and the constructor
                // waits with it; F_SETLK fails at once instead.
                locked = ::flock(fd, LOCK_SH) == 0;
                break;
            case ReadLease:
                locked = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
                break;
            }
        [[maybe_unused]] const ssize_t sent = ::write(ready[1], locked ? "y" : "n", 1);
        char never = 0;
        // Blocks until no write end of the pipe is open. The child closed its own copy above, as
        // it would otherwise keep itself waiting.
        [[maybe_unused]] const ssize_t got = ::read(hold_[0], &never, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char locked = 0;
    // If the child dies without answering, read returns 0 and held_ stays false; that needs the
    // parent's write end closed first.
    held_ = child_ > 0 && ::read(ready[0], &locked, 1) == 1 && locked == 'y';
    ::close(ready[0]);
}

// The pipe must be closed before waitpid, or both processes would wait for each other. The child's
// exit then releases the lock.
HeldLock::~HeldLock() {
    ::close(hold_[1]);
    ::close(hold_[0]);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
}

QByteArray accessList(std::uint16_t owner, std::uint16_t group, std::uint16_t other,
                      const std::vector<AclEntry>& named) {
    // The mask is the union of the group and named entries: group 4 and a named user with 6 give 4
    // | 6 = 6.
    std::uint16_t mask = group;
    std::vector<AclEntry> entries{{0x01, owner, ~0u}, {0x04, group, ~0u}};
    for (const AclEntry& entry : named) {
        entries.push_back(entry);
        mask |= entry.permissions;
    }
    entries.push_back({0x10, mask, ~0u});
    entries.push_back({0x20, other, ~0u});
    // The kernel rejects a list whose tags are out of order. Sorting by id as well makes the bytes
    // independent of the order in `named`.
    std::sort(entries.begin(), entries.end(), [](const AclEntry& a, const AclEntry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    const std::uint32_t version = 2;
    QByteArray bytes(reinterpret_cast<const char*>(&version), sizeof version);
    // Entries are copied as they lie in memory, 8 bytes each, so AclEntry's layout is the format:
    // five entries make 4 + 5 * 8 = 44 bytes.
    for (const AclEntry& entry : entries)
        bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    return bytes;
}

bool makeFolder(const QString& path, uid_t uid, gid_t gid, mode_t mode) {
    // The umask can cut mkdir's mode, so the wanted one is left to own(). If that fails, the
    // folder stays behind.
    return ::mkdir(encoded(path).constData(), 0700) == 0 && own(path, uid, gid, mode);
}

bool setInodeFlags(const QString& path, unsigned flags) {
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int value = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &value) == 0;
    // FS_IOC_SETFLAGS replaces the whole set, so the new flags are added to those just read; none
    // can be cleared this way.
    value |= static_cast<int>(flags);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
    ::close(fd);
    return done;
}

unsigned inodeFlags(const QString& path) {
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int value = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) value = 0;
    if (fd >= 0) ::close(fd);
    // Bits outside the constant are dropped: 0x80010 becomes 0x10. A failure reads as 0, just like
    // no flags.
    return static_cast<unsigned>(value) & 0x000380FF;
}

QString attributesOf(const QString& path) {
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0) return QStringLiteral("<missing>");
    QString text = QStringLiteral("%1:%2 %3 flags %4")
                       .arg(info.st_uid)
                       .arg(info.st_gid)
                       .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))
                       .arg(inodeFlags(path), 0, 16);
    char names[4096];
    const ssize_t size = ::llistxattr(encoded(path).constData(), names, sizeof names);
    QStringList attributes;
    // The names lie end to end, each closed by a NUL: "user.a" and "user.bc" start at 0 and 7, and
    // size is 15. A failed listing gives -1 and skips the loop.
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[512];
        const ssize_t length =
            ::lgetxattr(encoded(path).constData(), names + at, value, sizeof value);
        attributes << QStringLiteral("%1=%2").arg(
            QString::fromLatin1(names + at),
            QString::fromLatin1(QByteArray(value, length).toHex()));
    }
    // The listing has no guaranteed order, so unsorted texts could differ for equal attributes.
    attributes.sort();
    return text + QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
}

} // namespace save_test
