// One Save of a file at a time, and no Open of it meanwhile, on every system: a Save waits for
// another one of the same file, from another program or from the same one, up to its time limit
// and then gives up, the file whole, and so does an Open, which reads nothing then; an Open that
// waited reads the whole new content once the Save is done; two Saves let go at the same moment
// leave one whole content, many times over; a Save kept out by readers says so; and the lock
// they take keeps Saves apart and lets readers share it.

#include "FakeMemo.h"
#include "FileHandle.h"
#include "FileLocation.h"
#include "FileLock.h"
#include "Files.h"
#include "ResultsGrid.h"
#include "SaveFixtures.h"
#include "SelectionFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>
#include <thread>

using namespace numbrel;
using namespace save_test;

namespace {

// The time limit of the Saves that give up here: a fraction of the real one, which one case
// waits out (the slow one).
constexpr int kShortWait = 300;

const QString kBeingSaved =
    QStringLiteral("The file is being saved by another program; it was left unchanged");
const QString kBeingRead =
    QStringLiteral("The file is being read by another program; it was left unchanged");
const QString kOpenWhileSaved =
    QStringLiteral("The file is being saved by another program; nothing was read from it");

// What an Open put into the memo and the grid, as the lines of a file: its one memo line, then
// its rows up to the first one it left empty.
QByteArray readBack(const FakeMemo& memo, const ResultsGrid& grid) {
    QByteArray lines = memo.lines.join('\n').toLatin1() + "\r\n";
    for (int row = 1; !grid.cell(0, row).isEmpty(); ++row) {
        for (int column = 0; column < ResultsGrid::kColumns; ++column)
            lines += grid.cell(column, row).toLatin1() + ',';
        lines += "\r\n";
    }
    return lines;
}

} // namespace

class TestSaveLocking : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }
    void aSaveWaitsForAnotherThenGivesUp_data();
    void aSaveWaitsForAnotherThenGivesUp();
    void waitsTheRealTimeLimit();
    void anOpenReadsTheSaveOnceItIsDone_data();
    void anOpenReadsTheSaveOnceItIsDone();
    void twoSavesAtOnce_data();
    void twoSavesAtOnce();
    void aSaveKeptOutByReadersSaysSo();
    void savesExcludeEachOtherAndReadersShare();

private:
    // While one save of the file is part-way through its content, another starts, and then an
    // Open: from another process, or from the same one (from inside the first one's content
    // writer). The steps' outcomes, in the order they came.
    QStringList saveDuringAnother(bool sameProcess, bool hardLinked, const SaveOptions& options);

    std::optional<QTemporaryDir> dir_;
};

QStringList TestSaveLocking::saveDuringAnother(bool sameProcess, bool hardLinked,
                                               const SaveOptions& options) {
    const QString path = dir_->filePath("picks.txt");
    const QByteArray earlier = earlierContent();
    constexpr qsizetype kFirstBytes = 256 * 1024;
    if (!writeBytes(path, earlier)) return {"<set-up>"};
    if (hardLinked && !makeHardLink(path, dir_->filePath("other name.txt"))) return {"<set-up>"};

    QStringList outcome;
    QElapsedTimer waited;
    const auto howLong = [&] {
        return waited.elapsed() >= options.waitMilliseconds
                   ? QStringLiteral("waited its time")
                   : QStringLiteral("waited %1 ms").arg(waited.elapsed());
    };
    const auto secondSave = [&] {
        waited.start();
        outcome << outcomeOf([&] { save(path, "second\r\n", options); });
        outcome << howLong();
        // Nor is it read meanwhile: an Open waits as long, and reads nothing.
        FakeMemo memo;
        ResultsGrid grid;
        waited.start();
        outcome << outcomeOf(
            [&] { ReadSelectionFile(path, memo, grid, options.waitMilliseconds); });
        outcome << howLong();
        if (!memo.lines.isEmpty()) outcome << "the Open read " + memo.lines.join('\n').left(40);
    };
    if (sameProcess) {
        outcome << outcomeOf([&] {
            SaveFileSafely(path, [&](int fd) {
                secondSave();
                return writeNew(fd, kFirstBytes);
            });
        });
    } else {
        HeldSave held(path, kFirstBytes, kFirstBytes / 2);
        if (!held.holding()) return {"<the first save was not held>"};
        secondSave();
        if (!hardLinked && fileBytes(path) != earlier)
            outcome << "the file changed while the first save was held";
        outcome << held.finish();
    }
    if (fileBytes(path) != QByteArray(kFirstBytes, 'n')) outcome << "the file is not the first's";
    return outcome;
}

