// The grid as a screen reader sees it, in process: the table, its cells, the current cell,
// the selection and what a reader is told when they change. Runs on a real accessibility bus
// (atspi_session.py --run), where Qt's accessibility is active.
#include "GridAccessible.h"
#include "HelperChecks.h"
#include "ShownGrid.h"

#include <QAccessible>
#include <QTest>

#include <functional>
#include <numeric>

namespace {

struct Notice {
    QAccessible::Event type;
    int child;
    QAccessibleTableModelChangeEvent::ModelChangeType change;
    int firstRow;
    int lastRow;
};
QList<Notice> notices;

void record(QAccessibleEvent* event) {
    Notice notice{event->type(), event->child(), QAccessibleTableModelChangeEvent::ModelReset, -1,
                  -1};
    if (event->type() == QAccessible::TableModelChanged) {
        auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
        notice.change = change->modelChangeType();
        notice.firstRow = change->firstRow();
        notice.lastRow = change->lastRow();
    }
    notices << notice;
}

QList<Notice> noticesOf(QAccessible::Event type) {
    QList<Notice> found;
    for (const Notice& notice : notices)
        if (notice.type == type) found << notice;
    return found;
}

} // namespace

class TestGridAccessible : public QObject, private ShownGrid {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tableOfCells();
    void allRowsCostNothingUntilAsked();
    void currentCell();
    void rangeSelectedWithTheMouse();
    void rowsAndColumnsChosenByTheReader();
    void wholeRowsAndColumns_data();
    void wholeRowsAndColumns();
    void wholeOfALargeGridSelected();
    void cellActions();
    void cellsFollowRowChanges();

private:
    QAccessibleInterface* table() const { return QAccessible::queryAccessibleInterface(view); }
    QAccessibleTableInterface* tableOf() const { return table()->tableInterface(); }
    // Makes the view the active window with the keyboard focus, then forgets earlier notices.
    [[nodiscard]] bool focusView();
};

void TestGridAccessible::initTestCase() {
    // Qt connects to the accessibility bus once the event loop runs.
    QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(),
                              "Qt's accessibility is not active: no accessibility bus", 20000);
    QAccessible::installUpdateHandler(record);
}

void TestGridAccessible::init() {
    QVERIFY(showGrid({11, 22, 33, 44, 45}));
    notices.clear();
}

void TestGridAccessible::cleanup() {
    hideGrid();
}

void TestGridAccessible::tableOfCells() {
    QAccessibleInterface* iface = table();
    QVERIFY(dynamic_cast<numbrel::GridAccessible*>(iface));
    QCOMPARE(iface->role(), QAccessible::Table);
    QAccessibleTableInterface* t = iface->tableInterface();
    QVERIFY(t);
    QCOMPARE(t->rowCount(), 1000);
    QCOMPARE(t->columnCount(), 6);
    QCOMPARE(iface->childCount(), 6000);

    QAccessibleInterface* cell = t->cellAt(2, 3);
    QVERIFY(cell && cell->isValid());
    QCOMPARE(cell->role(), QAccessible::Cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("33"));
    QCOMPARE(t->cellAt(7, 0)->text(QAccessible::Name), QStringLiteral("7"));
    QCOMPARE(cell->tableCellInterface()->rowIndex(), 2);
    QCOMPARE(cell->tableCellInterface()->columnIndex(), 3);
    QCOMPARE(cell->tableCellInterface()->table(), iface);
    QCOMPARE(cell->parent(), iface);
    // The same cell, however a reader reaches it.
    QCOMPARE(iface->indexOfChild(cell), 2 * 6 + 3);
    QCOMPARE(iface->child(2 * 6 + 3), cell);
    QCOMPARE(t->cellAt(2, 3), cell);
    const QRect onScreen = cell->rect();
    QCOMPARE(onScreen.size(), QSize(64, 24));
    QCOMPARE(onScreen.topLeft(),
             view->viewport()->mapToGlobal(view->visualRect(model->index(2, 3)).topLeft()));
    QCOMPARE(iface->childAt(onScreen.center().x(), onScreen.center().y()), cell);
    QVERIFY(!cell->state().invisible);
    QVERIFY(t->cellAt(999, 0)->state().offscreen); // far below the shown rows

    // Outside the grid there is nothing.
    QVERIFY(!t->cellAt(1000, 0));
    QVERIFY(!t->cellAt(0, 6));
    QVERIFY(!t->cellAt(-1, 0));
    QVERIFY(!iface->child(6000));
}

