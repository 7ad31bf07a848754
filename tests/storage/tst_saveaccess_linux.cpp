// Where a Save writes and who may open what it writes, as only Linux can show it: shared sticky
// folders and their links, other users' files and groups, who of several users may read the
// copy of a file's earlier content (access lists, a folder's default list), names planted where
// the copy would go, and links on the way (chains, absolute ones), with the umask.
//
// Cases that need other users run as root; they are skipped, with the reason, when the suite
// runs as an ordinary user.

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

class TestSaveAccessLinux : public QObject {
    Q_OBJECT
private slots:
    void sharedStickyFolders_data();
    void sharedStickyFolders();
    void othersFiles_data();
    void othersFiles();
    void copyIsAsOpenAsItsFile_data();
    void copyIsAsOpenAsItsFile();
    void plantedCopyNamesDoNotBlockASave();
    void followsLinks_data();
    void followsLinks();
};

void TestSaveAccessLinux::sharedStickyFolders_data() {
    // The folder "shared" is sticky and everyone may write it (1777), and belongs to a user
    // who is neither the saver nor root ("folder owner"); "other" is another such user. The
    // saver's own folder "private" (0700) holds "secret.txt". `plant` is what is put in
    // "shared" before the Save: "link:<owner>:<target>" or "file:<owner>" (mode 0666).
    // `writes` is the file the new content must land in, or "" where nothing may change.
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("saveAt");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("writes");
    QTest::addColumn<QString>("report");

    const QString denied = QStringLiteral("File access denied");
    // A file that is there, refused, says that it was left as it was.
    const QString unchanged = denied + QStringLiteral("; the file was left unchanged");
    QTest::newRow("another user's link to the saver's private file")
        << "link:other:../private/secret.txt"
        << "shared/sel.txt" << 01777 << "" << denied;
    QTest::newRow("another user's link to a name that does not exist yet")
        << "link:other:../private/new.txt"
        << "shared/sel.txt" << 01777 << "" << denied;
    QTest::newRow("another user's link to a folder, on the way")
        << "link:other:../private"
        << "shared/sel.txt/secret.txt" << 01777 << "" << denied;
    QTest::newRow("another user's world-writable file")
        << "file:other"
        << "shared/sel.txt" << 01777 << "" << unchanged;
    QTest::newRow("the saver's own link")
        << "link:saver:../private/secret.txt"
        << "shared/sel.txt" << 01777 << "private/secret.txt" << kNoFailure;
    QTest::newRow("the folder owner's link")
        << "link:folder owner:../private/secret.txt"
        << "shared/sel.txt" << 01777 << "private/secret.txt" << kNoFailure;
    QTest::newRow("the folder owner's file")
        << "file:folder owner"
        << "shared/sel.txt" << 01777 << "shared/sel.txt" << kNoFailure;
    QTest::newRow("the saver's own file")
        << "file:saver"
        << "shared/sel.txt" << 01777 << "shared/sel.txt" << kNoFailure;
    // Where the folder is not both sticky and writable to all, links are anyone's to follow.
    QTest::newRow("another user's link in a folder everyone may write, not sticky")
        << "link:other:../private/secret.txt"
        << "shared/sel.txt" << 0777 << "private/secret.txt" << kNoFailure;
}

