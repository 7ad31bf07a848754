// Save's ways out, on every system: whatever stops a Save (its content failing or throwing,
// the program killed at any moment of a 49-number Save, twice in a row, or while the copy of the
// earlier content is being made), the earlier content is where its owner can find it, under a
// name that belongs to that file alone, and the message says what became of it; and the
// refusals of a path read the same for Save and Open.

#include "CombinationRank.h"
#include "FakeMemo.h"
#include "Files.h"
#include "ResultsGrid.h"
#include "SaveFixtures.h"
#include "SelectionFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <new>
#include <optional>

using namespace numbrel;
using namespace save_test;

namespace {

// An error number a content writer gives that means the same on every system ("I/O error 29":
// ESPIPE, ERROR_WRITE_FAULT).
constexpr int kWriteError = 29;

bool setModified(const QString& path, const QDateTime& time) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(time, QFileDevice::FileModificationTime);
}

QString foundBeside(const QString& copy) {
    return QStringLiteral("The file was saved; %1 was already beside it, from an earlier save "
                          "that did not finish or put there by hand, and is left as it was")
        .arg(QDir::toNativeSeparators(copy));
}

QByteArray digestOf(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

} // namespace

class TestSaveFailures : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() {
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }
    void failedWriteKeepsTheEarlierContent_data();
    void failedWriteKeepsTheEarlierContent();
    void killedSaveLeavesTheEarlierOrTheNewContent_data();
    void killedSaveLeavesTheEarlierOrTheNewContent();
    void copiesLeftBehindByCrashes();
    void copyTakesItsNameWhenComplete();
    void copyNamesBelongToOneFile();
    void failureTexts_data();
    void failureTexts();

private:
    std::optional<QTemporaryDir> dir_;
    // The file of a 49-number run as a Save writes it, and how long that took.
    qint64 fullBytes_ = 0;
    QByteArray fullDigest_;
    int fullMilliseconds_ = 0;
};

void TestSaveFailures::initTestCase() {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.txt");
    FullSave full(path);
    QVERIFY(full.started());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(full.finish(), kNoFailure);
    fullMilliseconds_ = static_cast<int>(clock.elapsed());
    qInfo("A whole Save of a 49-number run took %d ms here", fullMilliseconds_);
    fullBytes_ = QFileInfo(path).size();
    fullDigest_ = digestOf(path);
    QVERIFY(fullBytes_ > qint64{ranks::combinationCount(49)} * 13);
}

void TestSaveFailures::failedWriteKeepsTheEarlierContent_data() {
    // The content writer writes 256 kB over the file, or into the new one, then fails or
    // throws. An error number's text says what became of the file; an exception's is its own.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("report");
    const QString error = QStringLiteral("I/O error %1").arg(kWriteError);
    QTest::newRow("a new file, an error") << "new" << false << error;
    QTest::newRow("a new file, an exception") << "new" << true << "Out of memory";
    QTest::newRow("a file replaced by a new one, an error")
        << "replaced" << false << error + "; the file was left unchanged";
    QTest::newRow("a file replaced by a new one, an exception")
        << "replaced" << true << "Out of memory";
    QTest::newRow("a file written in place, an error")
        << "in place" << false << error + "; its earlier content was put back";
    QTest::newRow("a file written in place, an exception") << "in place" << true << "Out of memory";
}

void TestSaveFailures::failedWriteKeepsTheEarlierContent() {
    QFETCH(QString, way);
    QFETCH(bool, throws);
    QFETCH(QString, report);
    const QString path = dir_->filePath("picks.txt");
    const QString otherName = dir_->filePath("other name.txt");
    const QByteArray earlier = earlierContent();
    if (way != "new") QVERIFY(writeBytes(path, earlier));
    if (way == "in place") QVERIFY(makeHardLink(path, otherName));
    const QString before = listing(dir_->path());

    bool threw = false;
    const QString seen = outcomeOf([&] {
        try {
            SaveFileSafely(path, [&](int fd) {
                if (const int error = writeNew(fd, 256 * 1024)) return error;
                if (throws) throw std::bad_alloc();
                return kWriteError;
            });
        } catch (const std::bad_alloc&) {
            threw = true; // it passes through as it is
            throw;
        }
    });
    QCOMPARE(seen, report);
    QCOMPARE(threw, throws);
    QCOMPARE(listing(dir_->path()), before);
    if (way != "new") QCOMPARE(fileBytes(path), earlier);
    if (way == "in place") QCOMPARE(fileBytes(otherName), earlier);
}