void TestSaveLocking::aSaveWaitsForAnotherThenGivesUp_data() {
    QTest::addColumn<bool>("sameProcess");
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("another process, a file replaced by a new one") << false << false;
    QTest::newRow("another process, a file written in place") << false << true;
    QTest::newRow("the same process") << true << false;
}

void TestSaveLocking::aSaveWaitsForAnotherThenGivesUp() {
    QFETCH(bool, sameProcess);
    QFETCH(bool, hardLinked);
    // The second save's and the Open's outcomes and waits come first; the first save reports
    // last.
    QCOMPARE(saveDuringAnother(sameProcess, hardLinked, {kShortWait}),
             QStringList(
                 {kBeingSaved, "waited its time", kOpenWhileSaved, "waited its time", kNoFailure}));
}

void TestSaveLocking::waitsTheRealTimeLimit() {
    // The one case that waits out the real time limit: the slow run has it.
    if (!qEnvironmentVariableIsSet("NUMBREL_SLOW_CASES"))
        QSKIP("waits out the real 5 s: the run of the slow cases has it");
    QCOMPARE(saveDuringAnother(true, false, {}),
             QStringList(
                 {kBeingSaved, "waited its time", kOpenWhileSaved, "waited its time", kNoFailure}));
}

void TestSaveLocking::anOpenReadsTheSaveOnceItIsDone_data() {
    // An Open starts while a Save of the file is held part-way through its new content (a file
    // replaced by a new one, or one with a second name written in place), and the Save is let
    // go while the Open waits: the Open reads the whole of one content, never a mix. (That is
    // the new one, but for a file replaced on Windows, whose Save lets go of the file just
    // before the new one takes its name: an Open that comes then reads the earlier one.)
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("a file replaced by a new one") << false;
    QTest::newRow("a file written in place") << true;
}

