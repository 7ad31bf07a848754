#include "Combinations.h"
#include "FakeRunWindow.h"
#include "GenerationRun.h"
#include "GridRowReader.h"
#include "GridTexts.h"
#include "NumbrelError.h"
#include "SelectionParser.h"

#include <QTest>

using namespace numbrel;

namespace {

struct Program {
    bool generating = false;
    SelectionNumbers numberList;
    FakeRunWindow window;
    RunState state() { return {generating, numberList}; }
    void start() { RunGeneration(window, state()); }
};

} // namespace

class TestGenerationRun : public QObject {
    Q_OBJECT
private slots:
    void sevenNumbers_data();
    void sevenNumbers();
    void noCombinations();
    void parserStopAfterARun();
    void conversionFailure();
    void stopDuringFirstRow();
    void twentyOneAtSlowRunsFast();
    void switchToFastDuringARun();
    void nestedClearKeepsTheRunGoing();
    void nestedStartWithAShorterSelection();
    void gridFullEndsTheRunWithTotals();
    void restTakenInOneWrite();
    void fortyNineNumbersAtExtraFast();
    void costText_data();
    void costText();
};

void TestGenerationRun::sevenNumbers_data() {
    QTest::addColumn<bool>("slow");
    QTest::newRow("extra slow") << true;
    QTest::newRow("extra fast") << false;
}

void TestGenerationRun::sevenNumbers() {
    QFETCH(bool, slow);
    Program p;
    p.window.slow = slow;
    p.window.fast = !slow;
    p.window.lines = {"1,2,3,4,5,6,7,"};
    p.window.resultsGrid.setCell(0, 3, "old");
    p.start();
    QCOMPARE(rowTexts(p.window.resultsGrid),
             (QStringList{",,,,,,", "1,2,3,4,5,6,", "1,2,3,4,5,7,", "1,2,3,4,6,7,", "1,2,3,5,6,7,",
                          "1,2,4,5,6,7,", "1,3,4,5,6,7,", "2,3,4,5,6,7,"}));
    QCOMPARE(p.window.combinationText, QStringLiteral("7"));
    QCOMPARE(p.window.moneyText, QStringLiteral("17.5"));
    QCOMPARE(p.window.busyChanges, (std::vector<bool>{true, false}));
    // Extra Slow shows every row as it comes and lets events in after each; Extra Fast lets
    // nothing in, and what it shows afterwards is the last count.
    if (slow) QCOMPARE(p.window.repaints, 7);
    QCOMPARE(p.window.dispatches, slow ? 7 : 0);
    QCOMPARE(p.window.runningCount, 7);
    QVERIFY(!p.generating);
}

void TestGenerationRun::noCombinations() {
    for (const char* text : {"1,2,3,4,5,", "12"}) {
        Program p;
        p.window.lines = {QString::fromLatin1(text)};
        p.start();
        QCOMPARE(p.window.resultsGrid.rowCount(), 1);
        QCOMPARE(p.window.combinationText, QStringLiteral("0"));
        QCOMPARE(p.window.moneyText, QStringLiteral("0"));
    }
}

void TestGenerationRun::parserStopAfterARun() {
    Program p;
    p.window.lines = {"1,2,3,4,5,6,7,8,"};
    p.start();
    QCOMPARE(p.window.resultsGrid.rowCount(), 29);
    p.window.lines = {"1, 2,"};
    p.start();
    QCOMPARE(p.window.shown.size(), std::size_t(1));
    QCOMPARE(p.window.resultsGrid.rowCount(), 29);
    QCOMPARE(rowTexts(p.window.resultsGrid), QStringList(29, ",,,,,,"));
    QCOMPARE(p.window.combinationText, QString());
    QCOMPARE(p.window.moneyText, QString());
    QVERIFY(!p.window.busy);
    QCOMPARE(p.numberList, (SelectionNumbers{1, 2, 3, 4, 5, 6, 7, 8}));
}

void TestGenerationRun::conversionFailure() {
    Program p;
    p.window.lines = {"1,2,3,4,5,6,7,"};
    p.start();
    p.window.lines = {"1,,"};
    QVERIFY_THROWS_EXCEPTION(NumbrelError, p.start());
    QVERIFY(!p.window.busy); // back to the default before the failure report shows
    QCOMPARE(p.window.resultsGrid.rowCount(), 8);
    QCOMPARE(rowTexts(p.window.resultsGrid), QStringList(8, ",,,,,,"));
    QCOMPARE(p.window.combinationText, QString());
    QCOMPARE(p.numberList, (SelectionNumbers{1, 2})); // resized to two entries, the second not reached
}

