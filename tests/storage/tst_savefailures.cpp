// Save's ways out, on every system: whatever stops a Save (its content failing or throwing,
// the program killed at any moment of a 49-number Save, twice in a row), the earlier content is
// where its owner can find it and the message says what became of it.

#include "CombinationRank.h"
#include "Files.h"
#include "SaveFixtures.h"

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
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) &&
                file.setFileTime(old, QFileDevice::FileModificationTime));
    }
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

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n"); }),
             QStringLiteral("The file was saved; %1~ was already beside it, from an earlier save "
                            "that did not finish or put there by hand, and is left as it was")
                 .arg(QDir::toNativeSeparators(path)));
    QCOMPARE(fileBytes(path), QByteArray("new\r\n"));
    QCOMPARE(fileBytes(path + "~"), earlier);
    QCOMPARE(fileBytes(second), halfWritten);
    QCOMPARE(listing(dir_->path()),
             QStringLiteral("other name.txt,picks.txt,picks.txt.~1~,picks.txt~"));
}

void TestSaveFailures::failureTexts_data() {
    QTest::addColumn<QString>("name"); // in the test's folder
    QTest::addColumn<QString>("report");
    QTest::newRow("a folder that is not there") << "missing/picks.txt"
                                                << "Invalid filename";
    QTest::newRow("a folder") << "."
                              << "File access denied";
    QTest::newRow("a name that ends as a folder's") << "picks.txt/"
                                                    << "Invalid filename";
}

void TestSaveFailures::failureTexts() {
    QFETCH(QString, name);
    QFETCH(QString, report);
    bool written = false;
    QCOMPARE(outcomeOf([&] {
                 SaveFileSafely(dir_->filePath(name), [&](int fd) {
                     written = true;
                     return writeNew(fd, 10);
                 });
             }),
             report);
    QVERIFY(!written);
    QCOMPARE(listing(dir_->path()), QString());
}

SAVE_TEST_MAIN(TestSaveFailures)
#include "tst_savefailures.moc"
