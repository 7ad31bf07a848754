#include "CombinationEnumerator.h"
#include "Combinations.h"

#include <QTest>

#include <vector>

using namespace numbrel;

namespace {

using Rows = std::vector<CombinationRow>;

Rows enumerate(const SelectionNumbers& list) {
    Rows rows;
    bool generating = false;
    EnumerateCombinations(list, generating, [&](const CombinationRow& row) {
        QVERIFY(generating);
        rows.push_back(row);
    });
    if (generating)
        rows.clear(); // must be false on return; make the caller's comparison fail loudly
    return rows;
}

SelectionNumbers iota(int n, int first = 1) {
    SelectionNumbers list;
    for (int i = 0; i < n; ++i)
        list.push_back(first + i);
    return list;
}

CombinationRow r(int a, int b, int c, int d, int e, int f) { return {a, b, c, d, e, f}; }

} // namespace

class TestEnumerator : public QObject {
    Q_OBJECT
private slots:
    void matchesReference();
    void examples();
    void fortyNine();
    void stop_data();
    void stop();
    void shrinkingListIsNeverReadPastItsEnd();
};

void TestEnumerator::matchesReference() {
    for (int n = 0; n <= 12; ++n) {
        // Distinct values that do not follow the index order, so a mix-up of positions shows.
        SelectionNumbers list;
        for (int i = 0; i < n; ++i)
            list.push_back((i * 37) % 53);
        QCOMPARE(enumerate(list), allCombinations(list));
    }
}

void TestEnumerator::examples() {
    QCOMPARE(enumerate(iota(7)), (Rows{r(1, 2, 3, 4, 5, 6), r(1, 2, 3, 4, 5, 7), r(1, 2, 3, 4, 6, 7),
                                       r(1, 2, 3, 5, 6, 7), r(1, 2, 4, 5, 6, 7), r(1, 3, 4, 5, 6, 7),
                                       r(2, 3, 4, 5, 6, 7)}));
    QCOMPARE(enumerate({3, 1, 4, 1, 5, 9}), Rows{r(3, 1, 4, 1, 5, 9)});
    QCOMPARE(enumerate({7, 3, 9, 1, 12, 4, 4, 2}).front(), r(7, 3, 9, 1, 12, 4));
    QCOMPARE(enumerate({5, 5, 5, 5, 5, 5, 5}), Rows(7, r(5, 5, 5, 5, 5, 5)));
    QCOMPARE(enumerate({1, 1, 2, 3, 4, 5, 6}),
             (Rows{r(1, 1, 2, 3, 4, 5), r(1, 1, 2, 3, 4, 6), r(1, 1, 2, 3, 5, 6), r(1, 1, 2, 4, 5, 6),
                   r(1, 1, 3, 4, 5, 6), r(1, 2, 3, 4, 5, 6), r(1, 2, 3, 4, 5, 6)}));
    QCOMPARE(enumerate({0, 50, 99, 0, 77, 98}), Rows{r(0, 50, 99, 0, 77, 98)});
    for (int n : {10, 15, 20})
        QCOMPARE(enumerate(iota(n)).size(), std::size_t(n == 10 ? 210 : n == 15 ? 5005 : 38760));
}

void TestEnumerator::fortyNine() {
    const SelectionNumbers list = iota(49);
    bool generating = false;
    long long count = 0;
    CombinationRow first{}, last{}, previous{};
    bool ordered = true;
    EnumerateCombinations(list, generating, [&](const CombinationRow& row) {
        if (count == 0)
            first = row;
        else if (!(previous < row))
            ordered = false;
        previous = last = row;
        ++count;
    });
    QCOMPARE(count, 13983816LL);
    QVERIFY(ordered); // values rise with the indices here, so rows must rise strictly
    QCOMPARE(first, r(1, 2, 3, 4, 5, 6));
    QCOMPARE(last, r(44, 45, 46, 47, 48, 49));
    QVERIFY(!generating);
}

void TestEnumerator::stop_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("stopAtRow"); // 1-based row during which Stop arrives
    QTest::addColumn<int>("rowsOut");
    QTest::newRow("first row of 8") << 8 << 1 << 3;
    QTest::newRow("middle of the first pass") << 8 << 2 << 3;
    QTest::newRow("last row of a pass") << 8 << 3 << 3;
    QTest::newRow("first row of the second pass") << 8 << 4 << 5;
    QTest::newRow("very last row") << 8 << 28 << 28;
    QTest::newRow("first row of 49") << 49 << 1 << 44;
}

void TestEnumerator::stop() {
    QFETCH(int, n);
    QFETCH(int, stopAtRow);
    QFETCH(int, rowsOut);
    bool generating = false;
    int rows = 0;
    Rows seen;
    const SelectionNumbers list = iota(n);
    EnumerateCombinations(list, generating, [&](const CombinationRow& row) {
        ++rows;
        seen.push_back(row);
        if (rows == stopAtRow)
            generating = false; // what Stop does from inside the row's event dispatch
    });
    QCOMPARE(rows, rowsOut);
    QVERIFY(!generating);
    if (n == 8 && stopAtRow == 1)
        QCOMPARE(seen, (Rows{r(1, 2, 3, 4, 5, 6), r(1, 2, 3, 4, 5, 7), r(1, 2, 3, 4, 5, 8)}));
}

void TestEnumerator::shrinkingListIsNeverReadPastItsEnd() {
    // A nested Start can shrink the list while a row is being handled. The run then ends
    // rather than reading past the list. The memory past the new end is poisoned with -1, so
    // a stale read shows up as a value even where no sanitizer would notice it.
    for (int newLength : {0, 3, 6, 7, 9}) {
        SelectionNumbers list = iota(10);
        bool generating = false;
        Rows seen;
        EnumerateCombinations(list, generating, [&](const CombinationRow& row) {
            seen.push_back(row);
            if (seen.size() == 1) {
                list.assign(10, -1);
                list.resize(static_cast<std::size_t>(newLength));
                for (int i = 0; i < newLength; ++i)
                    list[static_cast<std::size_t>(i)] = 100 + i;
            }
        });
        QVERIFY(!generating);
        for (const CombinationRow& row : seen)
            for (int value : row)
                QVERIFY2((value >= 1 && value <= 10) || (value >= 100 && value < 100 + newLength),
                         qPrintable(QString::number(value)));
    }
}

QTEST_APPLESS_MAIN(TestEnumerator)
#include "tst_enumerator.moc"
