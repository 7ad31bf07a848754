// Commands that arrive between two rows of an "Extra Slow" run, through the real main window:
// each runs to its end inside the run, and the run then carries on by its own rules, with its
// own row number and count, from the grid as the command left it.

#include "Combinations.h"
#include "Files.h"
#include "HelperChecks.h"
#include "PdfReader.h"
#include "PrintQueue.h"
#include "QuickPick.h"
#include "ScriptedWindow.h"
#include "SelectionParser.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kEightNumbers = QStringLiteral("1,2,3,4,5,6,7,8,");

QList<int> range(int first, int last) {
    QList<int> numbers;
    for (int number = first; number <= last; ++number)
        numbers << number;
    return numbers;
}

QString selectionOf(const QList<int>& numbers) {
    QString text;
    for (const int number : numbers)
        text += QString::number(number) + QLatin1Char(',');
    return text;
}

const QString kEmptyRow = QStringLiteral(",,,,,,");

} // namespace

class TestNestedCommands : public QObject, private ScriptedWindow {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(queue.start(), qPrintable(queue.error())); }
    void init();
    void cleanup();
    void clear();
    void quickPick();
    void open();
    void save();
    void print();
    void startWithAShorterSelection();
    void startWithALongerSelection();
    void startThatStopsAtTheParser();
    void startThatFailsAfterResizingTheList();

private:
    // Starts `selection` at "Extra Slow" with `action` run between rows `row` and `row` + 1.
    [[nodiscard]] bool runWith(const QString& selection, int row,
                               const std::function<void()>& action);
    // The totals of a run that produced `count` rows.
    [[nodiscard]] bool checkTotals(int count);

    PrintQueue queue; // for Print
};

void TestNestedCommands::init() {
    openWindow();
}

void TestNestedCommands::cleanup() {
    closeWindow();
}

bool TestNestedCommands::runWith(const QString& selection, int row,
                                 const std::function<void()>& action) {
    HELPER_VERIFY(form->SlowCb->isChecked());
    form->QueryMemo->setPlainText(selection);
    BetweenRows between(*form, row, action);
    form->StartBtn->click();
    HELPER_VERIFY(between.done());
    HELPER_VERIFY(!QTest::currentTestFailed()); // nothing failed inside the action
    HELPER_VERIFY(!form->Generating);
    HELPER_COMPARE(form->runDepth(), 0);
    HELPER_VERIFY(form->cursor().shape() == Qt::ArrowCursor);
    return true;
}

bool TestNestedCommands::checkTotals(int count) {
    HELPER_COMPARE(form->CombinationEdit->text(), QString::number(count));
    HELPER_COMPARE(form->MoneyEdit->text(), numbrel::CostText(count));
    HELPER_COMPARE(form->gridModel()->rowCount(), form->grid().rowCount());
    return true;
}

void TestNestedCommands::clear() {
    // Clear blanks rows 0 to 5 (row 5 is counted, not yet filled); the run then fills rows 5
    // to 28 below the blanked ones.
    QVERIFY(runWith(kEightNumbers, 5, [this] { form->ClearBtn->click(); }));
    const QStringList all = combinationTexts(range(1, 8));
    QCOMPARE(rowTexts(form->grid(), 30),
             QStringList(5, kEmptyRow) + all.mid(4) + QStringList{kEmptyRow});
    QCOMPARE(form->QueryMemo->toPlainText(), QString());
    QCOMPARE(form->NumberList, numbrel::SelectionNumbers({1, 2, 3, 4, 5, 6, 7, 8}));
    QVERIFY(checkTotals(28));
}

