#include "NumbrelError.h"
#include "ResultsGrid.h"

#include <QTest>

using namespace numbrel;

class TestResultsGrid : public QObject {
    Q_OBJECT
private slots:
    void startsWithSixEmptyRows();
    void rowCountRules();
    void hiddenRowsKeepText();
    void cellTexts_data();
    void cellTexts();
    void rowText();
    void clearRows();
    void capacity();
    void holdsAFortyNineNumberRun();
};

void TestResultsGrid::startsWithSixEmptyRows() {
    ResultsGrid grid;
    QCOMPARE(grid.rowCount(), 6);
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 6; ++col)
            QCOMPARE(grid.cell(col, row), QString());
    QCOMPARE(grid.cell(-1, 0), QString());
    QCOMPARE(grid.cell(6, 0), QString());
    QCOMPARE(grid.cell(0, ResultsGrid::kCapacity + 5), QString());
}

void TestResultsGrid::rowCountRules() {
    ResultsGrid grid;
    for (int count : {0, -5}) {
        grid.setRowCount(count);
        QCOMPARE(grid.rowCount(), 1);
    }
    grid.setRowCount(ResultsGrid::kCapacity);
    QCOMPARE(grid.rowCount(), ResultsGrid::kCapacity);
    QVERIFY_THROWS_EXCEPTION(NumbrelError, grid.setRowCount(ResultsGrid::kCapacity + 1));
    QCOMPARE(grid.rowCount(), ResultsGrid::kCapacity);
}

void TestResultsGrid::hiddenRowsKeepText() {
    ResultsGrid grid;
    grid.setCell(2, 4, "42");
    grid.setCell(5, 3'000'000, "hidden"); // far beyond the count, in another chunk
    grid.setRowCount(1);
    QCOMPARE(grid.cell(2, 4), QStringLiteral("42"));
    QCOMPARE(grid.cell(5, 3'000'000), QStringLiteral("hidden"));
    grid.setRowCount(10);
    QCOMPARE(grid.cell(2, 4), QStringLiteral("42"));
    grid.setCell(2, 4, QString());
    QCOMPARE(grid.cell(2, 4), QString());
}

void TestResultsGrid::cellTexts_data() {
    QTest::addColumn<QString>("text");
    for (const char* text : {"0", "7", "10", "49", "99", "100", "07", "00", "-1", " 5", "5 ", "abc",
                             "12345678901", "\t", "x,y"})
        QTest::newRow(text) << QString::fromLatin1(text);
    QTest::newRow("8-bit") << QString::fromLatin1("\xe9\xff");
}

void TestResultsGrid::cellTexts() {
    // Every text reads back exactly, whether it is held as a number code or on the side.
    QFETCH(QString, text);
    ResultsGrid grid;
    grid.setCell(3, 2, text);
    QCOMPARE(grid.cell(3, 2), text);
    grid.setCell(3, 2, "12");
    QCOMPARE(grid.cell(3, 2), QStringLiteral("12"));
    grid.setCell(3, 2, text);
    grid.setRowNumbers(2, {1, 2, 3, 4, 5, 6});
    QCOMPARE(grid.cell(3, 2), QStringLiteral("4"));
}

void TestResultsGrid::rowText() {
    ResultsGrid grid;
    grid.setRowNumbers(1, {5, 12, 23, 31, 40, 44});
    QCOMPARE(grid.rowText(1), QStringLiteral("5,12,23,31,40,44,"));
    QCOMPARE(grid.rowText(2), QStringLiteral(",,,,,,"));
    QCOMPARE(grid.rowText(5'000'000), QStringLiteral(",,,,,,"));
    grid.setCell(1, 2, " 07");
    grid.setCell(4, 2, "0");
    grid.setRowNumbers(3, {0, 99, 100, -3, 7, 1234567});
    QCOMPARE(grid.rowText(2), QStringLiteral(", 07,,,0,,"));
    QCOMPARE(grid.rowText(3), QStringLiteral("0,99,100,-3,7,1234567,"));
    QByteArray bytes;
    grid.setCell(0, 4, QString::fromLatin1("\xe9"));
    grid.appendRowText(4, bytes);
    QCOMPARE(bytes, QByteArray("\xe9,,,,,,"));
}

void TestResultsGrid::clearRows() {
    ResultsGrid grid;
    const int far = (1 << 20) + 17; // second chunk
    for (int row : {0, 1, 5, 6, far, 3 * (1 << 20)}) {
        grid.setRowNumbers(row, {1, 2, 3, 4, 5, 6});
        grid.setCell(0, row, "text");
    }
    grid.clearRows(1, 6);
    QCOMPARE(grid.rowText(0), QStringLiteral("text,2,3,4,5,6,"));
    QCOMPARE(grid.rowText(1), QStringLiteral(",,,,,,"));
    QCOMPARE(grid.rowText(5), QStringLiteral(",,,,,,"));
    QCOMPARE(grid.rowText(6), QStringLiteral("text,2,3,4,5,6,"));
    grid.clearRows(0, 2 * (1 << 20)); // whole first and second chunk
    QCOMPARE(grid.rowText(6), QStringLiteral(",,,,,,"));
    QCOMPARE(grid.rowText(far), QStringLiteral(",,,,,,"));
    QCOMPARE(grid.cell(0, 3 * (1 << 20)), QStringLiteral("text"));
    grid.setCell(2, far, "8");
    QCOMPARE(grid.rowText(far), QStringLiteral(",,8,,,,"));
}

void TestResultsGrid::capacity() {
    ResultsGrid grid;
    grid.setCell(0, ResultsGrid::kCapacity - 1, "last");
    QCOMPARE(grid.cell(0, ResultsGrid::kCapacity - 1), QStringLiteral("last"));
    QVERIFY_THROWS_EXCEPTION(NumbrelError, grid.setCell(0, ResultsGrid::kCapacity, "x"));
    QVERIFY_THROWS_EXCEPTION(NumbrelError, grid.setRowNumbers(ResultsGrid::kCapacity, {}));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.setCell(6, 0, "x"));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.setCell(0, -1, "x"));
}

void TestResultsGrid::holdsAFortyNineNumberRun() {
    ResultsGrid grid;
    grid.setRowCount(1);
    const int rows = 13'983'816;
    for (int row = 1; row <= rows; ++row) {
        grid.setRowCount(grid.rowCount() + 1);
        grid.setRowNumbers(row, {row % 100, 1, 2, 3, 4, 49});
    }
    QCOMPARE(grid.rowCount(), rows + 1);
    QCOMPARE(grid.rowText(rows), QStringLiteral("16,1,2,3,4,49,"));
    const std::uint64_t before = grid.revision();
    grid.clearRows(0, grid.rowCount());
    QVERIFY(grid.revision() != before);
    QCOMPARE(grid.rowText(rows), QStringLiteral(",,,,,,"));
}

QTEST_APPLESS_MAIN(TestResultsGrid)
#include "tst_resultsgrid.moc"