void TestGridAccessible::allRowsCostNothingUntilAsked() {
    // A 49-number run's rows: the counts are there at once, and a cell is made only when asked.
    grid->setRowCount(13'983'817);
    model->sync();
    QAccessibleTableInterface* t = tableOf();
    QCOMPARE(t->rowCount(), 13'983'817);
    QCOMPARE(table()->childCount(), 13'983'817 * 6);
    QAccessibleInterface* last = t->cellAt(13'983'816, 5);
    QVERIFY(last);
    QCOMPARE(table()->indexOfChild(last), 13'983'817 * 6 - 1);
    QCOMPARE(last->tableCellInterface()->rowIndex(), 13'983'816);
    QCOMPARE(last->text(QAccessible::Name), QString()); // never written
    // The new rows came as one notice, not one per row.
    const QList<Notice> changes = noticesOf(QAccessible::TableModelChanged);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().change, QAccessibleTableModelChangeEvent::RowsInserted);
    QCOMPARE(changes.first().firstRow, 1000);
    QCOMPARE(changes.first().lastRow, 13'983'816);
}

bool TestGridAccessible::focusView() {
    view->activateWindow();
    HELPER_VERIFY(QTest::qWaitForWindowActive(view));
    view->setFocus();
    HELPER_VERIFY(QTest::qWaitFor([this] { return view->hasFocus(); }));
    notices.clear();
    return true;
}

void TestGridAccessible::currentCell() {
    // A focus notice naming it, and the cell says it has the focus.
    QVERIFY(focusView());
    QAccessibleTableInterface* t = tableOf();
    view->setCurrentIndex(model->index(1, 1));
    QTest::keyClick(view, Qt::Key_Down);
    const QList<Notice> focus = noticesOf(QAccessible::Focus);
    QVERIFY(!focus.isEmpty());
    QCOMPARE(focus.last().child, 2 * 6 + 1);
    QAccessibleInterface* current = t->cellAt(2, 1);
    QVERIFY(current->state().focused);
    QCOMPARE(table()->focusChild(), current);
    QVERIFY(!t->cellAt(1, 1)->state().focused);
}

void TestGridAccessible::rangeSelectedWithTheMouse() {
    QVERIFY(focusView());
    QAccessibleTableInterface* t = tableOf();
    view->setCurrentIndex(model->index(2, 1));
    notices.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      view->visualRect(model->index(4, 3)).center());
    QVERIFY(!noticesOf(QAccessible::SelectionWithin).isEmpty());
    QCOMPARE(t->selectedCellCount(), 3 * 3);
    const QList<QAccessibleInterface*> selected = t->selectedCells();
    QCOMPARE(selected.size(), 9);
    for (QAccessibleInterface* cell : selected) {
        QVERIFY(cell->state().selected);
        QVERIFY(cell->tableCellInterface()->isSelected());
    }
    QVERIFY(!t->cellAt(0, 0)->state().selected);
    QCOMPARE(t->selectedRowCount(), 0); // no row is selected whole
    QCOMPARE(t->selectedColumnCount(), 0);
}

void TestGridAccessible::rowsAndColumnsChosenByTheReader() {
    QAccessibleTableInterface* t = tableOf();
    QVERIFY(t->selectRow(5));
    QVERIFY(t->isRowSelected(5));
    QVERIFY(!t->isRowSelected(4));
    QCOMPARE(t->selectedRows(), QList<int>{5});
    QCOMPARE(t->selectedRowCount(), 1);
    QCOMPARE(t->selectedCellCount(), 6);
    QVERIFY(t->unselectRow(5));
    QCOMPARE(t->selectedCellCount(), 0);
    QVERIFY(t->selectColumn(4));
    QVERIFY(t->isColumnSelected(4));
    QCOMPARE(t->selectedColumns(), QList<int>{4});
    QCOMPARE(t->selectedCellCount(), 1000);
    QCOMPARE(t->selectedCells().size(), 1000);
    QVERIFY(!t->selectRow(1000));
}

void TestGridAccessible::wholeRowsAndColumns_data() {
    // Rectangles of cells (x the column, y the row) selected in turn through the selection
    // model, then cells toggled one by one through their own action, as a reader can.
    QTest::addColumn<QList<QRect>>("selected");
    QTest::addColumn<QList<QRect>>("toggled");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<int>>("columns");
    const QList<QRect> none;
    QList<int> everyRow(1000);
    std::iota(everyRow.begin(), everyRow.end(), 0);

    QTest::newRow("a row in one range")
        << QList<QRect>{{0, 5, 6, 1}} << none << QList<int>{5} << QList<int>{};
    QTest::newRow("a row as several ranges")
        << none << QList<QRect>{{0, 3, 6, 1}} << QList<int>{3} << QList<int>{};
    QTest::newRow("a row from overlapping ranges")
        << QList<QRect>{{0, 2, 4, 3}, {2, 3, 4, 1}} << none << QList<int>{3} << QList<int>{};
    QTest::newRow("a column in one range")
        << QList<QRect>{{4, 0, 1, 1000}} << none << QList<int>{} << QList<int>{4};
    QTest::newRow("a column as several ranges")
        << QList<QRect>{{2, 0, 1, 400}, {2, 400, 1, 600}} << none << QList<int>{} << QList<int>{2};
    QTest::newRow("a column with one cell taken out")
        << QList<QRect>{{2, 0, 1, 1000}} << QList<QRect>{{2, 7, 1, 1}} << QList<int>{}
        << QList<int>{};
    QTest::newRow("a range of cells")
        << QList<QRect>{{1, 2, 3, 3}} << none << QList<int>{} << QList<int>{};
    QTest::newRow("every cell, in two ranges") << QList<QRect>{{0, 0, 3, 1000}, {3, 0, 3, 1000}}
                                               << none << everyRow << QList<int>{0, 1, 2, 3, 4, 5};
}