void TestSaveFailures::killedSaveLeavesTheEarlierOrTheNewContent_data() {
    // The program is killed during a Save of the file of a 49-number run (its own writer, in a
    // child process), at a part of the time a whole Save takes: a file replaced by a new one, or
    // one with a second name written in place.
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<int>("percent");
    for (const bool hardLinked : {false, true})
        for (const int percent : {20, 60, 95})
            QTest::addRow("%s, killed at %d%%", hardLinked ? "written in place" : "replaced",
                          percent)
                << hardLinked << percent;
}

void TestSaveFailures::killedSaveLeavesTheEarlierOrTheNewContent() {
    QFETCH(bool, hardLinked);
    QFETCH(int, percent);
    const QString path = dir_->filePath("picks.txt");
    const QString copy = path + "~";
    const QByteArray earlier = earlierContent();
    QVERIFY(writeBytes(path, earlier));
    QVERIFY(makePrivate(path));
    if (hardLinked) QVERIFY(makeHardLink(path, dir_->filePath("other name.txt")));
    const QString access = accessOf(path);
    const QString before = listing(dir_->path());

    FullSave full(path);
    QVERIFY(full.started());
    full.killAfter(fullMilliseconds_ * percent / 100);

    // The file holds its earlier content or all of the new one; written in place it may hold
    // a part of the new one, and then its earlier content is whole beside it. Nothing else is
    // left, and the file is as open as it was.
    const bool copyLeft = QFileInfo::exists(copy);
    if (copyLeft) {
        QVERIFY(hardLinked);
        QCOMPARE(fileBytes(copy), earlier);
        QCOMPARE(accessOf(copy), access);
    } else {
        const qint64 size = QFileInfo(path).size();
        const bool whole = size == earlier.size()
                               ? fileBytes(path) == earlier
                               : size == fullBytes_ && digestOf(path) == fullDigest_;
        QVERIFY2(whole, qPrintable(QStringLiteral("the file holds %1 bytes").arg(size)));
    }
    QCOMPARE(listing(dir_->path()), copyLeft ? before + QStringLiteral(",picks.txt~") : before);
    QCOMPARE(accessOf(path), access);
}

