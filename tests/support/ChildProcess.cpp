/*
 * Runs test steps in a forked child and carries their text back through a pipe, and gives a
 * process mounts of its own. The parent reads the pipe to its end before it waits for the child,
 * so a text larger than the pipe's buffer cannot leave each waiting for the other. PrivateMounts
 * puts its id maps into text when it is made, so that enter() has only to write them.
 */
#include "ChildProcess.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace child_process {

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeText(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = writeAll(fd, text, std::strlen(text));
    return ::close(fd) == 0 && written;
}

} // namespace

QString report(const std::function<QString()>& steps) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return QStringLiteral("<no pipe>");
    // Text still in the stdio buffers would be copied into the child and come out twice if the
    // steps flush them.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return QStringLiteral("<no child process>");
    }
    if (child == 0) {
        ::close(channel[0]);
        QByteArray seen;
        try {
            seen = steps().toUtf8();
        } catch (const std::exception& error) {
            seen = QByteArray("<exception: ") + error.what() + '>';
        } catch (...) {
            seen = "<exception>";
        }
        writeAll(channel[1], seen.constData(), static_cast<std::size_t>(seen.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray seen;
    char block[4096];
    // The end comes once no write end is open, which is why the parent has closed its own.
    for (;;) {
        const ssize_t got = ::read(channel[0], block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        seen.append(block, got);
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The raw wait status goes into the text: a child killed by SIGKILL shows 9, an exit code of 1
    // shows 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<the child process ended abnormally: status %1>").arg(status);
    return QString::fromUtf8(seen);
}

PrivateMounts::PrivateMounts() {
    // User 1000 gives "1000 1000 1", one id mapped to itself. It is read here because in a new
    // user namespace without a map geteuid() no longer gives it.
    std::snprintf(uidMap_.data(), uidMap_.size(), "%u %u 1", unsigned(::geteuid()),
                  unsigned(::geteuid()));
    std::snprintf(gidMap_.data(), gidMap_.size(), "%u %u 1", unsigned(::getegid()),
                  unsigned(::getegid()));
}

const char* PrivateMounts::enter() const noexcept {
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "no mount namespace of its own, neither as root nor in a user namespace";
        // The order matters: without privileges outside the namespace, the kernel refuses a
        // gid_map until setgroups is denied.
        if (!writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", uidMap_.data()) ||
            !writeText("/proc/self/gid_map", gidMap_.data()))
            return "no identity map in the user namespace";
    }
    // A new mount namespace still passes mounts on to the one it was copied from where they are
    // shared.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "the mounts stay shared";
    return nullptr;
}

} // namespace child_process
