/*
 * Runs test code without root's rights, in two ways. Steps given as a function are called in place
 * when the process is not root; as root they run in a reporting child that first gives up its
 * groups, gid and uid. Whole test functions are run again from a copy of the executable, started
 * as a process that drops the same ids before the copy begins. Its exit status and printed totals
 * together decide whether it passed.
 */
#include "OrdinaryUser.h"

#include "ChildProcess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <grp.h>

namespace ordinary_user {

QString run(const std::function<QString()>& steps, const std::vector<gid_t>& groups) {
    if (!runningAsRoot()) return steps();
    return child_process::report([&] {
        // The uid goes last: once it is no longer root's, setgroups() and setgid() would be
        // refused.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kGid) != 0 ||
            ::setuid(kUid) != 0 || ::geteuid() != kUid)
            return QStringLiteral("<could not drop to an ordinary user>");
        return steps();
    });
}

bool rerunTests(const QStringList& functions, QString& output) {
    QTemporaryDir home;
    const QString copy =
        home.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // QTemporaryDir opens its folder to its owner alone, so the ordinary user must own it to reach
    // the copy. Giving it away takes root.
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
    // Runs in the child between fork and exec. A failed drop ends it with status 126, which counts
    // as a failed rerun.
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kGid) != 0 || ::setuid(kUid) != 0) _exit(126);
    });
    child.start(copy, functions);
    const bool ended = child.waitForFinished(600000);
    output = QString::fromLocal8Bit(child.readAll()) + child.errorString();
    // The totals line must be there too, so a program that exits with 0 without finishing its
    // tests does not pass.
    const bool passed = ended && child.exitStatus() == QProcess::NormalExit &&
                        child.exitCode() == 0 && output.contains(QStringLiteral("Totals: "));
    if (!passed) {
        // What failed comes first: a test runner may keep only the start of a long report.
        QStringList failures;
        const QStringList lines = output.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].startsWith(QLatin1String("FAIL!"))) continue;
            failures << lines[i];
            if (i + 1 < lines.size() && lines[i + 1].trimmed().startsWith(QLatin1String("Loc:")))
                failures << lines[i + 1];
        }
        if (!ended) failures << QStringLiteral("<the rerun did not end in time>");
        output = failures.join(QLatin1Char('\n')) + QStringLiteral("\n--- the whole rerun:\n") +
                 output;
    }
    return passed;
}

} // namespace ordinary_user
