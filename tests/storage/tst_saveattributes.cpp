// What a Save keeps of a file, on every system: a new file, a file replaced by a new one and a
// file with a second name written in place each come back whole through Open, and nothing about
// an existing file changes but its content: who may open it, an attribute the system keeps,
// its other names.

#include "FakeMemo.h"
#include "Files.h"
#include "ResultsGrid.h"
#include "SaveFixtures.h"
#include "SelectionFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace numbrel;
using namespace save_test;

class TestSaveAttributes : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }
    void roundTripKeepsTheFile_data();
    void roundTripKeepsTheFile();

private:
    std::optional<QTemporaryDir> dir_;
};

void TestSaveAttributes::roundTripKeepsTheFile_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("a new file") << "new";
    // The earlier file is its owner's alone, and has an attribute the system keeps.
    QTest::newRow("a file replaced by a new one") << "replaced";
    QTest::newRow("a file with a second name, written in place") << "in place";
}

void TestSaveAttributes::roundTripKeepsTheFile() {
    QFETCH(QString, way);
    const QString path = dir_->filePath("picks.txt");
    const QString otherName = dir_->filePath("other name.txt");
    if (way != "new") {
        QVERIFY(writeBytes(path, earlierContent()));
        QVERIFY(makePrivate(path));
        QVERIFY(markFile(path));
    }
    if (way == "in place") QVERIFY(makeHardLink(path, otherName));
    const QString access = accessOf(path);
    const quint64 earlierFile = identityOf(path);

    // 5, 12, 23, 31, 40, 44, 49 and its first three rows, the third emptied.
    const SelectionNumbers numbers{5, 12, 23, 31, 40, 44, 49};
    ResultsGrid grid(4);
    grid.setCombinationRows(1, 3, numbers, 0);
    for (int column = 0; column < 6; ++column)
        grid.setCell(column, 3, QString());
    QCOMPARE(outcomeOf([&] { WriteSelectionFile(path, numbers, grid); }), kNoFailure);
    const QByteArray saved("5,12,23,31,40,44,49,\r\n5,12,23,31,40,44,\r\n5,12,23,31,40,49,\r\n"
                           ",,,,,,\r\n");
    QCOMPARE(fileBytes(path), saved);

    QStringList names{"picks.txt"};
    if (way == "in place") names << "other name.txt";
    names.sort();
    QCOMPARE(listing(dir_->path()), names.join(','));
    if (way == "replaced") QVERIFY(identityOf(path) != earlierFile);
    if (way == "in place") {
        QCOMPARE(identityOf(path), earlierFile);
        QCOMPARE(fileBytes(otherName), saved);
    }
    if (way != "new") {
        QCOMPARE(accessOf(path), access);
        QVERIFY(isMarked(path));
    }

    FakeMemo memo;
    ResultsGrid opened(4);
    QCOMPARE(outcomeOf([&] { ReadSelectionFile(path, memo, opened); }), kNoFailure);
    QCOMPARE(memo.lines, QStringList{"5,12,23,31,40,44,49,"});
    for (int row = 1; row < 4; ++row)
        for (int column = 0; column < 6; ++column)
            QCOMPARE(opened.cell(column, row), grid.cell(column, row));
}

SAVE_TEST_MAIN(TestSaveAttributes)
#include "tst_saveattributes.moc"
