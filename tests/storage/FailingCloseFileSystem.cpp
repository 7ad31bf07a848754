/*
 * Serves a one-folder file system from memory through Linux FUSE, in which closing a written file
 * of one chosen name reports an I/O error although its data was taken in. `mount` attaches the
 * kernel's FUSE device to a folder and forks a child, which loops over requests: read one,
 * dispatch on its opcode, write the answer. The files and open handles live only in that child, so
 * they vanish when `unmount` detaches the folder, then kills and reaps it. The caller keeps the
 * process id between the two calls.
 */
#include "FailingCloseFileSystem.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fuse.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace failing_close {

namespace {

// One folder of regular files held in memory: just what a Save asks of a file system.
struct Node {
    // Empty for the root and for a file that was unlinked or replaced; such nodes are left out of
    // listings.
    QByteArray name;
    QByteArray data;
    // File type bits and permission bits together, as in `st_mode`.
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};

// Handles one request at a time, so its maps need no lock. Nodes are never erased, which keeps
// every id given to the kernel valid for `nodes_.at`, which would throw on an unknown one.
class Server {
public:
    Server(int device, const Options& options) : device_(device), options_(options) {
        Node root;
        root.mode = S_IFDIR | 0755;
        nodes_[FUSE_ROOT_ID] = root;
    }

    // Serves requests until the file system is unmounted.
    void serve() {
        // The kernel refuses a read whose buffer could not hold its largest request, so this must
        // stay above `max_write` (128 KiB, set in the FUSE_INIT answer) plus the headers.
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(device_, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == ENOENT)) continue; // interrupted request
            // After an unmount the read fails with ENODEV, so `got` is -1 and the loop ends here.
            if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) return;
            const auto* in = reinterpret_cast<const fuse_in_header*>(buffer.data());
            handle(*in, buffer.data() + sizeof(fuse_in_header));
        }
    }