void TestGenerationRun::stopDuringFirstRow() {
    Program p;
    p.window.lines = {"1,2,3,4,5,6,7,8,"};
    p.window.onDispatch = [&] {
        if (p.window.dispatches == 1) StopGeneration(p.state());
    };
    p.start();
    QCOMPARE(rowTexts(p.window.resultsGrid),
             (QStringList{",,,,,,", "1,2,3,4,5,6,", "1,2,3,4,5,7,", "1,2,3,4,5,8,"}));
    QCOMPARE(p.window.combinationText, QStringLiteral("3"));
    QCOMPARE(p.window.moneyText, QStringLiteral("7.5"));

    // While a row is being handled the count shown is still the previous one.
    Program q;
    q.window.lines = {"1,2,3,4,5,6,7,"};
    QList<int> seenDuringDispatch;
    q.window.onDispatch = [&] { seenDuringDispatch << q.window.runningCount; };
    q.start();
    QCOMPARE(seenDuringDispatch, (QList<int>{-1, 1, 2, 3, 4, 5, 6}));
}

void TestGenerationRun::twentyOneAtSlowRunsFast() {
    Program p;
    QString text;
    for (int i = 1; i <= 21; ++i)
        text += QString::number(i) + ",";
    p.window.lines = {text};
    p.window.answers = {MessageAnswer::Yes};
    bool stopped = false;
    p.window.onDispatch = [&] { stopped = true; };
    p.start();
    QVERIFY(!stopped);
    QCOMPARE(p.window.dispatches, 0);
    QCOMPARE(p.window.combinationText, QStringLiteral("54264"));
    QVERIFY(p.window.fast);
    QVERIFY(!p.window.slow);
}

void TestGenerationRun::switchToFastDuringARun() {
    Program p;
    p.window.lines = {"1,2,3,4,5,6,7,8,9,10,"};
    p.window.onDispatch = [&] {
        if (p.window.dispatches == 3)
            p.window.setChecked(SpeedBox::Fast, true); // a click on "Extra Fast"
    };
    p.start();
    QCOMPARE(p.window.dispatches, 3);
    QCOMPARE(p.window.combinationText, QStringLiteral("210"));
    QVERIFY(!p.window.slow);
}

void TestGenerationRun::nestedClearKeepsTheRunGoing() {
    // A command run between two rows acts on the grid as it finds it; the run carries on
    // with its own row number, growing the row count from what the command left.
    Program p;
    p.window.lines = {"1,2,3,4,5,6,7,"};
    p.window.onDispatch = [&] {
        if (p.window.dispatches == 4) {
            ResultsGrid& g = p.window.resultsGrid;
            g.clearRows(0, g.rowCount());
            g.setRowCount(10); // as a Quick Pick would
        }
    };
    p.start();
    const ResultsGrid& g = p.window.resultsGrid;
    QCOMPARE(g.rowCount(), 13);
    QCOMPARE(rowText(g, 3), QStringLiteral(",,,,,,"));
    QCOMPARE(rowText(g, 4), QStringLiteral("1,2,3,5,6,7,"));
    QCOMPARE(rowText(g, 7), QStringLiteral("2,3,4,5,6,7,"));
    QCOMPARE(p.window.combinationText, QStringLiteral("7"));
}