void TestSaveAccessLinux::sharedStickyFolders() {
    QFETCH(QString, plant);
    QFETCH(QString, saveAt);
    QFETCH(int, folderMode);
    QFETCH(QString, writes);
    QFETCH(QString, report);
    if (!ordinary_user::runningAsRoot()) QSKIP("only root can plant another user's link or file");
    const QByteArray secret("the saver's own\r\n");
    const QByteArray planted("planted\r\n");

    for (const Saver& saver : savers()) {
        QTemporaryDir dir;
        QVERIFY(own(dir.path(), 0, 0, 0755));
        const QString shared = dir.filePath("shared");
        const QString secretPath = dir.filePath("private/secret.txt");
        QVERIFY(makeFolder(shared, kFolderOwner, kFolderOwner, static_cast<mode_t>(folderMode)));
        QVERIFY(makeFolder(dir.filePath("private"), saver.uid(), saver.gid(), 0700));
        QVERIFY(writeBytes(secretPath, secret));
        QVERIFY(own(secretPath, saver.uid(), saver.gid(), 0600));
        const QStringList parts = plant.split(QLatin1Char(':'));
        const uid_t owner = parts[1] == "saver"          ? saver.uid()
                            : parts[1] == "folder owner" ? kFolderOwner
                                                         : kOther;
        const QString sel = shared + "/sel.txt";
        if (parts[0] == "link")
            QCOMPARE(::symlink(encoded(parts[2]).constData(), encoded(sel).constData()), 0);
        else
            QVERIFY(writeBytes(sel, planted));
        if (parts[0] == "link")
            QCOMPARE(::lchown(encoded(sel).constData(), owner, owner), 0);
        else
            QVERIFY(own(sel, owner, owner, 0666));
        const QString selAttributes = attributesOf(sel);
        const QString privateBefore = listing(dir.filePath("private"));

        const QString seen = saver.run([&] {
            return outcomeOf([&] {
                SaveFileSafely(dir.filePath(saveAt),
                               [](int fd) { return writeNew(fd, 64 * 1024); });
            });
        });
        QVERIFY2(seen == report, qPrintable(saver.name() + ": " + seen));
        const QByteArray fresh = QByteArray(64 * 1024, 'n');
        QCOMPARE(fileBytes(secretPath), writes == "private/secret.txt" ? fresh : secret);
        if (parts[0] == "file")
            QCOMPARE(fileBytes(sel), writes == "shared/sel.txt" ? fresh : planted);
        // The planted name is still what it was, with its owner; nothing was added anywhere.
        QCOMPARE(attributesOf(sel).section(' ', 0, 0), selAttributes.section(' ', 0, 0));
        QCOMPARE(listing(shared), QStringLiteral("sel.txt"));
        QCOMPARE(listing(dir.filePath("private")), privateBefore);
    }
}

void TestSaveAccessLinux::othersFiles_data() {
    // The Save runs as an ordinary user (the saver). Owners are "user:group": "saver" (its
    // uid or gid), "other" (a user the saver is not), "root", and the group "shared" (64999),
    // of which the saver is a member. A file owner of "none" means no file. Where
    // `cacheFolder` is false the saver has no cache folder it may write.
    QTest::addColumn<QString>("folderOwner");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("fileOwner");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("tooLargeForMemory"); // a sparse file of 64 MiB + 1
    QTest::addColumn<bool>("cacheFolder");
    QTest::addColumn<bool>("sizeLimit"); // writes past 4,096 bytes fail
    QTest::addColumn<QString>("failure");

    const QString none = kNoFailure;
    const QString unchanged = QStringLiteral("File access denied; the file was left unchanged");
    QTest::newRow("another user's file in a shared group folder")
        << "root:shared" << 02775 << "other:shared" << 0664 << false << true << false << none;
    QTest::newRow("the saver's own file in a shared group folder")
        << "root:shared" << 02775 << "saver:shared" << 0664 << false << true << false << none;
    QTest::newRow("the saver's file with a group the saver is not in")
        << "saver:saver" << 0755 << "saver:other" << 0664 << false << true << false << none;
    // The rule of shared sticky folders: another user's file there is not written.
    QTest::newRow("another user's world-writable file in a sticky folder")
        << "root:root" << 01777 << "other:other" << 0666 << false << true << false << unchanged;
    QTest::newRow("another user's writable file in the saver's folder")
        << "saver:saver" << 0755 << "other:other" << 0666 << false << true << false << none;
    QTest::newRow("the saver's file in a folder that takes no new files")
        << "saver:saver" << 0555 << "saver:saver" << 0644 << false << true << false << none;
    QTest::newRow("the saver's file in a folder that takes no new files, and no cache folder")
        << "saver:saver" << 0555 << "saver:saver" << 0644 << false << false << false << none;
    QTest::newRow("a write-protected file")
        << "saver:saver" << 0755 << "saver:saver" << 0444 << false << true << false << unchanged;
    QTest::newRow("a new file in a folder that takes no new files")
        << "saver:saver" << 0555 << "none" << 0 << false << true << false << "File access denied";
    QTest::newRow("another user's file the saver cannot read, in a folder it cannot add to")
        << "root:root" << 0755 << "other:other" << 0662 << false << true << false
        << "The file cannot be read, so no copy of it could be kept while it is written again; "
           "it was left unchanged";
    QTest::newRow("a file over 64 MiB in a folder that takes no new files")
        << "saver:saver" << 0555 << "saver:saver" << 0644 << true << true << false << none;
    QTest::newRow("a file too large to copy to memory, in a folder that takes no new files")
        << "saver:saver" << 0555 << "saver:saver" << 0644 << true << false << false
        << "No copy of the file could be kept beside it or in the cache folder, and it is too "
           "large to keep a copy of it in memory while it is written again; it was left "
           "unchanged";
    QTest::newRow("another user's file in a shared group folder, the write failing")
        << "root:shared" << 02775 << "other:shared" << 0664 << false << true << true
        << "I/O error 27; its earlier content was put back";
    QTest::newRow("the saver's file in a folder that takes no new files, the write failing")
        << "saver:saver" << 0555 << "saver:saver" << 0644 << false << true << true
        << "I/O error 27; its earlier content was put back";
}