void TestGridAccessible::wholeRowsAndColumns() {
    // A row (or column) is selected when all its cells are, however many ranges hold them:
    // the count, the list and the question about one row all say the same.
    QFETCH(QList<QRect>, selected);
    QFETCH(QList<QRect>, toggled);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, columns);
    QAccessibleTableInterface* t = tableOf();
    for (const QRect& cells : selected)
        view->selectionModel()->select(QItemSelection(model->index(cells.top(), cells.left()),
                                                      model->index(cells.bottom(), cells.right())),
                                       QItemSelectionModel::Select);
    for (const QRect& cells : toggled)
        for (int row = cells.top(); row <= cells.bottom(); ++row)
            for (int column = cells.left(); column <= cells.right(); ++column)
                t->cellAt(row, column)
                    ->actionInterface()
                    ->doAction(QAccessibleActionInterface::toggleAction());

    // The lines of `count` that `isSelected` says yes to, asked one by one.
    auto saidSelected = [](int count, const std::function<bool(int)>& isSelected) {
        QList<int> said;
        for (int line = 0; line < count; ++line)
            if (isSelected(line)) said << line;
        return said;
    };
    QCOMPARE(t->selectedRows(), rows);
    QCOMPARE(t->selectedRowCount(), int(rows.size()));
    QCOMPARE(saidSelected(t->rowCount(), [t](int row) { return t->isRowSelected(row); }), rows);
    QCOMPARE(t->selectedColumns(), columns);
    QCOMPARE(t->selectedColumnCount(), int(columns.size()));
    QCOMPARE(
        saidSelected(t->columnCount(), [t](int column) { return t->isColumnSelected(column); }),
        columns);
}

void TestGridAccessible::wholeOfALargeGridSelected() {
    // Exact counts, a bounded list.
    QAccessibleTableInterface* t = tableOf();
    grid->setRowCount(13'983'817);
    model->sync();
    view->selectAll();
    QCOMPARE(t->selectedCellCount(), 13'983'817 * 6);
    QCOMPARE(t->selectedRowCount(), 13'983'817);
    QCOMPARE(t->selectedColumnCount(), 6);
    QCOMPARE(t->selectedCells().size(), numbrel::GridAccessible::kListedSelectionLimit);
    QCOMPARE(t->selectedRows().size(), numbrel::GridAccessible::kListedSelectionLimit);
}

void TestGridAccessible::cellActions() {
    // The cell's own actions: make it current, toggle its selection.
    view->selectAll();
    QAccessibleInterface* cell = tableOf()->cellAt(8, 2);
    QVERIFY(cell->state().selected);
    QAccessibleActionInterface* actions = cell->actionInterface();
    QVERIFY(actions);
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!cell->state().selected);
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    QCOMPARE(view->currentIndex(), model->index(8, 2));
}

void TestGridAccessible::cellsFollowRowChanges() {
    QAccessibleTableInterface* t = tableOf();
    const QAccessible::Id kept = QAccessible::uniqueId(t->cellAt(10, 2));
    const QAccessible::Id gone = QAccessible::uniqueId(t->cellAt(900, 1));

    // Rows taken away: their cells go, the others stay as they were.
    grid->setRowCount(500);
    model->sync();
    QVERIFY(!QAccessible::accessibleInterface(gone));
    QAccessibleInterface* cell = QAccessible::accessibleInterface(kept);
    QVERIFY(cell && cell->isValid());
    QCOMPARE(t->cellAt(10, 2), cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("22"));

    // Rows added after the last one move nothing.
    grid->setRowCount(2000);
    model->sync();
    QCOMPARE(t->cellAt(10, 2), cell);
    QCOMPARE(table()->indexOfChild(cell), 10 * 6 + 2);

    // A reset lets every cell go.
    static_cast<QAbstractItemView*>(view)->reset();
    QVERIFY(!QAccessible::accessibleInterface(kept));
    QCOMPARE(t->cellAt(10, 2)->text(QAccessible::Name), QStringLiteral("22"));
}

QTEST_MAIN(TestGridAccessible)
#include "tst_gridaccessible.moc"