void TestSaveLocking::anOpenReadsTheSaveOnceItIsDone() {
    QFETCH(bool, hardLinked);
    const QString path = dir_->filePath("picks.txt");
    const QByteArray earlier = earlierContent();
    QVERIFY(writeBytes(path, earlier));
    if (hardLinked) QVERIFY(makeHardLink(path, dir_->filePath("other name.txt")));
    constexpr qsizetype kNewBytes = 256 * 1024;
    HeldSave held(path, kNewBytes, kNewBytes / 2);
    QVERIFY(held.holding());

    FakeMemo memo;
    ResultsGrid grid;
    QString opened;
    std::thread open([&] {
        opened = outcomeOf([&] { ReadSelectionFile(path, memo, grid, kSaveWaitMilliseconds); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(kShortWait / 2));
    QCOMPARE(held.finish(), kNoFailure);
    open.join();
    QCOMPARE(opened, kNoFailure);
    // The new content is one line of 'n', with no row lines after it.
    const QByteArray read = readBack(memo, grid);
    const QByteArray whole = QByteArray(kNewBytes, 'n') + "\r\n";
    QVERIFY2(read == whole || read == earlier,
             qPrintable(QStringLiteral("the Open read %1 bytes, %2 'n'")
                            .arg(read.size())
                            .arg(read.count('n'))));
    if (read == earlier) qInfo("The Open read the earlier content");
}

void TestSaveLocking::twoSavesAtOnce_data() {
    // Two processes of their own, let go at the same moment, save 1 MiB each of different
    // content to one file, many times over: a file replaced by a new one, one with a second
    // name written in place, and a name that has no file yet.
    QTest::addColumn<QString>("file");
    QTest::newRow("a file replaced by a new one") << "replaced";
    QTest::newRow("a file written in place") << "in place";
    QTest::newRow("a name with no file yet") << "none";
}

void TestSaveLocking::twoSavesAtOnce() {
    QFETCH(QString, file);
    constexpr int kRounds = 25;
    const QByteArray contents[2] = {QByteArray(1 << 20, 'a'), QByteArray((1 << 20) + 7, 'b')};
    const QByteArray earlier = earlierContent();
    const QString path = dir_->filePath("picks.txt");
    const QString otherName = dir_->filePath("other name.txt");
    RacingSaves savers(path, contents);

    for (int round = 0; round < kRounds; ++round) {
        QFile::remove(path);
        QFile::remove(otherName);
        if (file != "none") QVERIFY(writeBytes(path, earlier));
        if (file == "in place") QVERIFY(makeHardLink(path, otherName));
        QString outcomes[2];
        qint64 endedAt[2] = {0, 0};
        QVERIFY2(savers.race(outcomes, endedAt), "a saver did not report");
        // The file is whole: the content of the save that ended last, of those that
        // succeeded; a save that did not succeed says why, and only that.
        int last = -1;
        for (int k = 0; k < 2; ++k) {
            if (outcomes[k] == kNoFailure) {
                if (last < 0 || endedAt[k] > endedAt[last]) last = k;
            } else {
                QCOMPARE(outcomes[k], kBeingSaved);
            }
        }
        const QByteArray got = fileBytes(path);
        QVERIFY2(got == (last < 0 ? earlier : contents[last]),
                 qPrintable(QStringLiteral("round %1: the file holds %2 bytes, %3 'a', %4 'b'")
                                .arg(round)
                                .arg(got.size())
                                .arg(got.count('a'))
                                .arg(got.count('b'))));
        if (file == "in place") QCOMPARE(fileBytes(otherName), got);
        const QString names = file == "in place" ? "other name.txt,picks.txt" : "picks.txt";
        QCOMPARE(listing(dir_->path()), names);
    }
}

void TestSaveLocking::aSaveKeptOutByReadersSaysSo() {
    // An Open of the file holds it for as long as the Save may wait: the Save says who keeps it
    // out, and leaves the file as it was.
    const QString path = dir_->filePath("picks.txt");
    const QByteArray earlier = earlierContent();
    QVERIFY(writeBytes(path, earlier));
    FileLocation at;
    QCOMPARE(LocateFile(path, at), 0);
    FileHandle reader;
    QCOMPARE(OpenLocatedForReading(at, reader), 0);
    QCOMPARE(TryLockFile(reader.get(), LockMode::Shared), 0);

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n", {kShortWait}); }), kBeingRead);
    QCOMPARE(fileBytes(path), earlier);
    QCOMPARE(listing(dir_->path()), QStringLiteral("picks.txt"));
    reader.reset();
    QCOMPARE(outcomeOf([&] { save(path, "new\r\n", {kShortWait}); }), kNoFailure);
}

void TestSaveLocking::savesExcludeEachOtherAndReadersShare() {
    // Through descriptors of their own in one process, as two programs would.
    const QString path = dir_->filePath("locked.txt");
    QVERIFY(writeBytes(path, "1,2,\r\n"));
    FileLocation at;
    QCOMPARE(LocateFile(path, at), 0);
    FileHandle saver;
    FileHandle otherSaver;
    FileHandle reader;
    FileHandle otherReader;
    QCOMPARE(OpenLocatedForWriting(at, saver), 0);
    QCOMPARE(OpenLocatedForWriting(at, otherSaver), 0);
    QCOMPARE(OpenLocatedForReading(at, reader), 0);
    QCOMPARE(OpenLocatedForReading(at, otherReader), 0);

    QCOMPARE(TryLockFile(reader.get(), LockMode::Shared), 0);
    QCOMPARE(TryLockFile(otherReader.get(), LockMode::Shared), 0);
    QCOMPARE(TryLockFile(saver.get(), LockMode::Exclusive), kLockHeld);
    QCOMPARE(LockFile(saver.get(), LockMode::Exclusive, 50), kLockHeldByReaders);
    reader.reset();
    otherReader.reset();
    QCOMPARE(TryLockFile(saver.get(), LockMode::Exclusive), 0);
    QCOMPARE(LockFile(otherSaver.get(), LockMode::Exclusive, 50), kLockHeld);
    QCOMPARE(OpenLocatedForReading(at, reader), 0);
    QCOMPARE(TryLockFile(reader.get(), LockMode::Shared), kLockHeld);
    saver.reset();
    QCOMPARE(LockFile(otherSaver.get(), LockMode::Exclusive, 50), 0);
}

SAVE_TEST_MAIN(TestSaveLocking)
#include "tst_savelocking.moc"
