/*
 * Gives a test a temporary tmpfs or ext4 file system and brings back the text its steps return.
 * The parent prepares the folders and, for ext4, formats an image; a child then enters its private
 * mounts, mounts the file system, gives up capabilities unless it is root, and only then calls the
 * steps. Failures travel the same way as results, as text in angle brackets. The availability
 * check is a trial run of this same path, and the loop device code also serves a class that keeps
 * a device attached through its open descriptor.
 */
#include "ScratchFileSystem.h"

#include "ChildProcess.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace scratch_fs {

namespace {

// Looks in the two sbin folders alone, not in PATH, which often lacks them for ordinary users;
// empty when neither has it.
QString mkfsProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

// A free loop device holding `image`, open as `loop`; detached again once it is neither open
// nor mounted.
QByteArray attachLoop(const QByteArray& image, QByteArray& device, int& loop) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return "no /dev/loop-control: " + QByteArray(std::strerror(errno));
    const int file = ::open(image.constData(), O_RDWR | O_CLOEXEC);
    QByteArray failure = "no free loop device";
    // Asking for a free number reserves nothing, so another process can take the device before
    // LOOP_SET_FD; each such loss costs one of 20 tries.
    for (int attempt = 0; attempt < 20 && file >= 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) break;
        device = "/dev/loop" + QByteArray::number(number);
        loop = ::open(device.constData(), O_RDWR | O_CLOEXEC);
        if (loop < 0) continue;
        if (::ioctl(loop, LOOP_SET_FD, file) != 0) {
            ::close(loop); // taken meanwhile by someone else
            continue;
        }
        loop_info64 info{};
        // With autoclear the kernel detaches the device at its last close, so no explicit detach
        // is needed even if the process is killed.
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        ::ioctl(loop, LOOP_SET_STATUS64, &info);
        failure.clear();
        break;
    }
    // An attached device keeps its own reference to the image, so this descriptor is no longer
    // needed.
    if (file >= 0) ::close(file);
    ::close(control);
    return failure;
}

// Ordinary users keep no capability of the user namespace past the mount.
bool dropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the 64 capability bits over two structs; all zeros empties the effective,
    // permitted and inheritable sets.
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

LoopDevice::LoopDevice(const QString& image) {
    QByteArray device;
    // Check failure() before using path(): after a failed attempt the path can still name the last
    // device tried.
    failure_ = QString::fromLocal8Bit(attachLoop(QFile::encodeName(image), device, fd_));
    path_ = QFile::decodeName(device);
}

// Detached once nothing holds it open any more.
LoopDevice::~LoopDevice() {
    if (fd_ >= 0) ::close(fd_);
}

QString unavailable(const Kind& kind) {
    if (kind.type == "ext4") {
        if (::geteuid() != 0) return QStringLiteral("an ext4 image is mounted by root only");
        if (mkfsProgram().isEmpty())
            return QStringLiteral("no mkfs.ext4 (scripts/install-deps.sh --tests installs it)");
        if (::access("/dev/loop-control", W_OK) != 0) return QStringLiteral("no loop devices");
    }
    // The quick checks above give clearer reasons; this one really mounts, and for ext4 formats a
    // whole image too.
    const QString seen = run(kind, [](const QString&) { return QStringLiteral("mounted"); });
    return seen == QLatin1String("mounted") ? QString() : seen;
}

QString run(const Kind& kind, const std::function<QString(const QString& mountPoint)>& steps) {
    QTemporaryDir mountPoint;
    QTemporaryDir imageFolder;
    if (!mountPoint.isValid() || !imageFolder.isValid())
        return QStringLiteral("<no temporary folder>");
    const QByteArray point = QFile::encodeName(mountPoint.path());
    const QByteArray image = QFile::encodeName(imageFolder.filePath(QStringLiteral("fs.img")));
    if (kind.type == "ext4") {
        QFile file(imageFolder.filePath(QStringLiteral("fs.img")));
        // Widened before the shift, since 2048 << 20 is already too large for an int; the default
        // 16 gives 16,777,216 bytes.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64{kind.megabytes} << 20))
            return QStringLiteral("<no image file>");
        file.close();
        QProcess mkfs;
        mkfs.start(mkfsProgram(),
                   {QStringLiteral("-q"), QStringLiteral("-F"), QFile::decodeName(image)});
        if (!mkfs.waitForFinished(60000) || mkfs.exitStatus() != QProcess::NormalExit ||
            mkfs.exitCode() != 0)
            return QStringLiteral("<mkfs.ext4 failed: %1>")
                .arg(QString::fromLocal8Bit(mkfs.readAllStandardError()));
    }

    const child_process::PrivateMounts mounts;
    return child_process::report([&] {
        QByteArray failed = mounts.enter();
        if (failed.isEmpty() && kind.type == "ext4") {
            QByteArray device;
            int loop = -1;
            // The descriptor has to stay open until the mount is made, or autoclear would detach
            // the device first.
            failed = attachLoop(image, device, loop);
            if (failed.isEmpty() &&
                ::mount(device.constData(), point.constData(), "ext4", 0, nullptr) != 0)
                failed = "mount ext4: " + QByteArray(std::strerror(errno));
            // The mount holds the device from here.
            if (loop >= 0) ::close(loop);
        } else if (failed.isEmpty()) {
            // tmpfs defaults to mode 1777, and a later option wins, so "size=1m" becomes
            // "size=1m,mode=0755".
            const QByteArray options =
                kind.options.isEmpty() ? QByteArray("mode=0755") : kind.options + ",mode=0755";
            if (::mount("numbrel-scratch", point.constData(), "tmpfs", 0, options.constData()) != 0)
                failed = "mount tmpfs: " + QByteArray(std::strerror(errno));
        }
        // Comes after mounting, which needs the capabilities; keeping them would let the steps
        // bypass the permission bits that tests rely on.
        if (failed.isEmpty() && ::geteuid() != 0 && !dropCapabilities())
            failed = "capabilities stay";
        if (!failed.isEmpty())
            return QStringLiteral("<no scratch file system: %1>")
                .arg(QString::fromLocal8Bit(failed));
        return steps(QFile::decodeName(point));
    });
}

} // namespace scratch_fs