private:
    // `error` is a positive errno value, or 0 for success; the protocol wants it negated. An error
    // answer must be the bare header, so both payload lengths drop to 0 then.
    void reply(const fuse_in_header& in, int error, const void* data = nullptr,
               std::size_t size = 0, const void* more = nullptr, std::size_t moreSize = 0) {
        fuse_out_header out{};
        out.unique = in.unique;
        out.error = -error;
        iovec parts[3] = {{&out, sizeof out},
                          {const_cast<void*>(data), error ? 0 : size},
                          {const_cast<void*>(more), error ? 0 : moreSize}};
        out.len =
            static_cast<std::uint32_t>(parts[0].iov_len + parts[1].iov_len + parts[2].iov_len);
        // The kernel takes each write as one complete answer whose size must equal `out.len`, so
        // the parts go out in a single call.
        [[maybe_unused]] const ssize_t sent = ::writev(device_, parts, 3);
    }

    fuse_attr attributes(std::uint64_t id) const {
        const Node& node = nodes_.at(id);
        fuse_attr attr{};
        attr.ino = id;
        attr.size = static_cast<std::uint64_t>(node.data.size());
        // Counted in units of 512 bytes, rounded up: 513 bytes give 2 blocks, an empty file gives
        // 0.
        attr.blocks = (attr.size + 511) / 512;
        attr.mode = node.mode;
        // The file to be saved is said to have a second name, so that it is written in place.
        attr.nlink =
            S_ISDIR(node.mode) ? 2 : (options_.hardLinked && node.name == options_.name ? 2 : 1);
        attr.uid = node.uid;
        attr.gid = node.gid;
        attr.blksize = 4096;
        return attr;
    }

    // The validity times stay 0, so the kernel does not rely on a cached name or attributes and
    // asks again. `more` is for FUSE_CREATE, whose answer is an entry followed directly by the
    // open result.
    void replyEntry(const fuse_in_header& in, std::uint64_t id, const void* more = nullptr,
                    std::size_t moreSize = 0) {
        fuse_entry_out entry{};
        entry.nodeid = id;
        entry.attr = attributes(id);
        reply(in, 0, &entry, sizeof entry, more, moreSize);
    }

    void replyAttributes(const fuse_in_header& in, std::uint64_t id) {
        fuse_attr_out out{};
        out.attr = attributes(id);
        reply(in, 0, &out, sizeof out);
    }

    // Returns 0 when no file has the name; 0 is never a node id, as ids start at FUSE_ROOT_ID.
    std::uint64_t find(const char* name) const {
        for (const auto& [id, node] : nodes_)
            if (id != FUSE_ROOT_ID && node.name == name) return id;
        return 0;
    }

    // Handle numbers start at 1 and are not reused. Write-only and read-write opens both count as
    // writing, whether or not a write follows.
    std::uint64_t openHandle(std::uint64_t id, std::uint32_t flags) {
        handles_[++lastHandle_] = {id, (flags & O_ACCMODE) != O_RDONLY};
        return lastHandle_;
    }

    // `body` starts just past the request header, and its layout depends on the opcode: a fixed
    // structure, a NUL-terminated name, or one after the other. A caller stays blocked until its
    // request is answered, so a new case must reply exactly once unless the protocol expects no
    // answer.
    void handle(const fuse_in_header& in, const char* body) {
        switch (in.opcode) {
        case FUSE_INIT: {
            const auto* init = reinterpret_cast<const fuse_init_in*>(body);
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            // The lower of the two minor versions, so that neither side uses structures the other
            // does not know.
            out.minor = std::min<std::uint32_t>(init->minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init->max_readahead;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.max_write = 128 * 1024;
            out.time_gran = 1;
            reply(in, 0, &out, sizeof out);
            return;
        }
        // Lookup counts are not kept, since nodes are never freed. An interrupt finds nothing to
        // stop, because each request is answered before the next is read.
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return; // no answer
        case FUSE_LOOKUP: {
            // Only the root has children, so a lookup below any other node finds nothing.
            const std::uint64_t id = in.nodeid == FUSE_ROOT_ID ? find(body) : 0;
            if (id == 0) return reply(in, ENOENT);
            return replyEntry(in, id);
        }
        case FUSE_GETATTR:
            if (!nodes_.count(in.nodeid)) return reply(in, ENOENT);
            return replyAttributes(in, in.nodeid);
        case FUSE_SETATTR: {
            // `valid` tells which fields the caller set. Others, such as times, are accepted
            // without being stored.
            const auto* set = reinterpret_cast<const fuse_setattr_in*>(body);
            Node& node = nodes_.at(in.nodeid);
            if (set->valid & FATTR_SIZE) node.data.resize(static_cast<qsizetype>(set->size), '\0');
            // Keeps the type bits: a regular file given mode 0600 remains a regular file.
            if (set->valid & FATTR_MODE) node.mode = (node.mode & S_IFMT) | (set->mode & 07777);
            if (set->valid & FATTR_UID) node.uid = set->uid;
            if (set->valid & FATTR_GID) node.gid = set->gid;
            return replyAttributes(in, in.nodeid);
        }
        case FUSE_CREATE: {
            const auto* create = reinterpret_cast<const fuse_create_in*>(body);
            const char* name = body + sizeof(fuse_create_in);
            if (find(name) != 0) return reply(in, EEXIST);
            Node node;
            node.name = name;
            // For example, 0666 with a umask of 022 gives 0644.
            node.mode = S_IFREG | (create->mode & 07777 & ~create->umask);
            node.uid = in.uid;
            node.gid = in.gid;
            const std::uint64_t id = ++lastNode_;
            nodes_[id] = node;
            fuse_open_out open{};
            open.fh = openHandle(id, create->flags);
            return replyEntry(in, id, &open, sizeof open);
        }
        case FUSE_OPEN: {
            const auto* open = reinterpret_cast<const fuse_open_in*>(body);
            fuse_open_out out{};
            // O_TRUNC needs no handling here: the FUSE_INIT answer does not claim atomic
            // truncation, so the kernel sends a FUSE_SETATTR with size 0 instead.
            out.fh = openHandle(in.nodeid, open->flags);
            return reply(in, 0, &out, sizeof out);
        }
        case FUSE_READ: {
            const auto* read = reinterpret_cast<const fuse_read_in*>(body);
            const QByteArray& data = nodes_.at(in.nodeid).data;
            // Clamped to the data: from a file of 10 bytes, a read of 4096 at offset 8 returns 2
            // bytes, and one at offset 10 or beyond returns none, which means end of file.
            const qsizetype from =
                std::min<qsizetype>(static_cast<qsizetype>(read->offset), data.size());
            const qsizetype size = std::min<qsizetype>(read->size, data.size() - from);
            return reply(in, 0, data.constData() + from, static_cast<std::size_t>(size));
        }
        case FUSE_WRITE: {
            const auto* write = reinterpret_cast<const fuse_write_in*>(body);
            QByteArray& data = nodes_.at(in.nodeid).data;
            const auto end = static_cast<qsizetype>(write->offset + write->size);
            // A write past the end fills the gap with zeros: 5 bytes at offset 20 of a 10-byte
            // file make it 25 bytes long. The resize has to come before `data.data()` is taken, as
            // it may move the buffer.
            if (data.size() < end) data.resize(end, '\0');
            std::memcpy(data.data() + write->offset, body + sizeof(fuse_write_in), write->size);
            fuse_write_out out{};
            out.size = write->size;
            return reply(in, 0, &out, sizeof out);
        }
        case FUSE_FLUSH: {
            // Closing a descriptor that wrote the file to be saved fails.
            const auto* flush = reinterpret_cast<const fuse_flush_in*>(body);
            // The kernel sends this at each close and passes the error on to `close`. The name is
            // compared as it is now, so a file written under another name closes normally and may
            // be renamed to the chosen one afterwards.
            const auto handle = handles_.find(flush->fh);
            const bool fails = handle != handles_.end() && handle->second.writes &&
                               nodes_.count(handle->second.node) &&
                               nodes_.at(handle->second.node).name == options_.name;
            return reply(in, fails ? EIO : 0);
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR: {
            // Comes once, after the last descriptor of an open file is gone, so the handle
            // outlives every flush. Folder handles were never stored, and erasing them does
            // nothing.
            handles_.erase(reinterpret_cast<const fuse_release_in*>(body)->fh);
            return reply(in, 0);
        }
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
            // Succeeds for the chosen file too, so a sync gives no hint of the failure at close.
            return reply(in, 0);
        case FUSE_UNLINK: {
            const std::uint64_t id = find(body);
            if (id == 0) return reply(in, ENOENT);
            // Still open files keep their data; they have no name any more.
            nodes_.at(id).name.clear();
            return reply(in, 0);
        }
        case FUSE_RENAME:
        case FUSE_RENAME2: {
            const std::size_t head =
                in.opcode == FUSE_RENAME ? sizeof(fuse_rename_in) : sizeof(fuse_rename2_in);
            // Flags ask for variants such as exchanging two names, which are refused.
            if (in.opcode == FUSE_RENAME2 && reinterpret_cast<const fuse_rename2_in*>(body)->flags)
                return reply(in, EINVAL);
            const char* from = body + head;
            // The two names follow each other, each ending in a NUL.
            const char* to = from + std::strlen(from) + 1;
            const std::uint64_t id = find(from);
            if (id == 0) return reply(in, ENOENT);
            // The replaced file loses its name first, so no two nodes share one; its data stays
            // for handles still open.
            if (const std::uint64_t replaced = find(to)) nodes_.at(replaced).name.clear();
            nodes_.at(id).name = to;
            return reply(in, 0);
        }
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            out.fh = ++lastHandle_;
            return reply(in, 0, &out, sizeof out);
        }
        case FUSE_READDIR: {
            const auto* read = reinterpret_cast<const fuse_read_in*>(body);
            QByteArray entries;
            std::uint64_t offset = 0;
            for (const auto& [id, node] : nodes_) {
                if (id == FUSE_ROOT_ID || node.name.isEmpty()) continue;
                // Offsets count the named files from 1, and the kernel passes back the last one it
                // received. If only the first of two files fits, the next call arrives with offset
                // 1 and starts at the second; an empty answer ends the listing.
                if (++offset <= read->offset) continue;
                fuse_dirent entry{};
                entry.ino = id;
                entry.off = offset;
                entry.namelen = static_cast<std::uint32_t>(node.name.size());
                // The type bits moved down are the directory entry types: 0100000 for a regular
                // file becomes 8, DT_REG.
                entry.type = node.mode >> 12;
                QByteArray record(reinterpret_cast<const char*>(&entry), sizeof entry);
                record += node.name;
                // Records are padded to 8 bytes: the 24-byte header and a 9-byte name take 40.
                record.resize(static_cast<qsizetype>(FUSE_DIRENT_ALIGN(record.size())), '\0');
                if (static_cast<std::uint32_t>(entries.size() + record.size()) > read->size) break;
                entries += record;
            }
            return reply(in, 0, entries.constData(), static_cast<std::size_t>(entries.size()));
        }
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            // Fixed figures, 4 GiB all free, whatever the files hold.
            out.st.blocks = out.st.bfree = out.st.bavail = 1 << 20;
            out.st.files = out.st.ffree = 1 << 20;
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            return reply(in, 0, &out, sizeof out);
        }
        default:
            // Extended attributes, ioctls, unnamed files, copies in the kernel and the rest:
            // not there, as on many a file system.
            return reply(in, ENOSYS);
        }
    }

    struct Handle {
        std::uint64_t node;
        bool writes;
    };

    int device_;
    Options options_;
    std::map<std::uint64_t, Node> nodes_;
    std::map<std::uint64_t, Handle> handles_;
    std::uint64_t lastNode_ = FUSE_ROOT_ID;
    std::uint64_t lastHandle_ = 0;
};

} // namespace

