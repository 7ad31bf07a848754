// One Save of a file at a time as only Linux can show it: the record locks other programs take
// over a file's content (POSIX locks of the whole file, of the process or of an open file
// description), by another user too, stop neither a Save nor an Open of it; a BSD lock that a
// reader shares keeps a Save out as an Open of the program's own does, and the Save says so.

#include "FakeMemo.h"
#include "Files.h"
#include "OrdinaryUser.h"
#include "ResultsGrid.h"
#include "SaveFixtures_linux.h"
#include "SelectionFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <unistd.h>

using namespace numbrel;
using namespace save_test;

namespace {

constexpr int kShortWait = 300;

} // namespace

class TestSaveLockingLinux : public QObject {
    Q_OBJECT
private slots:
    void othersLocksOnTheContent_data();
    void othersLocksOnTheContent();
};

void TestSaveLockingLinux::othersLocksOnTheContent_data() {
    // Another program (run by another user where the suite runs as root) holds a lock over the
    // whole of the saver's file, which it may read (0644): a POSIX record lock of its process
    // or of its open file description, or a shared BSD lock. The file is replaced by a new one,
    // or, with a second name, written in place.
    QTest::addColumn<HeldLock::Kind>("kind");
    QTest::addColumn<bool>("hardLinked");
    QTest::addColumn<QString>("report");
    const QString beingRead =
        QStringLiteral("The file is being read by another program; it was left unchanged");
    for (const bool hardLinked : {false, true}) {
        const char* way = hardLinked ? "written in place" : "replaced";
        QTest::addRow("a POSIX read lock of the whole file, %s", way)
            << HeldLock::PosixRead << hardLinked << kNoFailure;
        QTest::addRow("a read lock of an open file description, %s", way)
            << HeldLock::DescriptionRead << hardLinked << kNoFailure;
        QTest::addRow("a shared BSD lock, %s", way)
            << HeldLock::BsdShared << hardLinked << beingRead;
    }
}

void TestSaveLockingLinux::othersLocksOnTheContent() {
    QFETCH(HeldLock::Kind, kind);
    QFETCH(bool, hardLinked);
    QFETCH(QString, report);
    const bool root = ordinary_user::runningAsRoot();
    const Identity saver{ordinary_user::uid(), root ? ordinary_user::kGid : ::getegid(), {}};
    const std::optional<Identity> other =
        root ? std::optional<Identity>(Identity{kOther, kOther, {}}) : std::nullopt;
    QTemporaryDir dir;
    QVERIFY(own(dir.path(), saver.uid, saver.gid, 0755));
    const QString path = dir.filePath("picks.txt");
    const QByteArray earlier = earlierContent();
    QVERIFY(writeBytes(path, earlier));
    QVERIFY(own(path, saver.uid, saver.gid, 0644));
    if (hardLinked) QVERIFY(makeHardLink(path, dir.filePath("other name.txt")));
    const HeldLock lock(path, kind, other);
    QVERIFY(lock.held());

    const QByteArray content = numberedFile(10);
    const QString seen = ordinary_user::run([&] {
        QStringList outcome{outcomeOf([&] { save(path, content, {kShortWait}); })};
        const QByteArray expected = outcome[0] == kNoFailure ? content : earlier;
        if (fileBytes(path) != expected) outcome << "the file holds other content";
        // Nor does the lock stop an Open, which reads what the Save left.
        FakeMemo memo;
        ResultsGrid grid;
        outcome << outcomeOf([&] { ReadSelectionFile(path, memo, grid, kShortWait); });
        if (memo.lines != QStringList{"1,2,3,"})
            outcome << "the Open read " + memo.lines.join('\n');
        return outcome.join('\n');
    });
    QCOMPARE(seen, report + '\n' + kNoFailure);
    QCOMPARE(listing(dir.path()),
             hardLinked ? QStringLiteral("other name.txt,picks.txt") : QStringLiteral("picks.txt"));
}

SAVE_TEST_MAIN(TestSaveLockingLinux)
#include "tst_savelocking_linux.moc"