void TestSaveAccessLinux::othersFiles() {
    QFETCH(QString, folderOwner);
    QFETCH(int, folderMode);
    QFETCH(QString, fileOwner);
    QFETCH(int, fileMode);
    QFETCH(bool, tooLargeForMemory);
    QFETCH(bool, cacheFolder);
    QFETCH(bool, sizeLimit);
    QFETCH(QString, failure);

    const bool root = ordinary_user::runningAsRoot();
    if (!root && (folderOwner + fileOwner).contains(QRegularExpression("other|root|shared")))
        QSKIP("only root can give a file to another user or group");
    const auto id = [&](const QString& name, bool group) -> unsigned {
        if (name == "saver")
            return group ? (root ? ordinary_user::kGid : ::getegid()) : ordinary_user::uid();
        if (name == "other") return ordinary_user::kOtherUid;
        if (name == "shared") return kShared;
        return 0;
    };
    const auto ownAs = [&](const QString& path, const QString& owner, int mode) {
        const QStringList parts = owner.split(':');
        return own(path, id(parts[0], false), id(parts[1], true), static_cast<mode_t>(mode));
    };

    QTemporaryDir dir;
    QVERIFY(own(dir.path(), ::geteuid(), ::getegid(), 0705));
    const QString folder = dir.filePath("folder");
    const QString path = folder + "/picks.txt";
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    const QByteArray earlier = numberedFile(100);
    if (fileOwner != "none") {
        QVERIFY(writeBytes(path, earlier));
        if (tooLargeForMemory) QVERIFY(QFile::resize(path, (qint64{64} << 20) + 1));
        QVERIFY(ownAs(path, fileOwner, fileMode));
    }
    QVERIFY(ownAs(folder, folderOwner, folderMode));
    const QString cache = dir.filePath("cache");
    QVERIFY(QDir(dir.path()).mkdir("cache") && ownAs(cache, "saver:saver", 0700));
    const struct stat before = statOf(path);
    const auto reopen = qScopeGuard([&] { ::chmod(encoded(folder).constData(), 0755); });

    const QString seen = ordinary_user::run(
        [&] {
            qputenv("XDG_CACHE_HOME",
                    cacheFolder ? encoded(cache) : QByteArrayLiteral("/proc/numbrel-no-cache"));
            const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
            std::optional<FileSizeLimit> limit;
            if (sizeLimit && !limit.emplace(4096).ok())
                return QStringLiteral("<no file size limit>");
            return outcomeOf([&] { save(path, numberedFile(1000)); });
        },
        {kShared});
    QCOMPARE(seen, failure);

    if (fileOwner == "none") {
        QCOMPARE(folderEntries(folder), QStringList());
        return;
    }
    if (failure == kNoFailure)
        QCOMPARE(fileBytes(path), numberedFile(1000));
    else if (tooLargeForMemory)
        QCOMPARE(statOf(path).st_size, before.st_size);
    else
        QCOMPARE(fileBytes(path), earlier);
    // Nothing but the content changes: owner, group and permissions stay.
    const struct stat after = statOf(path);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(folderEntries(folder), QStringList{"picks.txt"});
    QCOMPARE(folderEntries(cache + "/numbrel"), QStringList());
}

void TestSaveAccessLinux::copyIsAsOpenAsItsFile_data() {
    // A file written in place (it has a second name) whose save is held while its copy is
    // there: who may read the copy is who may read the file ("beside"), or the copy is in the
    // saver's cache folder for the saver alone ("cache"). Users: the saver (65534), "other"
    // (64998), "member" (64996, in the saver's group 65534 and in the group "shared", 64999),
    // "third" (64995, in no group of theirs).
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<bool>("rootSaves");
    QTest::addColumn<QString>("copyIn");

    QTest::newRow("an access list on the file: other may read, the group may not")
        << "file acl" << false << "beside";
    QTest::newRow("a default access list on the folder: other may read new files")
        << "folder default acl" << false << "beside";
    QTest::newRow("another user's group-writable file") << "others group file" << false << "cache";
    QTest::newRow("root saves a user's file, with an access list")
        << "file acl" << true << "beside";
}