void TestNestedCommands::quickPick() {
    // Quick Pick leaves 10 rows of picks; the run writes its row 5 over a pick and grows the
    // row count by one per further row from 10: 10 + 23 = 33 rows at the end.
    QVERIFY(runWith(kEightNumbers, 5, [this] { form->QuickPickBtn->click(); }));
    const QStringList rows = rowTexts(form->grid(), 34);
    for (int row = 0; row < 5; ++row) {
        const QStringList cells = rows[row].split(QLatin1Char(','), Qt::SkipEmptyParts);
        QCOMPARE(cells.size(), 6);
        QCOMPARE(QSet<QString>(cells.begin(), cells.end()).size(), 6);
        for (const QString& cell : cells)
            QVERIFY(cell.toInt() >= numbrel::kQuickPickLowest &&
                    cell.toInt() <= numbrel::kQuickPickHighest);
    }
    QCOMPARE(rows.mid(5, 24), combinationTexts(range(1, 8)).mid(4));
    QCOMPARE(rows.mid(29), QStringList(5, kEmptyRow));
    QCOMPARE(form->grid().rowCount(), 33);
    QCOMPARE(form->QueryMemo->toPlainText(), QString());
    QVERIFY(checkTotals(28));
}

void TestNestedCommands::open() {
    // Open puts 35 rows into rows 1 to 35 without changing the row count; the run then writes
    // its rows 5 to 28 over them. Rows 1 to 4 keep the file's rows, rows 29 to 35 keep them
    // hidden beyond the row count.
    QTemporaryDir dir;
    files.name = dir.filePath("picks.txt");
    QByteArray content("9,9,\r\n");
    QStringList fileRows;
    for (int row = 1; row <= 35; ++row) {
        fileRows << QStringLiteral("o%1,a,b,c,d,e,").arg(row);
        content += fileRows.back().toLatin1() + "\r\n";
    }
    QFile file(files.name);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();

    QVERIFY(runWith(kEightNumbers, 5, [this] { form->OpenBtn->click(); }));
    QCOMPARE(boxes.shown, QStringList());
    QCOMPARE(rowTexts(form->grid(), 37), QStringList{kEmptyRow} + fileRows.mid(0, 4) +
                                             combinationTexts(range(1, 8)).mid(4) +
                                             fileRows.mid(28) + QStringList{kEmptyRow});
    QCOMPARE(form->grid().rowCount(), 29);
    QCOMPARE(form->QueryMemo->toPlainText(), kEightNumbers + QStringLiteral("\n9,9,"));
    QVERIFY(checkTotals(28));
}

void TestNestedCommands::save() {
    // Save writes rows 1 to 5 as they stand: four rows listed and row 5 counted but empty.
    QTemporaryDir dir;
    files.name = dir.filePath("picks.txt");
    QVERIFY(runWith(kEightNumbers, 5, [this] { form->SaveBtn->click(); }));
    QCOMPARE(boxes.shown, QStringList());
    const QStringList all = combinationTexts(range(1, 8));
    QCOMPARE(fileBytes(files.name),
             (kEightNumbers + "\r\n" + all.mid(0, 4).join("\r\n") + "\r\n,,,,,,\r\n").toLatin1());
    QCOMPARE(rowTexts(form->grid(), 30), QStringList{kEmptyRow} + all + QStringList{kEmptyRow});
    QVERIFY(checkTotals(28));
}

void TestNestedCommands::print() {
    // Print prints rows 1 to 5 as they stand, the empty row 5 included, and nothing after.
    PrintQueue::chooseIn(printing);
    const QList<int> before = queue.jobs();
    QVERIFY(runWith(kEightNumbers, 5, [this] { form->PrintBtn->click(); }));
    QCOMPARE(boxes.shown, QStringList());
    const QString text = queue.printedText(before);
    const QStringList all = combinationTexts(range(1, 8));
    QVERIFY2(text.contains(QStringLiteral("Combinations...")), qPrintable(text));
    QVERIFY2(
        text.simplified().endsWith(QStringList(all.mid(0, 4) + QStringList{kEmptyRow}).join(' ')),
        qPrintable(text));
    QVERIFY(!text.contains(all[4]));
    QVERIFY(checkTotals(28));
}

