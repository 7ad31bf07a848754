/*
 * Tries the grid view with real mouse and key events on a filled grid: where cells lie, how
 * scrolling reaches the last row, how a selection grows and how the view follows a changed row
 * count. Every test starts from the grid that init() shows and relies on its 1000 rows of 6
 * columns. Changes to the store reach the view only through the model's sync().
 */
#include "ShownGrid.h"

#include <QScrollBar>
#include <QTest>

class TestGridView : public QObject, private ShownGrid {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cellsAndScrolling();
    void selectsACellOrARange();
    void keyboard();
    void followsNewRows();
};

void TestGridView::init() {
    QVERIFY(showGrid({1, 2, 3, 4, 5}));
}

void TestGridView::cleanup() {
    hideGrid();
}

void TestGridView::cellsAndScrolling() {
    // 64 x 24 cells with a 1-pixel line after each.
    QCOMPARE(view->visualRect(model->index(0, 0)), QRect(0, 0, 64, 24));
    // A column step is 64 + 1 = 65 pixels and a row step 24 + 1 = 25, so this cell starts at (325,
    // 75).
    QCOMPARE(view->visualRect(model->index(3, 5)), QRect(5 * 65, 3 * 25, 64, 24));
    // The point (140, 28) lies in column 140 / 65 = 2 and row 28 / 25 = 1.
    QCOMPARE(view->indexAt(QPoint(65 * 2 + 10, 25 + 3)), model->index(1, 2));
    QVERIFY(!view->indexAt(QPoint(65 * 6 + 5, 5)).isValid()); // right of the last column
    QCOMPARE(view->verticalScrollBar()->maximum(), 1000 * 25 - view->viewport()->height());
    view->scrollTo(model->index(999, 0));
    // The bottom pixel is the line after row 999, so the cell's own last pixel is at height - 2.
    QCOMPARE(view->indexAt(QPoint(5, view->viewport()->height() - 2)), model->index(999, 0));
}

void TestGridView::selectsACellOrARange() {
    const QPoint from = view->visualRect(model->index(1, 1)).center();
    const QPoint to = view->visualRect(model->index(3, 4)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, from);
    QCOMPARE(view->currentIndex(), model->index(1, 1));
    QCOMPARE(view->selectionModel()->selectedIndexes().size(), 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, to);
    // The click with Shift keeps the first cell as the anchor: rows 1 to 3 by columns 1 to 4.
    QCOMPARE(view->selectionModel()->selectedIndexes().size(), 3 * 4);
    QVERIFY(view->selectionModel()->isSelected(model->index(2, 3)));
    QVERIFY(!view->selectionModel()->isSelected(model->index(0, 1)));
    QVERIFY(!(model->flags(model->index(1, 1)) & Qt::ItemIsEditable));
}

void TestGridView::keyboard() {
    view->setCurrentIndex(model->index(0, 0));
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex(), model->index(1, 1));
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->currentIndex(), model->index(1, 5));
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view->currentIndex(), model->index(999, 5));
    QCOMPARE(view->indexAt(view->visualRect(view->currentIndex()).center()),
             model->index(999, 5)); // scrolled into sight
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view->currentIndex(), model->index(0, 0));
}

void TestGridView::followsNewRows() {
    // At 25 pixels a row this makes 349,595,425 pixels, which still fits the scroll bar's int
    // range.
    grid->setRowCount(13'983'817);
    model->sync();
    QCOMPARE(view->verticalScrollBar()->maximum(), 13'983'817 * 25 - view->viewport()->height());
    grid->setRowCount(1);
    model->sync();
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
}

QTEST_MAIN(TestGridView)
#include "tst_gridview.moc"