// Returns an empty string on success, otherwise the reason. Calling mount directly needs the
// privilege to do so. On success `server` holds the child to pass to `unmount`.
QString mount(const QString& point, const Options& options, pid_t& server) {
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0)
        return QStringLiteral("no /dev/fuse: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // `rootmode` is octal and agrees with the root node's mode. `default_permissions` leaves
    // access checks to the kernel, based on the reported mode and owner, so the server has none.
    const QByteArray mountOptions = "fd=" + QByteArray::number(device) +
                                    ",rootmode=40755,user_id=0,group_id=0,default_permissions,"
                                    "allow_other";
    if (::mount("numbrel-failing-close", point.toLocal8Bit().constData(), "fuse",
                MS_NOSUID | MS_NODEV, mountOptions.constData()) != 0) {
        // Saved first, because `close` may change errno.
        const int error = errno;
        ::close(device);
        return QStringLiteral("mount fuse: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    server = ::fork();
    if (server < 0) return QStringLiteral("no server process");
    // The child inherits the device and blocks in `serve`; `_exit` then skips the exit handlers
    // and buffered output copied from the parent. The parent drops its own descriptor, leaving the
    // child's as the one that keeps the connection alive.
    if (server == 0) {
        Server(device, options).serve();
        ::_exit(0);
    }
    ::close(device);
    return {};
}

// The lazy detach works even while files are still open. Waiting after the kill keeps the child
// from staying behind as a zombie.
void unmount(const QString& point, pid_t server) {
    ::umount2(point.toLocal8Bit().constData(), MNT_DETACH);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
}

} // namespace failing_close