void TestGenerationRun::nestedStartWithAShorterSelection() {
    // A Start arriving between two rows runs to its end inside the run; its end clears the
    // flag, so the outer run ends after its current pass, reading the sixth column from the
    // list as the inner Start left it, and only as far as that list reaches.
    Program p;
    p.window.lines = {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,"};
    int depth = 0;
    p.window.onDispatch = [&] {
        if (p.window.dispatches == 1 && depth == 0) {
            ++depth;
            p.window.lines = {"31,32,33,34,35,36,37,38,39,"};
            p.start();
            --depth;
        }
    };
    p.start();
    QCOMPARE(p.numberList, (SelectionNumbers{31, 32, 33, 34, 35, 36, 37, 38, 39}));
    QVERIFY(!p.generating);
    const ResultsGrid& g = p.window.resultsGrid;
    QCOMPARE(g.rowCount(), 85 + 3); // the inner run's 84 rows, then three more of the outer
    QCOMPARE(rowText(g, 1), QStringLiteral("1,2,3,4,5,6,"));
    QCOMPARE(rowText(g, 2), QStringLiteral("1,2,3,4,5,37,"));
    QCOMPARE(rowText(g, 4), QStringLiteral("1,2,3,4,5,39,"));
    QCOMPARE(rowText(g, 5), QStringLiteral("31,32,33,34,36,37,"));
    QCOMPARE(rowText(g, 84), QStringLiteral("34,35,36,37,38,39,"));
    QCOMPARE(p.window.combinationText, QStringLiteral("4"));
    QCOMPARE(p.window.moneyText, QStringLiteral("10"));

    // A nested Start that stops in its parser leaves the list longer or shorter without
    // clearing the flag: the outer run goes on within whatever the list now holds.
    Program q;
    q.window.lines = {"1,2,3,4,5,6,7,8,9,10,"};
    q.window.onDispatch = [&] {
        if (q.window.dispatches == 1) {
            q.window.lines = {"1,2,3,4,5,6,777,"};
            q.start();
        }
    };
    q.start();
    QCOMPARE(q.numberList, (SelectionNumbers{1, 2, 3, 4, 5, 6, 7}));
    QVERIFY(!q.generating);
    QCOMPARE(q.window.combinationText, QStringLiteral("2")); // index 5, then index 6; no 7
}

void TestGenerationRun::gridFullEndsTheRunWithTotals() {
    Program p;
    p.window.lines = {"1,2,3,4,5,6,7,8,"};
    p.window.onDispatch = [&] {
        if (p.window.dispatches == 5)
            p.window.resultsGrid.setRowCount(ResultsGrid::kCapacity);
    };
    QVERIFY_THROWS_EXCEPTION(NumbrelError, p.start());
    QCOMPARE(p.window.combinationText, QStringLiteral("5"));
    QCOMPARE(p.window.moneyText, QStringLiteral("12.5"));
    QVERIFY(!p.window.busy);
    QVERIFY(!p.generating);
}

void TestGenerationRun::restTakenInOneWrite() {
    // When the run takes its remaining rows in one write (a range of combinations) and when it
    // goes on row by row: only at Extra Fast, from the pass after a switch, and only while the
    // list agrees with what the run has read. Whichever way, the rows, counts and totals are
    // those of the rows one by one.
    struct Case {
        const char* name;
        QString selection;
        bool slow;
        std::function<void(Program&)> atDispatch; // what runs between rows, given the program
        int firstRangeRow;                         // -1: every row written one by one
        int rows;
        QString lastRow;
        int dispatches;
    };
    const auto click = [](Program& p, int dispatch, SpeedBox box) {
        if (p.window.dispatches == dispatch) p.window.setChecked(box, true);
    };
    // During the first row: a Start of `selection`, which its parser stops, then a click on
    // "Extra Fast".
    const auto nestedStartThenFast = [](const char* selection) {
        return [selection](Program& p) {
            if (p.window.dispatches != 1) return;
            p.window.lines = {QString::fromLatin1(selection)};
            p.start();
            p.window.setChecked(SpeedBox::Fast, true);
        };
    };
    const QString ten = QStringLiteral("1,2,3,4,5,6,7,8,9,10,");
    const std::vector<Case> cases = {
        {"Extra Fast from the start", ten, false, {}, 1, 210, "5,6,7,8,9,10,", 0},
        {"Extra Slow throughout", ten, true, {}, -1, 210, "5,6,7,8,9,10,", 210},
        // The first pass has five rows (positions 0 to 4 with 5 to 9).
        {"a switch in a pass's second row", ten, true,
         [&](Program& p) { click(p, 2, SpeedBox::Fast); }, 6, 210, "5,6,7,8,9,10,", 2},
        {"a switch in a pass's last row", ten, true,
         [&](Program& p) { click(p, 5, SpeedBox::Fast); }, 6, 210, "5,6,7,8,9,10,", 5},
        {"a Stop and a switch", ten, true,
         [&](Program& p) {
             if (p.window.dispatches == 2) {
                 StopGeneration(p.state());
                 p.window.setChecked(SpeedBox::Fast, true);
             }
         },
         -1, 5, "1,2,3,4,5,10,", 2},
        // A nested Start that stops in its parser has resized the list: longer, the first ten
        // as before ("11" converted, "123" stops it): the run's combinations go on as they were.
        {"a nested Start left the list longer", ten, true,
         nestedStartThenFast("1,2,3,4,5,6,7,8,9,10,11,123,"), 6, 210, "5,6,7,8,9,10,", 1},
        // A first number changed under the run: its rows hold the 1 it read until position 1
        // moves on (after 126 rows), and from there the list's numbers again.
        {"a nested Start changed a number the run has read", ten, true,
         nestedStartThenFast("9,2,3,4,5,6,7,8,9,10,11,123,"), 127, 210, "5,6,7,8,9,10,", 1},
        // The run ends where the list does.
        {"a nested Start left the list shorter", ten, true,
         nestedStartThenFast("1,2,3,4,5,6,7,8,123,"), -1, 4, "1,2,3,4,5,9,", 1},
    };
    for (const Case& c : cases) {
        Program p;
        p.window.lines = {c.selection};
        p.window.slow = c.slow;
        p.window.fast = !c.slow;
        if (c.atDispatch) p.window.onDispatch = [&] { c.atDispatch(p); };
        p.start();
        const ResultsGrid& g = p.window.resultsGrid;
        const QString name = QString::fromLatin1(c.name);
        QVERIFY2(g.rowCount() == c.rows + 1, qPrintable(name));
        QVERIFY2(p.window.combinationText == QString::number(c.rows), qPrintable(name));
        QVERIFY2(p.window.moneyText == CostText(c.rows), qPrintable(name));
        QVERIFY2(p.window.runningCount == c.rows, qPrintable(name));
        QVERIFY2(rowText(g, c.rows) == c.lastRow, qPrintable(name + ": " + rowText(g, c.rows)));
        QVERIFY2(p.window.dispatches == c.dispatches, qPrintable(name));
        for (int row = 1; row <= c.rows; ++row) {
            const bool inRange = c.firstRangeRow > 0 && row >= c.firstRangeRow;
            QVERIFY2(g.isRangeRow(row) == inRange,
                     qPrintable(QStringLiteral("%1: row %2").arg(name).arg(row)));
        }
        QVERIFY2(g.rangeCount() == (c.firstRangeRow > 0 ? 1 : 0), qPrintable(name));
    }

    // With the rows of the run already written one by one, the same grid as the table shows.
    Program bulk;
    bulk.window.lines = {ten};
    bulk.window.onDispatch = [&] { click(bulk, 3, SpeedBox::Fast); };
    bulk.start();
    const QStringList expected =
        QStringList{",,,,,,"} + combinationTexts({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    QCOMPARE(rowTexts(bulk.window.resultsGrid), expected);

    // A grid too full for the rest of the run: row by row to the row that fails, as ever.
    Program full;
    full.window.lines = {ten};
    full.window.onDispatch = [&] {
        if (full.window.dispatches == 3) {
            full.window.resultsGrid.setRowCount(ResultsGrid::kCapacity - 100);
            full.window.setChecked(SpeedBox::Fast, true);
        }
    };
    QVERIFY_THROWS_EXCEPTION(NumbrelError, full.start());
    QCOMPARE(full.window.resultsGrid.rowCount(), ResultsGrid::kCapacity);
    QCOMPARE(full.window.combinationText, QStringLiteral("103"));
    QCOMPARE(rowTexts(full.window.resultsGrid, 104).mid(1), expected.mid(1, 103));
    QCOMPARE(full.window.resultsGrid.rangeCount(), 0);
}

void TestGenerationRun::fortyNineNumbersAtExtraFast() {
    // The whole run as one range: every row read in order is the listing's.
    Program p;
    QString text;
    for (int i = 1; i <= 49; ++i)
        text += QString::number(i) + ",";
    p.window.lines = {text};
    p.window.slow = false;
    p.window.fast = true;
    p.window.answers = {MessageAnswer::Yes};
    p.start();
    const ResultsGrid& g = p.window.resultsGrid;
    QCOMPARE(g.rowCount(), 13983817);
    QCOMPARE(p.window.combinationText, QStringLiteral("13983816"));
    QCOMPARE(p.window.moneyText, QStringLiteral("34959540"));
    QCOMPARE(g.rangeCount(), 1);
    GridRowReader reader(g, 0, g.rowCount());
    QCOMPARE(reader.next(), std::string_view(",,,,,,"));
    bool same = true;
    int row = 1;
    forEachSixOf(49, [&](const std::array<int, 6>& positions) {
        char expected[32];
        char* out = expected;
        for (const int position : positions) {
            const int number = position + 1; // the selection is 1 to 49
            if (number >= 10) *out++ = static_cast<char>('0' + number / 10);
            *out++ = static_cast<char>('0' + number % 10);
            *out++ = ',';
        }
        same = reader.next() == std::string_view(expected, static_cast<std::size_t>(out - expected));
        ++row;
        return same;
    });
    QVERIFY2(same, qPrintable(QStringLiteral("row %1").arg(row - 1)));
    QVERIFY(reader.atEnd());

}

void TestGenerationRun::costText_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    QTest::newRow("0") << 0 << "0" << "0";
    QTest::newRow("1") << 1 << "2.5" << "2,5";
    QTest::newRow("7") << 7 << "17.5" << "17,5";
    QTest::newRow("14") << 14 << "35" << "35";
    QTest::newRow("28") << 28 << "70" << "70";
    QTest::newRow("30 numbers") << 593775 << "1484437.5" << "1484437,5";
    QTest::newRow("49 numbers") << 13983816 << "34959540" << "34959540";
}

void TestGenerationRun::costText() {
    QFETCH(int, count);
    QFETCH(QString, english);
    QFETCH(QString, german);
    QCOMPARE(CostText(count, QLocale(QLocale::English, QLocale::UnitedStates)), english);
    QCOMPARE(CostText(count, QLocale(QLocale::German, QLocale::Germany)), german);
}

QTEST_APPLESS_MAIN(TestGenerationRun)
#include "tst_generationrun.moc"
