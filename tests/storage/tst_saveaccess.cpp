// Where a Save writes and who may open what it writes, on every system: a link is followed to
// the file it names, which is written while the link stays, and a link that names nothing to the
// file it would name, which is created; and while a file is saved, nothing beside it is more
// open than the file, the copy of its earlier content exactly as open, and a crash at that
// moment leaves nothing beside it but that copy.

#include "Files.h"
#include "SaveFixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace numbrel;
using namespace save_test;

class TestSaveAccess : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dir_.emplace();
        QVERIFY(dir_->isValid());
        QVERIFY(QDir(dir_->path()).mkdir("real"));
    }
    void followsLinks_data();
    void followsLinks();
    void nothingBesideIsMoreOpen_data();
    void nothingBesideIsMoreOpen();

private:
    std::optional<QTemporaryDir> dir_;
};

void TestSaveAccess::followsLinks_data() {
    // In a folder that holds the folder "real", the link "link.txt" names "real/picks.txt",
    // which holds the earlier content where `existing`, and has the second name
    // "real/other name.txt" where `hardLinked`.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<QString>("failure");
    QTest::newRow("a link to a file") << "real/picks.txt" << true << false << kNoFailure;
    QTest::newRow("a link that names nothing") << "real/picks.txt" << false << false << kNoFailure;
    QTest::newRow("a link to a file with a second name")
        << "real/picks.txt" << true << true << kNoFailure;
    QTest::newRow("a link that names nothing in a folder that is not there")
        << "missing/picks.txt" << false << false << "Invalid filename";
}

void TestSaveAccess::followsLinks() {
    QFETCH(QString, target);
    QFETCH(bool, existing);
    QFETCH(bool, hardLinked);
    QFETCH(QString, failure);
    const QString link = dir_->filePath("link.txt");
    const QString file = dir_->filePath(target);
    const QString otherName = dir_->filePath("real/other name.txt");
    if (existing) QVERIFY(writeBytes(file, earlierContent()));
    if (hardLinked) QVERIFY(makeHardLink(file, otherName));
    QVERIFY(makeSymbolicLink(link, target));
    const quint64 earlierFile = identityOf(file);

    QCOMPARE(outcomeOf([&] { save(link, "1,2,\r\n"); }), failure);
    if (failure != kNoFailure) {
        // Nothing was made: the link still names nothing (Wine does not even list it).
        QCOMPARE(identityOf(link), quint64{0});
        QCOMPARE(listing(dir_->filePath("real")), QString());
        return;
    }
    QCOMPARE(listing(dir_->path()), QStringLiteral("link.txt,real"));
    QCOMPARE(fileBytes(file), QByteArray("1,2,\r\n"));
    // The link stays, and leads to the file.
    QVERIFY(identityOf(file) != 0);
    QCOMPARE(identityOf(link), identityOf(file));
    QCOMPARE(listing(dir_->filePath("real")),
             hardLinked ? QStringLiteral("other name.txt,picks.txt") : QStringLiteral("picks.txt"));
    if (hardLinked) {
        QCOMPARE(identityOf(file), earlierFile);
        QCOMPARE(fileBytes(otherName), QByteArray("1,2,\r\n"));
    }
}

void TestSaveAccess::nothingBesideIsMoreOpen_data() {
    // The file is its owner's alone. Its Save is held part-way through its new content: a
    // file replaced by a new one, or one with a second name written in place after a copy of
    // its earlier content was kept beside it as "picks.txt~". Then it is let go, or killed.
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<bool>("killed");
    QTest::newRow("replaced, let go") << false << false;
    QTest::newRow("replaced, killed") << false << true;
    QTest::newRow("written in place, let go") << true << false;
    QTest::newRow("written in place, killed") << true << true;
}

void TestSaveAccess::nothingBesideIsMoreOpen() {
    QFETCH(bool, hardLinked);
    QFETCH(bool, killed);
    const QString path = dir_->filePath("real/picks.txt");
    const QString copy = path + "~";
    const QByteArray earlier = earlierContent();
    QVERIFY(writeBytes(path, earlier));
    QVERIFY(makePrivate(path));
    if (hardLinked) QVERIFY(makeHardLink(path, dir_->filePath("real/other name.txt")));
    const QString access = accessOf(path);
    const QString before = listing(dir_->filePath("real"));
    constexpr qsizetype kNewBytes = 1 << 20;

    HeldSave held(path, kNewBytes, kNewBytes / 2);
    QVERIFY(held.holding());
    // Whatever the folder now holds beside the file, its content or its earlier content, no
    // one may open who may not open the file (a name that no one may open at all, as a file
    // marked to be deleted on Windows, is no more open).
    const QStringList names =
        QDir(dir_->filePath("real")).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QStringList moreOpen;
    for (const QString& name : names) {
        const QString seen = accessOf(dir_->filePath("real/" + name));
        if (seen != access && seen != QLatin1String("<missing>")) moreOpen << name + ": " + seen;
    }
    QVERIFY2(moreOpen.isEmpty(), qPrintable("the file is " + access + "; " + moreOpen.join("; ")));
    if (hardLinked) QCOMPARE(fileBytes(copy), earlier);

    if (!killed) {
        QCOMPARE(held.finish(), kNoFailure);
        QCOMPARE(fileBytes(path), QByteArray(kNewBytes, 'n'));
        QCOMPARE(listing(dir_->filePath("real")), before);
        QCOMPARE(accessOf(path), access);
        return;
    }
    held.kill();
    // The earlier content is whole, in the file or, written in place, in the copy beside it;
    // nothing else is left.
    QCOMPARE(fileBytes(hardLinked ? copy : path), earlier);
    QCOMPARE(listing(dir_->filePath("real")),
             hardLinked ? before + QStringLiteral(",picks.txt~") : before);
    QCOMPARE(accessOf(hardLinked ? copy : path), access);
}

SAVE_TEST_MAIN(TestSaveAccess)
#include "tst_saveaccess.moc"
