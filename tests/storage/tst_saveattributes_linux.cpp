// What a Save keeps of a file, as only Linux can show it: a bind-mounted file, a folder that
// only takes new files, set-user-ID bits, capabilities, trusted attributes, inode flags, access
// lists and extended attributes of a replaced file, and a disk out of inodes.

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

// Checks that a Save changes a file's content and nothing else that can be seen of it. The
// table-driven test builds a small file system for each row, brings the file into the state the
// row names, records the folder and the file's attributes, saves as the chosen user and compares.
// Its findings travel back as one string, so a failed set-up, a wrong report and a lost attribute
// all show up in the same comparison. The second test needs no file system of its own and checks
// an access list and a user attribute in a temporary folder.
class TestSaveAttributesLinux : public QObject {
    Q_OBJECT
private slots:
    void replacedFileKeepsWhatItWas_data();
    void replacedFileKeepsWhatItWas();
    void replacedFileKeepsExtendedAttributes();
};

// The test picks its preparation by matching the start and end of the "setUp" text, so the wording
// is part of the logic: "mode 06775, hard-linked" gives both the mode and a second name.
void TestSaveAttributesLinux::replacedFileKeepsWhatItWas_data() {
    // A file "picks.txt" of the saver's (0640 unless set up otherwise) on a file system of the
    // test's own. After the Save the file holds the new content (or, after a failure, the
    // earlier one) and everything else about it is as before: owner, group, permission bits,
    // extended attributes, inode flags, and the folder holds nothing new.
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QByteArray>("fileSystem"); // "tmpfs", "ext4", or tmpfs options
    QTest::addColumn<bool>("ordinaryUser");     // the saver; root otherwise
    QTest::addColumn<QString>("report");

    const QString none = kNoFailure;
    QTest::newRow("a bind-mounted file") << "bind mount" << QByteArray("tmpfs") << false << none;
    QTest::newRow("a folder that only takes new files (chattr +a)")
        << "append-only folder" << QByteArray("ext4") << false << none;
    // Linux clears these bits when an unprivileged process writes to the file or its owner is
    // changed, while root's writes keep them, so an ordinary user is the harder case.
    QTest::newRow("set-user-ID and set-group-ID bits, saved by their owner")
        << "mode 06775" << QByteArray("tmpfs") << true << none;
    QTest::newRow("set-user-ID and set-group-ID bits of a hard-linked file")
        << "mode 06775, hard-linked" << QByteArray("tmpfs") << true << none;
    QTest::newRow("a capability") << "capability" << QByteArray("ext4") << false << none;
    QTest::newRow("a capability of a hard-linked file")
        << "capability, hard-linked" << QByteArray("ext4") << false << none;
    QTest::newRow("a trusted attribute")
        << "trusted attribute" << QByteArray("ext4") << false << none;
    QTest::newRow("inode flags (chattr +d +A)")
        << "inode flags" << QByteArray("ext4") << false << none;
    // Error 28 is ENOSPC, which Linux gives for missing inodes as well as for missing blocks.
    QTest::newRow("a disk out of inodes") << "no inodes" << QByteArray("nr_inodes=16") << false
                                          << "I/O error 28; the file was left unchanged";
    // No inode for a copy beside it or in the cache: the copy is kept in memory.
    QTest::newRow("a disk out of inodes, hard-linked file")
        << "no inodes, hard-linked" << QByteArray("nr_inodes=16") << false << none;
}

