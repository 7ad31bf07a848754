/*
 * Checks that the model shows the store's changes only after sync() and passes them on as one
 * batch of rows. The grid is altered first, the model is read while still stale, and then sync()
 * brings both into step. A model tester watches the signals throughout and fails the test if they
 * break the item model rules.
 */
#include "GridModel.h"
#include "ResultsGrid.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

class TestGridModel : public QObject {
    Q_OBJECT
private slots:
    void followsTheStoreInBatches();
};

void TestGridModel::followsTheStoreInBatches() {
    numbrel::ResultsGrid grid;
    numbrel::GridModel model(grid);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.columnCount(), 6);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));

    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    grid.setRowCount(1);
    // Row 0 is never written, so it stays blank; 1000 added rows make 1001, and the last holds
    // 1000 % 50 = 0 in its first column.
    for (int row = 1; row <= 1000; ++row) {
        grid.setRowCount(grid.rowCount() + 1);
        grid.setRowNumbers(row, {row % 50, 1, 2, 3, 4, 5});
    }
    QCOMPARE(model.rowCount(), 6); // nothing until the next sync
    model.sync();
    QCOMPARE(model.rowCount(), 1001);
    QCOMPARE(inserts.size(), 1); // one batch
    QCOMPARE(model.index(1000, 0).data().toString(), QStringLiteral("0"));
    QCOMPARE(model.index(999, 5).data().toString(), QStringLiteral("5"));
    QCOMPARE(model.index(0, 0).data().toString(), QString());

    model.sync(); // nothing changed: no signal at all
    QCOMPARE(inserts.size(), 1);

    grid.clearRows(0, grid.rowCount());
    grid.setRowCount(0);
    model.sync();
    // A store emptied to 0 rows still gives the model one blank row.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), QString());
}

QTEST_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
