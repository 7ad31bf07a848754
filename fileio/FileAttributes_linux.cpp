/*
 * Reads a file's owner, mode, times, access list, extended attributes and inode flags through an
 * open descriptor, and puts most of them on another file or back on the same one. ReadAttributes
 * fills the FileAttributes::Native that the other steps take as their source. For a new file
 * GiveOwner runs first and GiveAttributes after the content; the latter ends by reading the file
 * back and comparing. RestoreAfterWriting only repairs what differs and reports no errors.
 */
#include "FileAttributes_linux.h"

#include "FileAccess_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace numbrel {

namespace {

// The flags an owner may set or clear (the kernel's FS_FL_USER_MODIFIABLE).
constexpr unsigned kOwnerFlags = 0x000380FF;

// The inode flags of `fd`; 0 on a file system that has none.
int readFlags(int fd, unsigned& flags) {
    int value = 0;
    flags = 0;
    // These three errors count as a file system without inode flags: success, with `flags` still
    // at the 0 set above.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL ? 0 : errno;
    flags = static_cast<unsigned>(value) & kOwnerFlags;
    return 0;
}

// Every extended attribute of `fd` that this process can read. A file system without them
// has none.
int readExtended(int fd, std::vector<std::pair<QByteArray, QByteArray>>& extended) {
    extended.clear();
    for (;;) {
        // With no buffer the call only tells the size needed. The second call fetches the names,
        // and the loop starts over if they outgrew that size in between.
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? 0 : errno;
        std::vector<char> list(static_cast<std::size_t>(size));
        size = ::flistxattr(fd, list.data(), list.size());
        if (size < 0) {
            if (errno == ERANGE) continue; // grew meanwhile
            return errno;
        }
        // The names lie one after another, each ended by a zero byte: for "user.a" and "user.bc"
        // the list is 15 bytes long and the steps are 7 and 8.
        for (const char* name = list.data(); name < list.data() + size;
             name += std::strlen(name) + 1) {
            QByteArray value;
            for (;;) {
                const ssize_t length = ::fgetxattr(fd, name, nullptr, 0);
                if (length < 0) return errno;
                value.resize(length);
                const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
                if (got >= 0) {
                    // The value may have shrunk since its length was asked, so it is cut to what
                    // was really read.
                    value.resize(got);
                    break;
                }
                if (errno != ERANGE) return errno;
            }
            extended.emplace_back(QByteArray(name), value);
        }
        // A fixed order lets hasAttributes compare two lists with ==, whatever order the file
        // system names them in.
        std::sort(extended.begin(), extended.end());
        return 0;
    }
}

bool inSupplementaryGroups(gid_t group) {
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    // A failed second call, as when the groups grew in between, counts as not being a member.
    return got > 0 &&
           std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

} // namespace

FileAttributes::FileAttributes() : native_(std::make_unique<Native>()) {}
FileAttributes::~FileAttributes() = default;

int DescribeFile(int fd, FileFacts& facts) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    facts.regular = S_ISREG(info.st_mode);
    facts.size = static_cast<long long>(info.st_size);
    facts.links = static_cast<unsigned long>(info.st_nlink);
    return 0;
}

int ReadAttributes(int fd, FileAttributes& attributes) {
    FileAttributes::Native& native = attributes.native();
    // Cleared first, then set as each stage succeeds, so an early return shows how far reading
    // got: a failure in readExtended leaves statKnown and accessKnown true but complete false.
    native.statKnown = native.accessKnown = native.complete = false;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    native.statKnown = true;
    native.owner = info.st_uid;
    native.group = info.st_gid;
    // The mask drops the file type: 0100644 becomes 0644.
    native.mode = info.st_mode & 07777;
    native.modified = info.st_mtim;
    native.accessed = info.st_atim;
    if (const int error = ReadAccessList(fd, native.accessList)) return error;
    native.accessKnown = true;
    if (const int error = readExtended(fd, native.extended)) return error;
    if (const int error = readFlags(fd, native.flags)) return error;
    native.complete = true;
    return 0;
}