void TestSaveAttributesLinux::replacedFileKeepsWhatItWas() {
    QFETCH(QString, setUp);
    QFETCH(QByteArray, fileSystem);
    QFETCH(bool, ordinaryUser);
    QFETCH(QString, report);
    if (!ordinaryUser && !ordinary_user::runningAsRoot())
        QSKIP("bind mounts, inode flags, trusted attributes and capabilities need root");
    // Plain "tmpfs" leaves the kind at its defaults; text that is neither type name is passed on
    // as options, as "nr_inodes=16" is.
    scratch_fs::Kind kind;
    if (fileSystem == "ext4")
        kind.type = "ext4";
    else if (fileSystem != "tmpfs")
        kind.options = fileSystem;
    REQUIRE_SCRATCH(kind);
    const Saver saver{ordinaryUser};
    const QByteArray earlier = earlierContent();

    const QString seen = scratch_fs::run(kind, [&](const QString& root) {
        const QString folder = root + "/folder";
        const QString cache = root + "/cache";
        const QString path = folder + "/picks.txt";
        const QByteArray name = encoded(path);
        // Owner and mode come after the content, since writing could clear the set-user-ID bits
        // again.
        if (!makeFolder(folder, saver.uid(), saver.gid(), 0755) ||
            !makeFolder(cache, saver.uid(), saver.gid(), 0700) || !writeBytes(path, earlier) ||
            !own(path, saver.uid(), saver.gid(), setUp.startsWith("mode 06775") ? 06775 : 0640))
            return QStringLiteral("<set-up>");
        // The link has to exist before the fillers below use up the inodes, because tmpfs counts a
        // new link against nr_inodes too.
        if (setUp.endsWith("hard-linked") && !makeHardLink(path, folder + "/other name.txt"))
            return QStringLiteral("<set-up>");
        bool ready = true;
        if (setUp == "bind mount") {
            const QString source = root + "/source.txt";
            // The source holds the same bytes as the file it covers, so the earlier content is the
            // same through the mount. A rename over a mount point fails with EBUSY, so this file
            // cannot be replaced by a new one.
            ready = writeBytes(source, earlier) &&
                    ::mount(encoded(source).constData(), name.constData(), nullptr, MS_BIND,
                            nullptr) == 0;
        } else if (setUp == "append-only folder") {
            // Set only once the folder's files exist. From then on names can be added but not
            // removed or renamed.
            ready = setInodeFlags(folder, FS_APPEND_FL);
        } else if (setUp.startsWith("capability")) {
            // cap_net_bind_service, permitted and effective (version 2).
            const QByteArray capability =
                QByteArray::fromHex("0100000200040000000000000000000000000000");
            // The kernel drops this attribute when the file is written to, so it survives a write
            // in place only if it is set again.
            ready = ::setxattr(name.constData(), "security.capability", capability.constData(),
                               capability.size(), 0) == 0;
        } else if (setUp == "trusted attribute") {
            ready = ::setxattr(name.constData(), "trusted.numbrel", "kept", 4, 0) == 0;
        } else if (setUp == "inode flags") {
            ready = setInodeFlags(path, FS_NODUMP_FL | FS_NOATIME_FL);
        } else if (setUp.startsWith("no inodes")) {
            // Every inode taken, by files beside it.
            int error = 0;
            // Ends at the first open that fails. The fillers lie outside "folder", so they do not
            // appear in its listing.
            for (int number = 0; error == 0; ++number) {
                const QByteArray filler = encoded(root + "/filler" + QString::number(number));
                const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                error = fd < 0 ? errno : 0;
                if (fd >= 0) ::close(fd);
            }
            // Any other error would mean that the loop stopped before the inodes ran out.
            ready = error == ENOSPC;
        }
        if (!ready)
            return QStringLiteral("<set-up: %1>").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Both records are taken after the whole set-up, so a bind-mounted file is compared with
        // the mounted one and not with the file underneath.
        const QString before = listing(folder);
        const QString attributes = attributesOf(path);

        return saver.run([&] {
            // Puts the cache on the scratch file system, where it shares the shortage of inodes
            // and can be inspected below.
            qputenv("XDG_CACHE_HOME", encoded(cache));
            QStringList outcome{outcomeOf(
                [&] { SaveFileSafely(path, [](int fd) { return writeNew(fd, 64 * 1024); }); })};
            // The Save's own report decides which content is right: 65,536 times "n" after a
            // success, the earlier bytes after "I/O error 28". Later findings are appended to that
            // report, so the result equals the row's text only when there are none.
            const QByteArray expected =
                outcome[0] == kNoFailure ? QByteArray(64 * 1024, 'n') : earlier;
            if (fileBytes(path) != expected) outcome << "the file holds other content";
            if (attributesOf(path) != attributes)
                outcome << "the file is " + attributesOf(path) + ", was " + attributes;
            if (listing(folder) != before) outcome << "the folder now holds " + listing(folder);
            if (!listing(cache + "/numbrel").isEmpty())
                outcome << "the cache holds " + listing(cache + "/numbrel");
            return outcome.join(QLatin1Char('\n'));
        });
    });
    QCOMPARE(seen, report);
}

// The temporary folder's file system must support access lists and user attributes: a refused
// setxattr fails this test, it does not skip it.
void TestSaveAttributesLinux::replacedFileKeepsExtendedAttributes() {
    QTemporaryDir dir;
    const QString path = dir.filePath("picks.txt");
    const QByteArray name = encoded(path);
    QVERIFY(writeBytes(path, "earlier\r\n"));
    QVERIFY(own(path, ::geteuid(), ::getegid(), 0600));
    // An access control list that also lets another user read the file.
    const QByteArray aclBytes = accessList(6, 0, 0, {{kAclUser, 4, ordinary_user::kOtherUid}});
    QCOMPARE(::setxattr(name.constData(), "system.posix_acl_access", aclBytes.constData(),
                        aclBytes.size(), 0),
             0);
    QCOMPARE(::setxattr(name.constData(), "user.origin", "typed by hand", 13, 0), 0);
    const auto attribute = [&](const char* key) {
        QByteArray value(256, '\0');
        const ssize_t size = ::getxattr(name.constData(), key, value.data(), value.size());
        return size < 0 ? QByteArrayLiteral("<none>") : value.left(size);
    };
    // Read after the access list is set, because a list with a named user makes the group bits
    // show its mask, and the mode is then no longer 0600.
    const mode_t mode = statOf(path).st_mode;

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n"); }), kNoFailure);
    QCOMPARE(fileBytes(path), QByteArray("new\r\n"));
    QCOMPARE(attribute("system.posix_acl_access"), aclBytes);
    QCOMPARE(attribute("user.origin"), QByteArray("typed by hand"));
    QCOMPARE(statOf(path).st_mode, mode);
    QCOMPARE(folderEntries(dir.path()), QStringList{"picks.txt"});
}

SAVE_TEST_MAIN(TestSaveAttributesLinux)
#include "tst_saveattributes_linux.moc"
