#pragma once

// A file system of the test's own, for what a shared temporary folder cannot be made to do: run
// out of space or inodes, take a bind mount, hold inode flags and trusted attributes whatever
// the machine's /tmp is. It is mounted in a private mount namespace of a child process, so it
// is gone with the child, however the child ends, and nothing of it is seen outside; the steps
// run in that child and report what they saw as text, which the test then compares.

#include <QByteArray>
#include <QString>

#include <functional>
#include <unistd.h>

namespace scratch_fs {

struct Kind {
    // "tmpfs" with mount options such as "size=1m,nr_inodes=64", or "ext4": an image of
    // `megabytes` made by mkfs.ext4 and mounted through a loop device (root only).
    QByteArray type = "tmpfs";
    QByteArray options;
    int megabytes = 16;
};

// Why no such file system can be had here, or an empty text when it can: a tmpfs needs root or
// a user namespace of the ordinary user's own; an ext4 image needs root, mkfs.ext4 and a loop
// device.
QString unavailable(const Kind& kind);

// Runs `steps` with the file system mounted on the folder it is given (mode 0755, owned by
// root, or by the ordinary user running the suite). As root the steps may drop to an ordinary
// user (ordinary_user::run) and still see it. Gives the steps' text, or a note in angle
// brackets when the child could not run them.
QString run(const Kind& kind, const std::function<QString(const QString& mountPoint)>& steps);

// A loop device over the file `image`, for as long as the object lives (root only): a disk of
// the test's own, whose content is the file's.
class LoopDevice {
public:
    explicit LoopDevice(const QString& image);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    // Why there is none, or an empty text.
    QString failure() const { return failure_; }
    QString path() const { return path_; }

private:
    int fd_ = -1;
    QString path_;
    QString failure_;
};

} // namespace scratch_fs

// A file system of the test's own of `kind`, or the test is skipped (as an ordinary user) or
// fails (as root) with the reason none can be had.
#define REQUIRE_SCRATCH(kind)                                                                      \
    do {                                                                                           \
        const QString why = scratch_fs::unavailable(kind);                                         \
        if (!why.isEmpty()) {                                                                      \
            if (::geteuid() == 0) QFAIL(qPrintable(why));                                          \
            QSKIP(qPrintable(why));                                                                \
        }                                                                                          \
    } while (false)