void TestSaveAccessLinux::copyIsAsOpenAsItsFile() {
    QFETCH(QString, setUp);
    QFETCH(bool, rootSaves);
    QFETCH(QString, copyIn);
    if (!ordinary_user::runningAsRoot()) QSKIP("only root can try the file as other users");
    const auto setfacl = [](const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("setfacl"), arguments) == 0;
    };
    const gid_t group = ordinary_user::kGid;
    const Identity saverId{ordinary_user::kUid, group, {kShared}};
    const QList<std::pair<QString, Identity>> readers{{"the saver", saverId},
                                                      {"other", {kOther, kOther, {}}},
                                                      {"member", {64996, 64996, {group, kShared}}},
                                                      {"third", {64995, 64995, {}}}};

    QTemporaryDir dir;
    QVERIFY(own(dir.path(), 0, 0, 0755));
    const QString folder = dir.filePath("folder");
    const QString cache = dir.filePath("cache");
    const QString path = folder + "/picks.txt";
    QVERIFY(QDir().mkdir(folder) && QDir().mkdir(cache));
    QVERIFY(own(cache, rootSaves ? 0 : saverId.uid, rootSaves ? 0 : group, 0700));
    QVERIFY(writeBytes(path, earlierContent()));
    if (setUp == "others group file") {
        QVERIFY(own(folder, 0, kShared, 02775));
        QVERIFY(own(path, kOther, kShared, 0660));
    } else {
        QVERIFY(own(folder, saverId.uid, group, 0755));
        QVERIFY(own(path, saverId.uid, group, 0640));
    }
    if (setUp == "file acl") QVERIFY(setfacl({"-m", "u:64998:r,g::-,m::r", path}));
    if (setUp == "folder default acl") QVERIFY(setfacl({"-d", "-m", "u:64998:r,m::r", folder}));
    QVERIFY(makeHardLink(path, folder + "/other name.txt"));
    qputenv("XDG_CACHE_HOME", encoded(cache));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    const Identity rootId{0, 0, {}};
    HeldSave held(path, 64 * 1024, 32 * 1024, kSaveWaitMilliseconds,
                  runningAs(rootSaves ? rootId : saverId));
    QVERIFY(held.holding());
    // In the cache folder, under the file's name with the mark of its folder.
    const QStringList cached = folderEntries(cache + "/numbrel");
    const QString copy = copyIn == "beside"   ? path + "~"
                         : cached.size() == 1 ? cache + "/numbrel/" + cached[0]
                                              : QString();
    QVERIFY2(copy.isEmpty() || copyIn == "beside" ||
                 QRegularExpression("^picks\\.txt\\.[0-9a-f]{8}~$").match(cached[0]).hasMatch(),
             qPrintable(cached.join(',')));
    QVERIFY2(QFileInfo::exists(copy), qPrintable(folderEntries(folder).join(',')));
    QStringList mismatches;
    for (const auto& [name, who] : readers) {
        const bool file = canRead(path, who);
        const bool wanted = copyIn == "beside" ? file : name == "the saver";
        if (canRead(copy, who) != wanted)
            mismatches << QStringLiteral("%1 %2 read the copy, and %3 read the file")
                              .arg(name, wanted ? "cannot" : "can", file ? "can" : "cannot");
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join('\n')));
    QCOMPARE(held.finish(), kNoFailure);
    QCOMPARE(folderEntries(folder), QStringList({"other name.txt", "picks.txt"}));
}

