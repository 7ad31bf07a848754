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
#include "FileIo.h"
#include "Files.h"
#include "OrdinaryUser.h"
#include "ResourceLimits.h"
#include "SafeFileWriter.h"
#include "SaveFixtures_linux.h"
#include "ScratchFileSystem.h"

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

class TestSaveFailuresLinux : public QObject {
    Q_OBJECT
private slots:
    void everyWayOutKeepsTheEarlierContent_data();
    void everyWayOutKeepsTheEarlierContent();
    void closeFailsAfterTheContentIsComplete_data();
    void closeFailsAfterTheContentIsComplete();
    void crashLeavesTheEarlierContentForItsOwner_data();
    void crashLeavesTheEarlierContentForItsOwner();
    void sizeLimitKeepsTheEarlierFile_data();
    void sizeLimitKeepsTheEarlierFile();
    void copyThatDoesNotFitBeside_data();
    void copyThatDoesNotFitBeside();
    void linkToADeletedFile();
    void savesNearTheLongestPath();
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
                mode_t modeWhileWriting = 0;
                const bool seenWriting = ::read(ready[0], &modeWhileWriting,
                                                sizeof modeWhileWriting) == sizeof modeWhileWriting;
                ::kill(child, SIGKILL);
                int status = 0;
                ::waitpid(child, &status, 0);
                ::close(ready[0]);
                ::close(hold[0]);
                ::close(hold[1]);

                QStringList outcome;
                if (!seenWriting) outcome << "<the save was not seen writing>";
                if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
                    outcome << "<the save was not killed>";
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
                    copy = cache + "/numbrel/picks.txt~";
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
                return outcome.join(QLatin1Char('\n'));
            });
        });
        QVERIFY2(seen.isEmpty(), qPrintable(saver.name() + ": " + seen));
    }
}

void TestSaveFailuresLinux::sizeLimitKeepsTheEarlierFile_data() {
    // A file-size limit of 4,096 bytes makes the new content fail part-way, for root as for
    // anyone: a file replaced whole, and one written in place (it has a second name).
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("replaced whole") << false;
    QTest::newRow("written in place") << true;
}

void TestSaveFailuresLinux::sizeLimitKeepsTheEarlierFile() {
    QFETCH(bool, hardLinked);
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString path = dir.filePath("picks.txt");
    const QString otherName = dir.filePath("other name.txt");
    const QByteArray earlier = numberedFile(150); // under the limit
    QVERIFY(writeBytes(path, earlier));
    if (hardLinked) QVERIFY(makeHardLink(path, otherName));
    qputenv("XDG_CACHE_HOME", encoded(cache.path()));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    QString failure;
    {
        const FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        failure = outcomeOf([&] { save(path, numberedFile(1000)); });
    }
    QCOMPARE(failure, hardLinked ? QStringLiteral("I/O error 27; its earlier content was put back")
                                 : QStringLiteral("I/O error 27; the file was left unchanged"));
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

void TestSaveFailuresLinux::savesNearTheLongestPath() {
    // A path of 4,090 bytes, just under the system's limit: Save must need no longer one.
    QTemporaryDir dir;
    QString folder = dir.path();
    while (folder.size() + 1 + 100 + 1 + 9 <= 4090)
        folder += QLatin1Char('/') + QString(100, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(folder));
    const QString name = QString(4090 - folder.size() - 1 - 4, QLatin1Char('p')) + ".txt";
    const QString path = folder + QLatin1Char('/') + name;
    QCOMPARE(path.size(), 4090);

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n"); }), kNoFailure);
    QCOMPARE(outcomeOf([&] { save(path, "replaced\r\n"); }), kNoFailure);
    QCOMPARE(fileBytes(path), QByteArray("replaced\r\n"));
    QCOMPARE(folderEntries(folder), QStringList{name});
}

SAVE_TEST_MAIN(TestSaveFailuresLinux)
#include "tst_savefailures_linux.moc"