void TestNestedCommands::startWithAShorterSelection() {
    // The inner Start lists the 7 rows of 11 to 17 and ends the outer run after its current
    // pass, which reads the list as the inner Start left it: row 1 keeps the outer run's first
    // row, row 2 takes the list's last entry, and the pass stops where the list ends.
    QVERIFY(runWith(kEightNumbers, 1, [this] {
        form->QueryMemo->setPlainText(selectionOf(range(11, 17)));
        form->StartBtn->click();
        QCOMPARE(form->CombinationEdit->text(), QStringLiteral("7"));
    }));
    const QStringList inner = combinationTexts(range(11, 17));
    QCOMPARE(rowTexts(form->grid(), 10), QStringList({kEmptyRow, "1,2,3,4,5,6,", "1,2,3,4,5,17,"}) +
                                             inner.mid(2) + QStringList({kEmptyRow, kEmptyRow}));
    QCOMPARE(form->grid().rowCount(), 9);
    QCOMPARE(form->NumberList, numbrel::SelectionNumbers({11, 12, 13, 14, 15, 16, 17}));
    QVERIFY(checkTotals(2));
}

void TestNestedCommands::startWithALongerSelection() {
    // The outer run over 7 numbers has one pass of two rows; the inner Start lists 210 rows of
    // 11 to 20, and the outer run's second row takes entry 6 of the new list.
    QVERIFY(runWith(selectionOf(range(1, 7)), 1, [this] {
        form->QueryMemo->setPlainText(selectionOf(range(11, 20)));
        form->StartBtn->click();
    }));
    const QStringList inner = combinationTexts(range(11, 20));
    QCOMPARE(rowTexts(form->grid(), 213),
             QStringList({kEmptyRow, "1,2,3,4,5,6,", "1,2,3,4,5,17,"}) + inner.mid(2) +
                 QStringList({kEmptyRow, kEmptyRow}));
    QCOMPARE(form->grid().rowCount(), 212);
    QVERIFY(checkTotals(2));
}

void TestNestedCommands::startThatStopsAtTheParser() {
    // The inner Start blanks rows 0 to 5 and the fields, then stops at the parser: the list and
    // Generating are untouched, so the outer run goes on to its end.
    QVERIFY(runWith(kEightNumbers, 5, [this] {
        form->QueryMemo->setPlainText(QStringLiteral("1, 2,"));
        form->StartBtn->click();
        QCOMPARE(form->CombinationEdit->text(), QString());
    }));
    QCOMPARE(boxes.shown,
             QStringList{QStringLiteral("warning|ok|") + numbrel::messages::kOnlyDigits});
    QCOMPARE(rowTexts(form->grid(), 30), QStringList(5, kEmptyRow) +
                                             combinationTexts(range(1, 8)).mid(4) +
                                             QStringList{kEmptyRow});
    QCOMPARE(form->NumberList, numbrel::SelectionNumbers({1, 2, 3, 4, 5, 6, 7, 8}));
    QVERIFY(checkTotals(28));
}

void TestNestedCommands::startThatFailsAfterResizingTheList() {
    // "1,," resizes the list to two entries before its conversion fails. The outer run is in
    // its second pass at row 5; after writing it, its next position lies past the list's end,
    // so it ends there instead of reading outside the list.
    QVERIFY(runWith(kEightNumbers, 5, [this] {
        form->QueryMemo->setPlainText(QStringLiteral("1,,"));
        form->StartBtn->click();
    }));
    QCOMPARE(boxes.shown, QStringList{failureShown("'' is not a valid integer value.")});
    QCOMPARE(form->NumberList, numbrel::SelectionNumbers({1, 2}));
    QCOMPARE(rowTexts(form->grid(), 7),
             QStringList(5, kEmptyRow) +
                 QStringList({combinationTexts(range(1, 8))[4], kEmptyRow}));
    QCOMPARE(form->grid().rowCount(), 6);
    QVERIFY(checkTotals(5));
}

QTEST_MAIN(TestNestedCommands)
#include "tst_nestedcommands.moc"