// Foretells from the process's ids, without trying, whether GiveOwner can work. Other than root, a
// user must own the file already and belong to its group; the effective group is tested on its own
// because getgroups need not list it.
bool OwnerCanBeKept(const FileAttributes& attributes) {
    if (::geteuid() == 0) return true;
    const FileAttributes::Native& native = attributes.native();
    if (native.owner != ::geteuid()) return false;
    return native.group == ::getegid() || inSupplementaryGroups(native.group);
}

int GiveOwner(int fd, const FileAttributes::Native& attributes) {
    return ::fchown(fd, attributes.owner, attributes.group) == 0 ? 0 : errno;
}

namespace {

// Takes a fresh reading, which must succeed in full. Times are not compared, nor is the accessList
// field.
bool hasAttributes(int fd, const FileAttributes::Native& attributes) {
    FileAttributes now;
    const FileAttributes::Native& native = now.native();
    return ReadAttributes(fd, now) == 0 && native.owner == attributes.owner &&
           native.group == attributes.group && native.mode == attributes.mode &&
           native.extended == attributes.extended && native.flags == attributes.flags;
}

} // namespace

int GiveAttributes(int fd, const FileAttributes::Native& attributes) {
    std::vector<std::pair<QByteArray, QByteArray>> present;
    if (const int error = readExtended(fd, present)) return error;
    for (const auto& [name, value] : present) {
        // Matched by name alone, since the loop below overwrites the values. With user.a and
        // user.b present and user.a and user.c wanted, only user.b is removed.
        const bool wanted =
            std::any_of(attributes.extended.begin(), attributes.extended.end(),
                        [&name = name](const auto& attribute) { return attribute.first == name; });
        if (!wanted && ::fremovexattr(fd, name.constData()) != 0) return errno;
    }
    for (const auto& [name, value] : attributes.extended)
        if (::fsetxattr(fd, name.constData(), value.constData(),
                        static_cast<std::size_t>(value.size()), 0) != 0)
            return errno;
    // Follows the extended attributes because setting an access control list also changes
    // permission bits.
    if (::fchmod(fd, attributes.mode) != 0) return errno;
    unsigned flags = 0;
    if (const int error = readFlags(fd, flags)) return error;
    // The flags are the last change, as an immutable or append-only flag would make the steps
    // above fail. Where both sides are 0 no flags are written, so a file system without them
    // passes.
    if (flags != attributes.flags) {
        int value = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) return errno;
        // `value` was read again without the mask so that bits outside kOwnerFlags go back
        // unchanged: 0x80010 with 0x40 wanted gives 0x80040.
        value = static_cast<int>((static_cast<unsigned>(value) & ~kOwnerFlags) | attributes.flags);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &value) != 0) return errno;
    }
    return hasAttributes(fd, attributes) ? 0 : EPERM;
}

void RestoreAfterWriting(int fd, const FileAttributes& attributes) {
    const FileAttributes::Native& native = attributes.native();
    if (!native.statKnown) return;
    struct stat info {};
    // The mode is set only where it differs, so an unchanged file is not touched.
    if (::fstat(fd, &info) == 0 && (info.st_mode & 07777) != native.mode) ::fchmod(fd, native.mode);
    std::vector<std::pair<QByteArray, QByteArray>> present;
    if (readExtended(fd, present) != 0) return;
    // Pairs are matched by name and value, so a lost or altered attribute is written again, while
    // one added since the reading stays.
    for (const auto& attribute : native.extended)
        if (std::find(present.begin(), present.end(), attribute) == present.end())
            ::fsetxattr(fd, attribute.first.constData(), attribute.second.constData(),
                        static_cast<std::size_t>(attribute.second.size()), 0);
}

} // namespace numbrel
