#include "ScratchFileSystem.h"

#include "FileIo.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace scratch_fs {

namespace {

QString mkfsProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

bool writeText(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.constData(), text.size()) == text.size();
    ::close(fd);
    return written;
}

// This child's own mount namespace; for an ordinary user, inside a user namespace that maps
// only the user to itself, so that files stay theirs.
QByteArray enterPrivateMounts() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return "unshare: " + QByteArray(std::strerror(errno));
    } else {
        const QByteArray uid = QByteArray::number(::geteuid());
        const QByteArray gid = QByteArray::number(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "no user namespace: " + QByteArray(std::strerror(errno));
        if (!writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", uid + ' ' + uid + " 1") ||
            !writeText("/proc/self/gid_map", gid + ' ' + gid + " 1"))
            return "no identity map in the user namespace";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "private mounts: " + QByteArray(std::strerror(errno));
    return {};
}

// A free loop device holding `image`, open as `loop`; detached again once it is neither open
// nor mounted.
QByteArray attachLoop(const QByteArray& image, QByteArray& device, int& loop) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return "no /dev/loop-control: " + QByteArray(std::strerror(errno));
    const int file = ::open(image.constData(), O_RDWR | O_CLOEXEC);
    QByteArray failure = "no free loop device";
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
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        ::ioctl(loop, LOOP_SET_STATUS64, &info);
        failure.clear();
        break;
    }
    if (file >= 0) ::close(file);
    ::close(control);
    return failure;
}

// Ordinary users keep no capability of the user namespace past the mount.
bool dropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

LoopDevice::LoopDevice(const QString& image) {
    QByteArray device;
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

    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return QStringLiteral("<no pipe>");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) return QStringLiteral("<no child process>");
    if (child == 0) {
        ::close(channel[0]);
        QByteArray seen = enterPrivateMounts();
        if (seen.isEmpty() && kind.type == "ext4") {
            QByteArray device;
            int loop = -1;
            seen = attachLoop(image, device, loop);
            if (seen.isEmpty() &&
                ::mount(device.constData(), point.constData(), "ext4", 0, nullptr) != 0)
                seen = "mount ext4: " + QByteArray(std::strerror(errno));
            // The mount holds the device from here.
            if (loop >= 0) ::close(loop);
        } else if (seen.isEmpty()) {
            const QByteArray options =
                kind.options.isEmpty() ? QByteArray("mode=0755") : kind.options + ",mode=0755";
            if (::mount("numbrel-scratch", point.constData(), "tmpfs", 0, options.constData()) != 0)
                seen = "mount tmpfs: " + QByteArray(std::strerror(errno));
        }
        if (seen.isEmpty() && ::geteuid() != 0 && !dropCapabilities()) seen = "capabilities stay";
        if (!seen.isEmpty()) {
            seen = "<no scratch file system: " + seen + '>';
        } else {
            try {
                seen = steps(QFile::decodeName(point)).toUtf8();
            } catch (const std::exception& error) {
                seen = QByteArray("<exception: ") + error.what() + '>';
            } catch (...) {
                seen = "<exception>";
            }
        }
        numbrel::WriteAll(channel[1], seen.constData(), static_cast<std::size_t>(seen.size()));
        ::_exit(0); // no exit handlers: they belong to the parent
    }
    numbrel::FileHandle report(channel[0]);
    ::close(channel[1]);
    QByteArray seen;
    char block[4096];
    for (std::size_t got = 1; got > 0;) {
        if (numbrel::ReadSome(report.get(), block, sizeof block, got) != 0) break;
        seen.append(block, static_cast<qsizetype>(got));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<the child process ended abnormally: status %1>").arg(status);
    return QString::fromUtf8(seen);
}

} // namespace scratch_fs
