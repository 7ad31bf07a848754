/*
 * Checks the press that fills a results grid with ten six-number picks, and the repair step that
 * removes duplicates within a pick. Most tests queue exact draws in a scripted generator, run the
 * press or the repair, then compare the result with text built from a copy of those draws, so draw
 * order and draw count are pinned as well as the numbers. The last two tests use the clock-seeded
 * generator, once for the spread of its numbers and once with a fake clock to show what the seed
 * depends on.
 */
#include "FakeClock.h"
#include "FakeQuickPickWindow.h"
#include "GridTexts.h"
#include "QuickPick.h"
#include "ResultsGrid.h"
#include "ScriptedRandom.h"

#include <QStringList>
#include <QTest>

#include <algorithm>
#include <array>
#include <deque>
#include <set>

using namespace numbrel;

namespace {

// Draws without any duplicate inside a pick: pick r of a press holds
// (start + 6r + k) % 49 + 1 for k = 0..5.
std::deque<int> distinctDraws(int start, int count) {
    // Six consecutive values modulo 49 never coincide, so picks built from these draws need no
    // repair and consume exactly six draws each.
    std::deque<int> out;
    for (int i = start; i < start + count; ++i)
        out.push_back(i % 49 + 1);
    return out;
}

// Builds a row in the form the grid's row text takes, with a comma after the last number too. The
// draws must hold at least 6 * (row + 1) entries, and the mapping is right only if no earlier pick
// used a replacement draw.
QString pickText(const std::deque<int>& draws, int row) {
    QString text;
    for (int k = 0; k < 6; ++k)
        text += QString::number(draws[static_cast<std::size_t>(row * 6 + k)]) + u',';
    return text;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without that ending.
class TestQuickPick : public QObject {
    Q_OBJECT
private slots:
    void repair_data();
    void repair();
    void gridEffects_data();
    void gridEffects();
    void eachPickIsRepaired();
    void secondPressReplacesEveryPick();
    void clockSeededPicksCoverOneToFortyNine();
    void pressesAtDifferentMomentsDiffer();
};

void TestQuickPick::repair_data() {
    QTest::addColumn<QList<int>>("first");
    QTest::addColumn<QList<int>>("replacements");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("passes");

    // Trace: pivot 0 turns position 1 into 5 again and position 3 into 11. Pivot 1 then matches
    // position 0, which becomes 12. Pivot 1 runs once more without a match, pivot 2 turns position
    // 5 into 13, and pivots 1 to 5 finish clean: 4 + 5 = 9 passes.
    QTest::newRow("worked example: pivot falls back to 0 twice in one pass")
        << QList<int>{5, 5, 7, 5, 9, 7} << QList<int>{5, 11, 12, 13}
        << QList<int>{12, 5, 7, 11, 9, 13} << 9;
    // In pass 2 position 0 becomes 7 and the same pass then replaces position 4 (also 7).
    QTest::newRow("worked example: later positions compared with position 0")
        << QList<int>{4, 4, 6, 2, 7, 9} << QList<int>{4, 7, 5} << QList<int>{7, 4, 6, 2, 5, 9} << 7;
    QTest::newRow("no duplicates: pivots 0 to 5")
        << QList<int>{3, 1, 4, 49, 5, 9} << QList<int>{} << QList<int>{3, 1, 4, 49, 5, 9} << 6;
    QTest::newRow("all six equal") << QList<int>{3, 3, 3, 3, 3, 3} << QList<int>{1, 2, 4, 5, 6}
                                   << QList<int>{3, 1, 2, 4, 5, 6} << 6;
    // The first replacement, 2, removes the clash with position 0 but equals position 1, so pivot
    // 1 has to draw again: two passes with a match, then five clean ones.
    QTest::newRow("replacement collides again")
        << QList<int>{1, 2, 3, 4, 5, 1} << QList<int>{2, 6} << QList<int>{1, 2, 3, 4, 5, 6} << 7;
    // Pivots 0 to 4 take five passes, the last of which replaces position 5; pivots 1 to 5 then
    // take five more.
    QTest::newRow("match at pivot 4 restarts from pivot 1")
        << QList<int>{1, 2, 3, 4, 5, 5} << QList<int>{6} << QList<int>{1, 2, 3, 4, 5, 6} << 10;
}

void TestQuickPick::repair() {
    QFETCH(QList<int>, first);
    QFETCH(QList<int>, replacements);
    QFETCH(QList<int>, expected);
    QFETCH(int, passes);

    CombinationRow values;
    // Each data row must list exactly six numbers, since the copy does not check the length
    // against the destination.
    std::copy(first.begin(), first.end(), values.begin());
    ScriptedRandom random;
    random.draws.assign(replacements.begin(), replacements.end());

    QCOMPARE(RepairDuplicates(values, random), passes);
    QCOMPARE(QList<int>(values.begin(), values.end()), expected);
    // An empty queue and no overruns together mean that the repair drew exactly as many
    // replacements as the row lists.
    QVERIFY2(random.draws.empty(), "not every replacement draw was used");
    QCOMPARE(random.overruns, 0);
}

void TestQuickPick::gridEffects_data() {
    QTest::addColumn<int>("rowsBefore");
    QTest::addColumn<bool>("written"); // false: the grid as the program starts

    QTest::newRow("right after start-up") << 6 << false;
    QTest::newRow("after a Start with no combinations") << 1 << true;
    QTest::newRow("after 3 combinations") << 4 << true;
    QTest::newRow("after 9 combinations") << 10 << true;
    QTest::newRow("after 20 combinations") << 21 << true;
    QTest::newRow("after 924 combinations") << 925 << true;
}

// Blanks exactly the rows shown when the press began, writes ten picks into rows 0 to 9 and
// leaves hidden text beyond them alone.
void TestQuickPick::gridEffects() {
    QFETCH(int, rowsBefore);
    QFETCH(bool, written);

    FakeQuickPickWindow window;
    ResultsGrid& grid = window.resultsGrid;
    // With the row count at rowsBefore these two indexes lie outside the shown rows: the first is
    // directly after them, the second a little further on.
    const int hiddenRows[] = {rowsBefore, rowsBefore + 5};
    if (written) {
        grid.setRowCount(rowsBefore);
        for (int row = 0; row < rowsBefore; ++row)
            grid.setRowNumbers(row, {1, 2, 3, 4, 5, 6});
        // Puts text that is not a number into the last shown row, so blanking is tested on both
        // kinds of content when that row lies beyond the ten picks.
        grid.setCell(5, rowsBefore - 1, QStringLiteral("from a file"));
        for (int row : hiddenRows) {
            grid.setCell(2, row, QStringLiteral("kept"));
            grid.setCell(4, row, QStringLiteral("33"));
        }
    }
    ScriptedRandom random;
    random.draws = distinctDraws(0, 60);
    // Copied before the press, because drawing removes entries from the queue.
    const std::deque<int> draws = random.draws;

    MakeQuickPicks(window, random);

    QCOMPARE(window.memoClears, 1);
    QVERIFY(window.lines.isEmpty());
    QCOMPARE(random.calls.count(QStringLiteral("reseed")), 1);
    QCOMPARE(random.calls.first(), QStringLiteral("reseed"));
    // One reseed plus 60 draws, six for each of ten picks; an extra draw or a second reseed would
    // change the total.
    QCOMPARE(random.calls.size(), 61);

    QStringList expected;
    for (int row = 0; row < 10; ++row)
        expected << pickText(draws, row);
    QCOMPARE(grid.rowCount(), 10);
    QCOMPARE(rowTexts(grid), expected);
    // Pick 8 starts at draw 48, where 48 % 49 + 1 = 49 and the next draw wraps to 1. This literal
    // checks the layout independently of pickText.
    QCOMPARE(rowText(grid, 8), QStringLiteral("49,1,2,3,4,5,"));

    // Runs only where more than ten rows were shown: with 21 rows before, rows 10 to 20 must now
    // be blank although they are hidden.
    for (int row = 10; row < rowsBefore; ++row)
        QCOMPARE(rowText(grid, row), QStringLiteral(",,,,,,"));
    if (written) {
        for (int row : hiddenRows) {
            if (row < 10) continue; // overwritten by a pick, checked above
            QCOMPARE(rowText(grid, row), QStringLiteral(",,kept,,33,,"));
        }
    }
}

void TestQuickPick::eachPickIsRepaired() {
    FakeQuickPickWindow window;
    ScriptedRandom random;
    // The first 19 draws are the two worked examples of repair_data laid end to end: 6 + 4 for
    // pick 0, then 6 + 3 for pick 1. They line up only if a pick is repaired before the next one
    // is drawn.
    random.draws = {5, 5, 7, 5, 9, 7, 5, 11, 12, 13, 4, 4, 6, 2, 7, 9, 4, 7, 5};
    // 48 draws without duplicates feed the remaining eight picks.
    for (int value : distinctDraws(20, 48))
        random.draws.push_back(value);
    const std::deque<int> rest(random.draws.begin() + 19, random.draws.end());

    MakeQuickPicks(window, random);

    QCOMPARE(rowText(window.resultsGrid, 0), QStringLiteral("12,5,7,11,9,13,"));
    QCOMPARE(rowText(window.resultsGrid, 1), QStringLiteral("7,4,6,2,5,9,"));
    for (int row = 2; row < 10; ++row)
        QCOMPARE(rowText(window.resultsGrid, row), pickText(rest, row - 2));
    QVERIFY(random.draws.empty());
    QCOMPARE(random.overruns, 0);
}

void TestQuickPick::secondPressReplacesEveryPick() {
    FakeQuickPickWindow window;
    ScriptedRandom random;
    random.draws = distinctDraws(0, 60);
    MakeQuickPicks(window, random);
    // Starting at 3 makes every pick differ from the first press: pick 0 goes from 1 to 6 to 4 to
    // 9, so a row left over would be noticed.
    random.draws = distinctDraws(3, 60);
    const std::deque<int> second = random.draws;
    MakeQuickPicks(window, random);

    QCOMPARE(window.resultsGrid.rowCount(), 10);
    for (int row = 0; row < 10; ++row)
        QCOMPARE(rowText(window.resultsGrid, row), pickText(second, row));
    QCOMPARE(random.calls.count(QStringLiteral("reseed")), 2);
    // The first press fills calls 0 to 60, so the second reseed at index 61 comes before any draw
    // of the second press.
    QCOMPARE(random.calls.indexOf(QStringLiteral("reseed"), 1), 61);
}

// The real generator over 20,000 presses: only 1 to 49, every one of them, about equally
// often, never twice in a row, and the picks keep their draw order.
void TestQuickPick::clockSeededPicksCoverOneToFortyNine() {
    constexpr int presses = 20000;
    FakeQuickPickWindow window;
    ClockSeededRandom random;
    std::array<int, 50> counts{};
    int unsortedRows = 0;
    for (int press = 0; press < presses; ++press) {
        MakeQuickPicks(window, random);
        QCOMPARE(window.resultsGrid.rowCount(), 10);
        for (int row = 0; row < 10; ++row) {
            std::array<int, 6> pick{};
            for (int column = 0; column < 6; ++column) {
                bool ok = false;
                pick[static_cast<std::size_t>(column)] =
                    window.resultsGrid.cell(column, row).toInt(&ok);
                QVERIFY(ok);
            }
            // A sorted pick can occur by chance, so rows out of order are counted and a single one
            // is enough to show that picks are not sorted.
            if (!std::is_sorted(pick.begin(), pick.end())) ++unsortedRows;
            QCOMPARE(std::set<int>(pick.begin(), pick.end()).size(), std::size_t{6});
            for (int value : pick) {
                // Must come before the count below, which uses the value as an index into 50
                // entries.
                if (value < 1 || value > 49)
                    QFAIL(qPrintable(QStringLiteral("drew %1").arg(value)));
                ++counts[static_cast<std::size_t>(value)];
            }
        }
    }
    QCOMPARE(counts[0], 0);
    const double expected = presses * 10.0 * 6.0 / 49.0; // about 24,490; sd about 155
    for (int value = 1; value <= 49; ++value) {
        const int count = counts[static_cast<std::size_t>(value)];
        // The 5% margin is about 1,224 draws, nearly eight standard deviations, so a fair
        // generator practically never fails here.
        QVERIFY2(count > expected * 0.95 && count < expected * 1.05,
                 qPrintable(QStringLiteral("%1 drawn %2 times").arg(value).arg(count)));
    }
    QVERIFY(unsortedRows > 0);
}

// Generators start from the same state; only the clock reading taken at each press tells
// their picks apart: one tick apart they differ, at the same tick they agree.
void TestQuickPick::pressesAtDifferentMomentsDiffer() {
    const std::uint64_t now = HighResolutionTicks();
    // Builds a new window, clock and generator on each call, so the tick value is the only input
    // that can differ between two results.
    auto picksAt = [](std::uint64_t ticks) {
        FakeQuickPickWindow window;
        FakeClock clock(ticks);
        ClockSeededRandom random(clock.reader());
        MakeQuickPicks(window, random);
        return rowTexts(window.resultsGrid);
    };
    QVERIFY(picksAt(now) != picksAt(now + 1));
    QCOMPARE(picksAt(now), picksAt(now));

    // A second press on the same generator reads the clock again.
    FakeClock clock(now, 1);
    ClockSeededRandom random(clock.reader());
    FakeQuickPickWindow window;
    MakeQuickPicks(window, random);
    const QStringList firstPress = rowTexts(window.resultsGrid);
    MakeQuickPicks(window, random);
    // The clock advances by one per reading, so now + 2 after two presses means one reading per
    // press and none when the generator was constructed.
    QCOMPARE(clock.ticks, now + 2);
    QVERIFY(rowTexts(window.resultsGrid) != firstPress);
    QCOMPARE(firstPress, picksAt(now));
}

QTEST_APPLESS_MAIN(TestQuickPick)
#include "tst_quickpick.moc"
