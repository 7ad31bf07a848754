#include "OrdinaryUser.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <grp.h>
#include <sys/wait.h>

namespace ordinary_user {

QString run(const std::function<QString()>& steps, const std::vector<gid_t>& groups) {
    if (!runningAsRoot()) return steps();
    int channel[2];
    if (::pipe(channel) != 0) return QStringLiteral("<no pipe>");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) return QStringLiteral("<no child process>");
    if (child == 0) {
        ::close(channel[0]);
        QByteArray seen;
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kGid) != 0 ||
            ::setuid(kUid) != 0 || ::geteuid() != kUid) {
            seen = "<could not drop to an ordinary user>";
        } else {
            try {
                seen = steps().toUtf8();
            } catch (const std::exception& error) {
                seen = QByteArray("<exception: ") + error.what() + '>';
            } catch (...) {
                seen = "<exception>";
            }
        }
        const char* data = seen.constData();
        qsizetype left = seen.size();
        while (left > 0) {
            const ssize_t written = ::write(channel[1], data, static_cast<std::size_t>(left));
            if (written <= 0) break;
            data += written;
            left -= written;
        }
        ::_exit(0); // no exit handlers: they belong to the parent
    }
    ::close(channel[1]);
    QByteArray seen;
    char block[4096];
    for (ssize_t got; (got = ::read(channel[0], block, sizeof block)) != 0;) {
        if (got < 0) break;
        seen.append(block, got);
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<the child process ended abnormally: status %1>").arg(status);
    return QString::fromUtf8(seen);
}

bool rerunTests(const QStringList& functions, QString& output) {
    QTemporaryDir home;
    const QString copy =
        home.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!home.isValid() || !QFile::copy(QCoreApplication::applicationFilePath(), copy) ||
        ::chown(QFile::encodeName(home.path()).constData(), kUid, kGid) != 0 ||
        ::chown(QFile::encodeName(copy).constData(), kUid, kGid) != 0) {
        output = QStringLiteral("<no copy of the test program for the ordinary user>");
        return false;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("TMPDIR", home.path());
    environment.remove("XDG_RUNTIME_DIR");
    environment.remove("CUPS_SERVER");
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(home.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kGid) != 0 || ::setuid(kUid) != 0) _exit(126);
    });
    child.start(copy, functions);
    const bool ended = child.waitForFinished(600000);
    output = QString::fromLocal8Bit(child.readAll()) + child.errorString();
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
           output.contains(QStringLiteral("Totals: "));
}

} // namespace ordinary_user