void TestSaveAccessLinux::plantedCopyNamesDoNotBlockASave() {
    // Another user fills every backup name of root's hard-linked file in a shared sticky
    // folder with links: the copy goes to the cache folder, the Save succeeds, the links stay.
    if (!ordinary_user::runningAsRoot()) QSKIP("only root can plant another user's links");
    QTemporaryDir dir;
    QTemporaryDir cache;
    QVERIFY(own(dir.path(), 0, 0, 01777));
    const QString path = dir.filePath("sel.txt");
    QVERIFY(writeBytes(path, earlierContent()));
    QVERIFY(makeHardLink(path, dir.filePath("second.txt")));
    const QByteArray target = encoded(dir.filePath("second.txt"));
    QStringList names{"second.txt", "sel.txt", "sel.txt~"};
    QVERIFY(::symlink(target.constData(), encoded(path + "~").constData()) == 0);
    QVERIFY(::lchown(encoded(path + "~").constData(), kOther, kOther) == 0);
    for (int number = 1; number < 100; ++number) {
        const QString name = QStringLiteral("sel.txt.~%1~").arg(number);
        QVERIFY(::symlink(target.constData(), encoded(dir.filePath(name)).constData()) == 0);
        QVERIFY(::lchown(encoded(dir.filePath(name)).constData(), kOther, kOther) == 0);
        names << name;
    }
    names.sort();
    qputenv("XDG_CACHE_HOME", encoded(cache.path()));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n"); }),
             QStringLiteral("The file was saved; %1~ was already beside it, from an earlier save "
                            "that did not finish or put there by hand, and is left as it was")
                 .arg(path));
    QCOMPARE(fileBytes(path), QByteArray("new\r\n"));
    QCOMPARE(folderEntries(dir.path()), names);
    QVERIFY(QFileInfo(path + "~").isSymLink());
    QCOMPARE(folderEntries(cache.filePath("numbrel")), QStringList());
}

void TestSaveAccessLinux::followsLinks_data() {
    // In a temporary folder with the empty folders "a" and "b" ("%1" stands for its path).
    // Each link is "name->target". `file` is where the content must land; `existing` says
    // whether it is there before the Save.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("saveAt");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("failure");

    // (A link to a file, one that names nothing and one into a missing folder are rows of
    // tst_saveaccess, on every system.)
    const QString none = kNoFailure;
    QTest::newRow("dangling link into another folder")
        << QStringList{"link.txt->a/../b/picks.txt"} << "link.txt"
        << "b/picks.txt" << false << none;
    QTest::newRow("link in a folder, relative to it")
        << QStringList{"a/link.txt->../b/picks.txt"} << "a/link.txt"
        << "b/picks.txt" << false << none;
    QTest::newRow("absolute dangling link") << QStringList{"link.txt->%1/b/picks.txt"} << "link.txt"
                                            << "b/picks.txt" << false << none;
    QTest::newRow("chain of links, the last dangling")
        << QStringList{"one.txt->a/two.txt", "a/two.txt->../b/picks.txt"} << "one.txt"
        << "b/picks.txt" << false << none;
    QTest::newRow("chain of links to a file")
        << QStringList{"one.txt->a/two.txt", "a/two.txt->../b/picks.txt"} << "one.txt"
        << "b/picks.txt" << true << none;
}

void TestSaveAccessLinux::followsLinks() {
    QFETCH(QStringList, links);
    QFETCH(QString, saveAt);
    QFETCH(QString, file);
    QFETCH(bool, existing);
    QFETCH(QString, failure);

    const Umask mask(027);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("a") && QDir(dir.path()).mkdir("b"));
    QStringList expectedEntries{"a", "b"};
    for (const QString& link : links) {
        const QStringList parts = link.split("->");
        QCOMPARE(::symlink(encoded(QString(parts[1]).replace("%1", dir.path())).constData(),
                           encoded(dir.filePath(parts[0])).constData()),
                 0);
        expectedEntries << parts[0];
    }
    if (existing) {
        QVERIFY(writeBytes(dir.filePath(file), "earlier\r\n"));
        QVERIFY(own(dir.filePath(file), ::geteuid(), ::getegid(), 0604));
    }
    if (!file.isEmpty()) expectedEntries << file;

    QCOMPARE(outcomeOf([&] { save(dir.filePath(saveAt), "1,2,\r\n"); }), failure);

    for (const QString& link : links)
        QVERIFY2(QFileInfo(dir.filePath(link.split("->")[0])).isSymLink(), qPrintable(link));
    if (!file.isEmpty()) {
        QCOMPARE(fileBytes(dir.filePath(file)), QByteArray("1,2,\r\n"));
        // A new file gets 0666 less the umask; an existing one keeps its permissions.
        QCOMPARE(statOf(dir.filePath(file)).st_mode & 07777, existing ? 0604u : 0640u);
    }
    QStringList entries;
    QDirIterator it(dir.path(),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(dir.path()).relativeFilePath(it.next());
    entries.sort();
    expectedEntries.sort();
    QCOMPARE(entries, expectedEntries);
}

SAVE_TEST_MAIN(TestSaveAccessLinux)
#include "tst_saveaccess_linux.moc"
