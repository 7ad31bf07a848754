// Save's ways out that only Linux can show: a full disk, a file-size limit, no room for the copy
// of the earlier content but in memory, a close that fails after the content is complete, the
// program killed while the copy is in the saver's cache folder or while root saves another
// user's file, a link in /proc to a file without a name, and a path near the system's limit.
//
// Cases that need what only root may do (file systems of their own, other users' files) run as
// root, and where the saver matters also as an ordinary user; they are skipped, with the reason,
// when the suite runs as an ordinary user.

#include "ChildProcess.h"
#include "FailingCloseFileSystem.h"
#include "FakeMemo.h"
#include "FileIo.h"
#include "Files.h"
#include "OrdinaryUser.h"
#include "ResourceLimits.h"
#include "ResultsGrid.h"
#include "SafeFileWriter.h"
#include "SaveFixtures_linux.h"
#include "ScratchFileSystem.h"
#include "SelectionFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <new>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace numbrel;
using namespace save_test;

namespace {

// Kills a Save of `path` while its content writer is part-way: after 64 kB it hands the mode
// of the file it writes over a pipe and waits on another that is never written. Empty, or what
// went wrong; `modeWhileWriting` is that mode.
QString crashWhileWriting(const QString& path, mode_t& modeWhileWriting) {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
        return QStringLiteral("<no pipes>");
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return QStringLiteral("<no child process>");
    if (child == 0) {
        try {
            SaveFileSafely(path, [&](int fd) {
                if (const int error = writeNew(fd, 64 * 1024)) return error;
                struct stat info {};
                ::fstat(fd, &info);
                [[maybe_unused]] const ssize_t sent =
                    ::write(ready[1], &info.st_mode, sizeof info.st_mode);
                char never = 0;
                [[maybe_unused]] const ssize_t got = ::read(hold[0], &never, 1);
                return 0;
            });
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    const bool seenWriting =
        ::read(ready[0], &modeWhileWriting, sizeof modeWhileWriting) == sizeof modeWhileWriting;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(hold[0]);
    ::close(hold[1]);
    if (!seenWriting) return QStringLiteral("<the save was not seen writing>");
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return QStringLiteral("<the save was not killed>");
    return {};
}

// The one name in the cache folder `numbrel` that holds copies of files named `name`: the
// file's name, "." and eight hexadecimal digits (the mark of its folder), and "~".
QString cacheCopyOf(const QString& cacheNumbrel, const QString& name) {
    const QRegularExpression copyName(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(name) + "\\.[0-9a-f]{8}~"));
    const QStringList names = folderEntries(cacheNumbrel).filter(copyName);
    return names.size() == 1 ? cacheNumbrel + '/' + names[0] : QString();
}

} // namespace

class TestSaveFailuresLinux : public QObject {
    Q_OBJECT
private slots:
    void everyWayOutKeepsTheEarlierContent_data();
    void everyWayOutKeepsTheEarlierContent();
    void closeFailsAfterTheContentIsComplete_data();
    void closeFailsAfterTheContentIsComplete();
    void crashLeavesTheEarlierContentForItsOwner_data();
    void crashLeavesTheEarlierContentForItsOwner();
    void cacheCopyBelongsToItsFile();
    void refusedFileIsLeftUnchanged_data();
    void refusedFileIsLeftUnchanged();
    void sizeLimitKeepsTheEarlierFile_data();
    void sizeLimitKeepsTheEarlierFile();
    void copyThatDoesNotFitBeside_data();
    void copyThatDoesNotFitBeside();
    void linkToADeletedFile();
    void longPaths_data();
    void longPaths();
};

void TestSaveFailuresLinux::everyWayOutKeepsTheEarlierContent_data() {
    // On a file system of 1 MiB. `way` is how the file is saved: a new file; a file replaced
    // whole; a hard-linked file written in place with the copy of its earlier content beside
    // it, or in the cache folder where its folder takes no new files (root: chattr +i; an
    // ordinary user: mode 0555). The content writer writes 256 kB and then fails or throws, or
    // writes 4 MB past a file-size limit of 512 kB or past the end of the disk.
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("report");

    const QStringList ways{"new file", "replace whole", "in place, copy beside",
                           "in place, copy in the cache"};
    const QList<std::pair<QString, QString>> failures{{"writer error", "I/O error 5"},
                                                      {"writer throws", "Out of memory"},
                                                      {"size limit", "I/O error 27"},
                                                      {"disk full", "I/O error 28"}};
    // An error number's text says what became of the file; an exception's is its own.
    for (const QString& way : ways)
        for (const auto& [failure, report] : failures)
            QTest::addRow("%s, %s", qPrintable(way), qPrintable(failure))
                << way << failure
                << (way == "new file" || failure == "writer throws" ? report
                    : way == "replace whole" ? report + "; the file was left unchanged"
                                             : report + "; its earlier content was put back");
}

void TestSaveFailuresLinux::everyWayOutKeepsTheEarlierContent() {
    QFETCH(QString, way);
    QFETCH(QString, failure);
    QFETCH(QString, report);
    const scratch_fs::Kind disk{"tmpfs", "size=1m"};
    REQUIRE_SCRATCH(disk);
    const QByteArray earlier = earlierContent();

    for (const Saver& saver : savers()) {
        const QString seen = scratch_fs::run(disk, [&](const QString& root) {
            const QString folder = root + "/folder";
            const QString cache = root + "/cache";
            const QString path = folder + "/picks.txt";
            const QString otherName = folder + "/other name.txt";
            if (!makeFolder(folder, saver.uid(), saver.gid(), 0755) ||
                !makeFolder(cache, saver.uid(), saver.gid(), 0700))
                return QStringLiteral("<set-up>");
            if (way != "new file" &&
                (!writeBytes(path, earlier) || !own(path, saver.uid(), saver.gid(), 0640)))
                return QStringLiteral("<set-up>");
            const bool inPlace = way.startsWith("in place");
            if (inPlace && !makeHardLink(path, otherName)) return QStringLiteral("<set-up>");
            if (way == "in place, copy in the cache" &&
                !(saver.ordinary ? own(folder, saver.uid(), saver.gid(), 0555)
                                 : setInodeFlags(folder, FS_IMMUTABLE_FL)))
                return QStringLiteral("<set-up>");
            const QString before = listing(folder);
            const QByteArray expected = way == "new file" ? fileBytes(path) : earlier;

            return saver.run([&] {
                qputenv("XDG_CACHE_HOME", encoded(cache));
                std::optional<FileSizeLimit> limit;
                if (failure == "size limit" && !limit.emplace(512 * 1024).ok())
                    return QStringLiteral("<no size limit>");
                QStringList outcome{outcomeOf([&] {
                    SaveFileSafely(path, [&](int fd) {
                        const bool fails = failure.startsWith("writer");
                        if (const int error = writeNew(fd, fails ? 256 * 1024 : 4 << 20))
                            return error;
                        if (failure == "writer throws") throw std::bad_alloc();
                        return fails ? EIO : 0;
                    });
                })};
                limit.reset();
                if (fileBytes(path) != expected) outcome << "the file changed";
                if (inPlace && fileBytes(otherName) != expected)
                    outcome << "its other name changed";
                if (listing(folder) != before) outcome << "the folder now holds " + listing(folder);
                if (!listing(cache + "/numbrel").isEmpty())
                    outcome << "the cache holds " + listing(cache + "/numbrel");
                return outcome.join(QLatin1Char('\n'));
            });
        });
        QVERIFY2(seen == report, qPrintable(saver.name() + ": " + seen));
    }
}

void TestSaveFailuresLinux::closeFailsAfterTheContentIsComplete_data() {
    // On a file system whose close fails for a descriptor that wrote "picks.txt". By then the
    // new content is complete, flushed and in place under the file's name, and the copy of
    // the earlier content has nothing more to do: the report says so.
    QTest::addColumn<QString>("way");
    QTest::newRow("new file") << "new file";
    QTest::newRow("replace whole") << "replace whole";
    QTest::newRow("in place, copy beside") << "in place, copy beside";
}

void TestSaveFailuresLinux::closeFailsAfterTheContentIsComplete() {
    QFETCH(QString, way);
    if (!ordinary_user::runningAsRoot())
        QSKIP("a file system served through /dev/fuse is mounted by root only");
    const scratch_fs::Kind disk{"tmpfs", "size=4m"};
    REQUIRE_SCRATCH(disk);

    const QString seen = scratch_fs::run(disk, [&](const QString& root) {
        const QString folder = root + "/folder";
        const QString cache = root + "/cache";
        const QString path = folder + "/picks.txt";
        pid_t server = -1;
        if (!QDir().mkdir(folder) || !QDir().mkdir(cache)) return QStringLiteral("<set-up>");
        const QString failure =
            failing_close::mount(folder, {"picks.txt", way == "in place, copy beside"}, server);
        if (!failure.isEmpty()) return "<" + failure + ">";
        const auto unmount = qScopeGuard([&] { failing_close::unmount(folder, server); });
        if (way != "new file" && !writeBytes(path, earlierContent()))
            return QStringLiteral("<set-up>");
        qputenv("XDG_CACHE_HOME", encoded(cache));

        QStringList outcome{outcomeOf(
            [&] { SaveFileSafely(path, [](int fd) { return writeNew(fd, 64 * 1024); }); })};
        if (fileBytes(path) != QByteArray(64 * 1024, 'n'))
            outcome << "the file holds other content";
        if (listing(folder) != "picks.txt") outcome << "the folder holds " + listing(folder);
        if (!listing(cache + "/numbrel").isEmpty())
            outcome << "the cache holds " + listing(cache + "/numbrel");
        return outcome.join(QLatin1Char('\n'));
    });
    QCOMPARE(seen, QStringLiteral("I/O error 5 on closing the file, after its new content had "
                                  "been written in full"));
}

void TestSaveFailuresLinux::crashLeavesTheEarlierContentForItsOwner_data() {
    // The saving process is killed while the content writer is part-way: after 64 kB it hands
    // the mode of the file it writes over a pipe and waits on another that is never written. The
    // earlier content is then in the file itself ("file"), or in a copy named "picks.txt~"
    // beside it ("beside") or in the saver's cache folder ("cache"), with the file's owner,
    // group and permission bits. "other" is a user who is neither the saver nor root.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("othersFile"); // root saves another user's file
    QTest::addColumn<QString>("earlierIn");

    QTest::newRow("replace whole") << "replace whole" << false << "file";
    QTest::newRow("in place, copy beside") << "in place, copy beside" << false << "beside";
    QTest::newRow("in place, copy in the cache")
        << "in place, copy in the cache" << false << "cache";
    QTest::newRow("root writes another user's file in place")
        << "in place, copy beside" << true << "beside";
    QTest::newRow("root replaces another user's file") << "replace whole" << true << "file";
}

void TestSaveFailuresLinux::crashLeavesTheEarlierContentForItsOwner() {
    QFETCH(QString, way);
    QFETCH(bool, othersFile);
    QFETCH(QString, earlierIn);
    if (othersFile && !ordinary_user::runningAsRoot())
        QSKIP("only root can give a file to another user");
    const scratch_fs::Kind disk{"tmpfs", "size=64m"};
    REQUIRE_SCRATCH(disk);
    const QByteArray earlier = earlierContent();

    for (const Saver& saver : savers()) {
        if (othersFile && saver.ordinary) continue;
        const QString seen = scratch_fs::run(disk, [&](const QString& root) {
            const QString folder = root + "/folder";
            const QString cache = root + "/cache";
            const QString path = folder + "/picks.txt";
            const uid_t owner = othersFile ? kOther : saver.uid();
            const gid_t group = othersFile ? kOther : saver.gid();
            if (!makeFolder(folder, saver.uid(), saver.gid(), 0755) ||
                !makeFolder(cache, saver.uid(), saver.gid(), 0700) || !writeBytes(path, earlier) ||
                !own(path, owner, group, 0640))
                return QStringLiteral("<set-up>");
            if (way.startsWith("in place") && !makeHardLink(path, folder + "/other name.txt"))
                return QStringLiteral("<set-up>");
            if (way == "in place, copy in the cache" &&
                !(saver.ordinary ? own(folder, saver.uid(), saver.gid(), 0555)
                                 : setInodeFlags(folder, FS_IMMUTABLE_FL)))
                return QStringLiteral("<set-up>");
            const QString before = listing(folder);
            const QString fileAttributes = attributesOf(path);

            return saver.run([&] {
                qputenv("XDG_CACHE_HOME", encoded(cache));
                mode_t modeWhileWriting = 0;
                const QString crash = crashWhileWriting(path, modeWhileWriting);
                if (!crash.isEmpty()) return crash;

                QStringList outcome;
                // Never more open than the file it replaces, even while unfinished.
                if (way == "replace whole" && (modeWhileWriting & 07777) != 0600)
                    outcome << QStringLiteral("mode %1 while writing")
                                   .arg(modeWhileWriting & 07777, 0, 8);
                QString copy;
                QString expectedListing = before;
                if (earlierIn == "file") {
                    if (fileBytes(path) != earlier) outcome << "the file changed";
                } else if (earlierIn == "beside") {
                    copy = folder + "/picks.txt~";
                    expectedListing = before + ",picks.txt~";
                } else {
                    copy = cacheCopyOf(cache + "/numbrel", "picks.txt");
                }
                if (!copy.isEmpty()) {
                    if (fileBytes(copy) != earlier)
                        outcome << "no earlier content in " + copy + ", the cache holds " +
                                       listing(cache + "/numbrel") + ", the folder " +
                                       listing(folder);
                    // Whoever could read the file can read the copy beside it, and no one
                    // else: it has the file's owner, group and permission bits (and, as the
                    // file, no attributes or flags). In the cache it is the saver's alone.
                    const QString copyAttributes = earlierIn == "beside"
                                                       ? fileAttributes
                                                       : QStringLiteral("%1:%2 0600 flags 0 ")
                                                             .arg(saver.uid())
                                                             .arg(saver.gid());
                    if (attributesOf(copy) != copyAttributes)
                        outcome << "the copy is " + attributesOf(copy) + ", the file " +
                                       fileAttributes;
                }
                if (listing(folder) != expectedListing)
                    outcome << "the folder holds " + listing(folder);
                // The next Save says where the earlier content is, and leaves it there.
                const QString next = outcomeOf([&] { save(path, "next\r\n"); });
                const QString found =
                    earlierIn == "file" ? kNoFailure
                    : earlierIn == "beside"
                        ? QStringLiteral("The file was saved; %1 was already beside it, from an "
                                         "earlier save that did not finish or put there by hand, "
                                         "and is left as it was")
                              .arg(copy)
                        : QStringLiteral("The file was saved; its content from before an earlier "
                                         "save that did not finish is in %1, left as it was")
                              .arg(copy);
                if (next != found) outcome << "the next save said " + next;
                if (!copy.isEmpty() && fileBytes(copy) != earlier)
                    outcome << "the next save changed the copy";
                return outcome.join(QLatin1Char('\n'));
            });
        });
        QVERIFY2(seen.isEmpty(), qPrintable(saver.name() + ": " + seen));
    }
}

void TestSaveFailuresLinux::cacheCopyBelongsToItsFile() {
    // Two files of one name in two folders that take no new files, each with a second name: a
    // crash while each is written in place leaves a copy of each one's earlier content in the
    // cache folder, under a name of each one's own, and the next Save of each names its own
    // copy alone.
    const scratch_fs::Kind disk{"tmpfs", "size=4m"};
    REQUIRE_SCRATCH(disk);
    for (const Saver& saver : savers()) {
        const QString seen = scratch_fs::run(disk, [&](const QString& root) {
            const QString cache = root + "/cache";
            const QStringList folders{root + "/a", root + "/b"};
            if (!makeFolder(cache, saver.uid(), saver.gid(), 0700))
                return QStringLiteral("<set-up>");
            for (const QString& folder : folders) {
                const QString path = folder + "/picks.txt";
                if (!makeFolder(folder, saver.uid(), saver.gid(), 0755) ||
                    !writeBytes(path, QFile::encodeName(folder) + "\r\n") ||
                    !own(path, saver.uid(), saver.gid(), 0644) ||
                    !makeHardLink(path, folder + "/other name.txt") ||
                    !(saver.ordinary ? own(folder, saver.uid(), saver.gid(), 0555)
                                     : setInodeFlags(folder, FS_IMMUTABLE_FL)))
                    return QStringLiteral("<set-up>");
            }
            return saver.run([&] {
                qputenv("XDG_CACHE_HOME", encoded(cache));
                const QString copies = cache + "/numbrel";
                QStringList outcome;
                for (const QString& folder : folders) {
                    mode_t mode = 0;
                    const QString crash = crashWhileWriting(folder + "/picks.txt", mode);
                    if (!crash.isEmpty()) return crash;
                }
                const QStringList left = folderEntries(copies);
                if (left.size() != 2) outcome << "the cache holds " + left.join(',');
                for (const QString& folder : folders) {
                    QString copy;
                    for (const QString& name : left)
                        if (fileBytes(copies + '/' + name) == QFile::encodeName(folder) + "\r\n")
                            copy = copies + '/' + name;
                    if (copy.isEmpty()) outcome << "no copy of " + folder;
                    const QString next = outcomeOf([&] { save(folder + "/picks.txt", "new\r\n"); });
                    if (next != QStringLiteral("The file was saved; its content from before an "
                                               "earlier save that did not finish is in %1, left "
                                               "as it was")
                                    .arg(copy))
                        outcome << folder + ": " + next;
                }
                if (folderEntries(copies) != left)
                    outcome << "the cache now holds " + folderEntries(copies).join(',');
                return outcome.join('\n');
            });
        });
        QVERIFY2(seen.isEmpty(), qPrintable(saver.name() + ": " + seen));
    }
}

void TestSaveFailuresLinux::refusedFileIsLeftUnchanged_data() {
    // A file the system does not let be written now, though its permissions would: an inode
    // flag (chattr +i, +a), a read-only bind mount of its folder, or a read lease another
    // program holds (which the Save does not wait to break). The Save says so in the system's
    // words and that the file was left unchanged; nothing is made beside it.
    QTest::addColumn<QString>("setUp");
    QTest::newRow("an immutable file (chattr +i)") << "immutable";
    QTest::newRow("an append-only file (chattr +a)") << "append-only";
    QTest::newRow("a file on a read-only bind mount") << "read-only bind mount";
    QTest::newRow("a file with a read lease held") << "read lease";
}

void TestSaveFailuresLinux::refusedFileIsLeftUnchanged() {
    QFETCH(QString, setUp);
    if (setUp != "read lease" && !ordinary_user::runningAsRoot())
        QSKIP("inode flags and bind mounts are set by root");
    const scratch_fs::Kind disk{"tmpfs", "size=4m"};
    REQUIRE_SCRATCH(disk);
    const QByteArray earlier = earlierContent();
    for (const Saver& saver : savers()) {
        const QString seen = scratch_fs::run(disk, [&](const QString& root) {
            const QString folder = root + "/folder";
            const QString path = folder + "/picks.txt";
            if (!makeFolder(folder, saver.uid(), saver.gid(), 0755) || !writeBytes(path, earlier) ||
                !own(path, saver.uid(), saver.gid(), 0644))
                return QStringLiteral("<set-up>");
            bool ready = true;
            if (setUp == "immutable") ready = setInodeFlags(path, FS_IMMUTABLE_FL);
            if (setUp == "append-only") ready = setInodeFlags(path, FS_APPEND_FL);
            if (setUp == "read-only bind mount")
                ready = ::mount(encoded(folder).constData(), encoded(folder).constData(), nullptr,
                                MS_BIND, nullptr) == 0 &&
                        ::mount(nullptr, encoded(folder).constData(), nullptr,
                                MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
            if (!ready) return QStringLiteral("<set-up: %1>").arg(std::strerror(errno));
            const QString before = listing(folder);
            return saver.run([&] {
                // The lease is the file owner's: another program of the saver's holds it.
                std::optional<HeldLock> lease;
                if (setUp == "read lease" && !lease.emplace(path, HeldLock::ReadLease).held())
                    return QStringLiteral("<no lease>");
                QStringList outcome{outcomeOf([&] { save(path, "new\r\n"); })};
                lease.reset();
                if (fileBytes(path) != earlier) outcome << "the file changed";
                if (listing(folder) != before) outcome << "the folder holds " + listing(folder);
                return outcome.join('\n');
            });
        });
        QVERIFY2(seen == "File access denied; the file was left unchanged",
                 qPrintable(saver.name() + ": " + seen));
    }
}

void TestSaveFailuresLinux::sizeLimitKeepsTheEarlierFile_data() {
    // A file-size limit of 4,096 bytes makes the new content fail part-way, for root as for
    // anyone: a file replaced whole, and one written in place (it has a second name). Or, for
    // a file written in place that is larger than the limit and than a copy in memory may be
    // (a sparse file of 64 MiB and a byte), the limit stops every copy on disk, and the Save
    // says so first.
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<bool>("tooLargeForMemory");
    QTest::addColumn<QString>("report");
    QTest::newRow("replaced whole")
        << false << false << "I/O error 27; the file was left unchanged";
    QTest::newRow("written in place")
        << true << false << "I/O error 27; its earlier content was put back";
    QTest::newRow("written in place, too large to copy into memory")
        << true << true
        << "I/O error 27; no copy of the file could be kept beside it or in the cache folder, "
           "and it is too large to keep a copy of it in memory while it is written again; it was "
           "left unchanged";
}

void TestSaveFailuresLinux::sizeLimitKeepsTheEarlierFile() {
    QFETCH(bool, hardLinked);
    QFETCH(bool, tooLargeForMemory);
    QFETCH(QString, report);
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString path = dir.filePath("picks.txt");
    const QString otherName = dir.filePath("other name.txt");
    QByteArray earlier = numberedFile(150); // under the limit
    QVERIFY(writeBytes(path, earlier));
    if (tooLargeForMemory) {
        QVERIFY(QFile::resize(path, (qint64{64} << 20) + 1));
        earlier = fileBytes(path);
    }
    if (hardLinked) QVERIFY(makeHardLink(path, otherName));
    qputenv("XDG_CACHE_HOME", encoded(cache.path()));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    QString failure;
    {
        const FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        failure = outcomeOf([&] { save(path, numberedFile(1000)); });
    }
    QCOMPARE(failure, report);
    QCOMPARE(fileBytes(path), earlier);
    if (hardLinked) QCOMPARE(fileBytes(otherName), earlier);
    QCOMPARE(folderEntries(dir.path()),
             hardLinked ? QStringList({"other name.txt", "picks.txt"}) : QStringList{"picks.txt"});
}

void TestSaveFailuresLinux::copyThatDoesNotFitBeside_data() {
    // A hard-linked file of `earlierBytes` is saved in place where its copy does not fit beside
    // it, nor in the cache folder on the same disk: a disk of 1 MiB with less room left than
    // the file, or a file-size limit below the file's size. The copy is kept in memory; new
    // content that fits is saved, and new content that does not leaves the file as it was.
    QTest::addColumn<QString>("limit"); // "disk" or "file size"
    QTest::addColumn<int>("earlierBytes");
    QTest::addColumn<int>("newBytes");
    QTest::addColumn<QString>("report");
    QTest::newRow("a disk without room for the copy") << "disk" << 615000 << 410 << kNoFailure;
    QTest::newRow("a file-size limit below the file's size")
        << "file size" << 150000 << 14000 << kNoFailure;
    QTest::newRow("a file-size limit below the file's size and the new content's")
        << "file size" << 150000 << 120000 << "I/O error 27; its earlier content was put back";
}

void TestSaveFailuresLinux::copyThatDoesNotFitBeside() {
    QFETCH(QString, limit);
    QFETCH(int, earlierBytes);
    QFETCH(int, newBytes);
    QFETCH(QString, report);
    const scratch_fs::Kind disk{"tmpfs", "size=1m"};
    REQUIRE_SCRATCH(disk);

    for (const Saver& saver : savers()) {
        const QString seen = scratch_fs::run(disk, [&](const QString& root) {
            const QString folder = root + "/folder";
            const QString cache = root + "/cache";
            const QString path = folder + "/picks.txt";
            const QByteArray earlier =
                numberedFile(earlierBytes / 15).leftJustified(earlierBytes, 'e');
            if (!makeFolder(folder, saver.uid(), saver.gid(), 0755) ||
                !makeFolder(cache, saver.uid(), saver.gid(), 0700) || !writeBytes(path, earlier) ||
                !own(path, saver.uid(), saver.gid(), 0644) ||
                !makeHardLink(path, folder + "/other name.txt"))
                return QStringLiteral("<set-up>");
            // Fill the disk but for 400 kB.
            if (limit == "disk" &&
                !writeBytes(root + "/filler",
                            QByteArray(1024 * 1024 - 4096 - earlierBytes - 400000, 'f')))
                return QStringLiteral("<no filler>");
            return saver.run([&] {
                qputenv("XDG_CACHE_HOME", encoded(cache));
                std::optional<FileSizeLimit> sizeLimit;
                if (limit == "file size" && !sizeLimit.emplace(100000).ok())
                    return QStringLiteral("<no size limit>");
                const QByteArray content(newBytes, 'n');
                QStringList outcome{outcomeOf([&] { save(path, content); })};
                sizeLimit.reset();
                const QByteArray expected = outcome[0] == kNoFailure ? content : earlier;
                if (fileBytes(path) != expected) outcome << "the file holds other content";
                if (listing(folder) != "other name.txt,picks.txt")
                    outcome << "the folder holds " + listing(folder);
                if (!listing(cache + "/numbrel").isEmpty())
                    outcome << "the cache holds " + listing(cache + "/numbrel");
                return outcome.join('\n');
            });
        });
        QVERIFY2(seen == report, qPrintable(saver.name() + ": " + seen));
    }
}

void TestSaveFailuresLinux::linkToADeletedFile() {
    // /proc/self/fd/N of a file that has been deleted: the kernel follows such a link to the
    // file itself, which has no name any more; it is written there, and nothing is made under
    // the name the link shows ("x.txt (deleted)").
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString path = dir.filePath("x.txt");
    QVERIFY(writeBytes(path, earlierContent()));
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    QVERIFY(QFile::remove(path));
    qputenv("XDG_CACHE_HOME", encoded(cache.path()));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    QCOMPARE(outcomeOf([&] {
                 SaveFileSafely(QStringLiteral("/proc/self/fd/%1").arg(fd),
                                [](int out) { return writeNew(out, 64 * 1024); });
             }),
             kNoFailure);
    QCOMPARE(listing(dir.path()), QString());
    QCOMPARE(listing(cache.filePath("numbrel")), QString());
    struct stat info {};
    QCOMPARE(::fstat(fd, &info), 0);
    QCOMPARE(info.st_size, off_t{64 * 1024});
    QCOMPARE(info.st_nlink, nlink_t{0});
}

void TestSaveFailuresLinux::longPaths_data() {
    // Paths just under the system's limit of 4,096 bytes, and past it (22 folders of 200
    // characters): Save needs no longer a path than a name's, and Open follows a path as Save
    // does, so what Save writes there Open reads.
    QTest::addColumn<int>("length");
    QTest::newRow("4,090 bytes") << 4090;
    QTest::newRow("4,444 bytes") << 4444;
}

void TestSaveFailuresLinux::longPaths() {
    QFETCH(int, length);
    QTemporaryDir dir;
    // Made one folder at a time, each from the one before: the whole path is too long for the
    // system's own calls.
    QString path = dir.path();
    int folder = ::open(encoded(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const QString step(200, QLatin1Char('d'));
    while (folder >= 0 && path.size() + 1 + 200 + 1 + 9 <= length) {
        const int next =
            ::mkdirat(folder, encoded(step).constData(), 0700) == 0
                ? ::openat(folder, encoded(step).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                : -1;
        ::close(folder);
        folder = next;
        path += '/' + step;
    }
    QVERIFY(folder >= 0);
    const auto closeIt = qScopeGuard([folder] { ::close(folder); });
    const QString name = QString(length - path.size() - 1 - 4, QLatin1Char('p')) + ".txt";
    path += '/' + name;
    QCOMPARE(path.size(), length);
    const auto opened = [&] {
        FakeMemo memo;
        ResultsGrid grid;
        const QString outcome = outcomeOf([&] { ReadSelectionFile(path, memo, grid); });
        return outcome == kNoFailure ? memo.lines.join('\n') : outcome;
    };

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n"); }), kNoFailure);
    QCOMPARE(opened(), QStringLiteral("new"));
    QCOMPARE(outcomeOf([&] { save(path, "replaced\r\n"); }), kNoFailure);
    QCOMPARE(opened(), QStringLiteral("replaced"));
    struct stat info {};
    QCOMPARE(::fstatat(folder, encoded(name).constData(), &info, 0), 0);
    QCOMPARE(info.st_size, off_t{10});
}

SAVE_TEST_MAIN(TestSaveFailuresLinux)
#include "tst_savefailures_linux.moc"
