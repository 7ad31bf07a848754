// The grid's memory as the system counts it, on Linux and on Windows alike: what a large grid
// takes goes back when it is emptied. Cases that need Linux's own counters (a peak that can be
// started over) or its resource limits are in tst_resultsgrid.

#include "GridTexts.h"
#include "ResidentMemory.h"
#include "ResultsGrid.h"
#include "Sanitizers.h"

#include <QTest>

using namespace numbrel;

class TestGridMemory : public QObject {
    Q_OBJECT
private slots:
    void clearingGivesTheMemoryBack_data();
    void clearingGivesTheMemoryBack();
};

void TestGridMemory::clearingGivesTheMemoryBack_data() {
    QTest::addColumn<int>("hiddenRow");
    QTest::newRow("nothing hidden") << -1;
    QTest::newRow("hidden text after the rows") << 1'040'000;
}

void TestGridMemory::clearingGivesTheMemoryBack() {
    // A run of a million rows with some text among them, then emptied and shrunk as the next
    // Start does: the memory they took goes back, whether or not hidden text stays beyond them.
#ifdef NUMBREL_ADDRESS_SANITIZER
    QSKIP("AddressSanitizer's own memory is resident beside the grid's");
#endif
    QFETCH(int, hiddenRow);
    ResultsGrid grid(1);
    if (hiddenRow >= 0) grid.setCell(3, hiddenRow, "hidden");
    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    const int rows = 1'000'000;
    for (int row = 1; row <= rows; ++row) {
        grid.setRowCount(row + 1);
        grid.setRowNumbers(row, {1, 2, 3, 4, 5, row % 100});
        if (row % 100 == 0) grid.setCell(0, row, "some text");
    }
    QVERIFY2(residentBytes() - before > 6'000'000, qPrintable(QString::number(residentBytes())));
    grid.clearRows(0, grid.rowCount());
    grid.setRowCount(0);
    const qint64 left = residentBytes() - before;
    QVERIFY2(left < 500'000, qPrintable(QStringLiteral("%1 bytes still resident").arg(left)));
    QCOMPARE(rowText(grid, rows), QStringLiteral(",,,,,,"));
    if (hiddenRow >= 0) QCOMPARE(grid.cell(3, hiddenRow), QStringLiteral("hidden"));
    QCOMPARE(grid.textBytes(), std::size_t(hiddenRow >= 0 ? 6 : 0));
}

QTEST_APPLESS_MAIN(TestGridMemory)
#include "tst_gridmemory.moc"