void TestSaveFailures::copiesLeftBehindByCrashes() {
    // Two crashes in a row while a file with a second name is written in place: the first copy
    // holds the last whole content, and says so by its time (the file's, from before that
    // save), the second the half-written file, with a later time. The next Save says a copy was
    // there, and leaves both.
    const QString path = dir_->filePath("picks.txt");
    const QByteArray earlier = earlierContent();
    QVERIFY(writeBytes(path, earlier));
    QVERIFY(makeHardLink(path, dir_->filePath("other name.txt")));
    const QDateTime old(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    QVERIFY(setModified(path, old));
    for (int crash = 0; crash < 2; ++crash) {
        HeldSave held(path, 256 * 1024, 128 * 1024);
        QVERIFY(held.holding());
        held.kill();
    }
    const QString second = dir_->filePath("picks.txt.~1~");
    const QByteArray halfWritten = fileBytes(second);
    QCOMPARE(fileBytes(path + "~"), earlier);
    QVERIFY(halfWritten.startsWith(QByteArray(128 * 1024, 'n')));
    QCOMPARE(QFileInfo(path + "~").lastModified().toUTC(), old);
    QVERIFY(QFileInfo(second).lastModified() > old);

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n"); }), foundBeside(path + "~"));
    QCOMPARE(fileBytes(path), QByteArray("new\r\n"));
    QCOMPARE(fileBytes(path + "~"), earlier);
    QCOMPARE(fileBytes(second), halfWritten);
    QCOMPARE(listing(dir_->path()),
             QStringLiteral("other name.txt,picks.txt,picks.txt.~1~,picks.txt~"));
}

void TestSaveFailures::copyTakesItsNameWhenComplete() {
    // A file with a second name is written in place, its earlier content (48 MB) copied beside
    // it first; the program is killed the moment "picks.txt~" is seen. The copy takes its name
    // only once it is complete, with the file's time: whenever the name is there, it holds all
    // of the earlier content, and nothing else is left.
    const QString path = dir_->filePath("picks.txt");
    const QString copy = path + "~";
    const QByteArray earlier = numberedFile(3'000'000);
    QVERIFY(writeBytes(path, earlier));
    const QDateTime old(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    QVERIFY(setModified(path, old));
    QVERIFY(makeHardLink(path, dir_->filePath("other name.txt")));

    HeldSave held(path, 64 * 1024, 32 * 1024, kSaveWaitMilliseconds, {}, false);
    const bool seenWhileCopying = held.watchUntil([&] { return QFileInfo::exists(copy); });
    held.kill();
    qInfo("The copy's name was seen %s",
          seenWhileCopying ? "before the save went on to write" : "only once the save was held");
    QVERIFY(QFileInfo::exists(copy));
    QCOMPARE(QFileInfo(copy).size(), qint64{earlier.size()});
    QCOMPARE(fileBytes(copy), earlier);
    QCOMPARE(QFileInfo(copy).lastModified().toUTC(), old);
    QCOMPARE(listing(dir_->path()), QStringLiteral("other name.txt,picks.txt,picks.txt~"));
}

void TestSaveFailures::copyNamesBelongToOneFile() {
    // Two files with names of 255 characters, the longest a folder takes, that differ only in
    // the last one, each with a second name and so written in place. A crash leaves the first
    // one's copy: the second one's Save does not take it for its own, and the first one's next
    // Save names it.
    const QString stem(254, QLatin1Char('p'));
    const QString first = dir_->filePath(stem + "1");
    const QString second = dir_->filePath(stem + "2");
    const QByteArray earlier = earlierContent();
    for (const QString& path : {first, second}) {
        QVERIFY(writeBytes(path, earlier));
        QVERIFY(makeHardLink(path, dir_->filePath("link to " + path.right(1))));
    }
    const QString before = listing(dir_->path());
    {
        HeldSave held(first, 256 * 1024, 128 * 1024);
        QVERIFY(held.holding());
        held.kill();
    }
    const QStringList left = folderEntries(dir_->path());
    QCOMPARE(left.size(), 5);
    QString copy;
    for (const QString& name : left)
        if (!before.split(',').contains(name)) copy = dir_->filePath(name);
    QCOMPARE(fileBytes(copy), earlier);

    QCOMPARE(outcomeOf([&] { save(second, "second\r\n"); }), kNoFailure);
    QCOMPARE(fileBytes(second), QByteArray("second\r\n"));
    QCOMPARE(folderEntries(dir_->path()), left);
    QCOMPARE(outcomeOf([&] { save(first, "first\r\n"); }), foundBeside(copy));
    QCOMPARE(fileBytes(copy), earlier);
    QCOMPARE(folderEntries(dir_->path()), left);
}

void TestSaveFailures::failureTexts_data() {
    // A name in the test's folder that Save and Open refuse alike, with the same text. A loop
    // of links names no file, as a folder that is not there does.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("report");
    QTest::newRow("a folder that is not there") << "missing/picks.txt"
                                                << "Invalid filename";
    QTest::newRow("a folder") << "."
                              << "File access denied";
    QTest::newRow("a name that ends as a folder's") << "picks.txt/"
                                                    << "Invalid filename";
    QTest::newRow("links that lead round in a loop") << "loop.txt"
                                                     << "Invalid filename";
}

void TestSaveFailures::failureTexts() {
    QFETCH(QString, name);
    QFETCH(QString, report);
    QVERIFY(makeSymbolicLink(dir_->filePath("loop.txt"), "round.txt"));
    QVERIFY(makeSymbolicLink(dir_->filePath("round.txt"), "loop.txt"));
    const QString before = listing(dir_->path());
    bool written = false;
    QCOMPARE(outcomeOf([&] {
                 SaveFileSafely(dir_->filePath(name), [&](int fd) {
                     written = true;
                     return writeNew(fd, 10);
                 });
             }),
             report);
    QVERIFY(!written);
    QCOMPARE(listing(dir_->path()), before);
    FakeMemo memo;
    ResultsGrid grid;
    QCOMPARE(outcomeOf([&] { ReadSelectionFile(dir_->filePath(name), memo, grid); }), report);
    QCOMPARE(memo.lines, QStringList());
}

SAVE_TEST_MAIN(TestSaveFailures)
#include "tst_savefailures.moc"
