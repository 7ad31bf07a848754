/*
 * Checks the numbering of six-number combinations out of n, where a combination is six rising
 * zero-based positions and its rank is its zero-based place in the listing. Fixed tables pin the
 * counts and chosen ranks in both directions. Two walks then start from unrank at 0 and move on
 * only through advance, so a wrong step shows up against the independently kept rank.
 */
#include "CombinationRank.h"
#include "Combinations.h"

#include <QTest>

using namespace numbrel;
using ranks::Positions;

// Lets the data table hold Positions in a column and QFETCH read it back.
Q_DECLARE_METATYPE(Positions)

class TestCombinationRank : public QObject {
    Q_OBJECT
private slots:
    void counts_data();
    void counts();
    void rankAndUnrank_data();
    void rankAndUnrank();
    void walkMatchesTheListing();
    void fortyNineNumbers();
};

void TestCombinationRank::counts_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<quint32>("count");
    // Fewer than six numbers give a count of 0, not an error; six give exactly one.
    const std::pair<int, quint32> cases[] = {{0, 0},      {5, 0},        {6, 1},
                                             {7, 7},      {8, 28},       {10, 210},
                                             {15, 5005},  {20, 38760},   {30, 593775},
                                             {48, 12271512}, {49, 13983816}};
    for (const auto& [n, count] : cases)
        QTest::addRow("%d numbers", n) << n << count;
}

void TestCombinationRank::counts() {
    QFETCH(int, n);
    QFETCH(quint32, count);
    QCOMPARE(ranks::combinationCount(n), count);
}

void TestCombinationRank::rankAndUnrank_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<Positions>("positions");
    QTest::addColumn<quint32>("rank");
    QTest::newRow("6: the only one") << 6 << Positions{0, 1, 2, 3, 4, 5} << 0u;
    QTest::newRow("7: second") << 7 << Positions{0, 1, 2, 3, 4, 6} << 1u;
    QTest::newRow("7: third, a new pass") << 7 << Positions{0, 1, 2, 3, 5, 6} << 2u;
    QTest::newRow("7: last") << 7 << Positions{1, 2, 3, 4, 5, 6} << 6u;
    // With position 1 at 0 the other five come from the remaining seven, C(7, 5) = 21 combinations
    // with ranks 0 to 20, so this one has rank 21.
    QTest::newRow("8: first with position 1 moved") << 8 << Positions{1, 2, 3, 4, 5, 6} << 21u;
    QTest::newRow("49: first") << 49 << Positions{0, 1, 2, 3, 4, 5} << 0u;
    // The last position runs from 5 to 48 in the first pass, 44 combinations, hence ranks 0 to 43.
    QTest::newRow("49: end of the first pass")
        << 49 << Positions{0, 1, 2, 3, 4, 48} << 43u;
    QTest::newRow("49: first of the second pass")
        << 49 << Positions{0, 1, 2, 3, 5, 6} << 44u;
    // Position 1 at 0 holds C(48, 5) combinations.
    QTest::newRow("49: position 1 moves") << 49 << Positions{1, 2, 3, 4, 5, 6} << 1712304u;
    QTest::newRow("49: next to last") << 49 << Positions{42, 44, 45, 46, 47, 48} << 13983814u;
    QTest::newRow("49: last") << 49 << Positions{43, 44, 45, 46, 47, 48} << 13983815u;
}

void TestCombinationRank::rankAndUnrank() {
    QFETCH(int, n);
    QFETCH(Positions, positions);
    QFETCH(quint32, rank);
    QCOMPARE(ranks::rankOf(n, positions), rank);
    QCOMPARE(ranks::unrank(n, rank), positions);
}

void TestCombinationRank::walkMatchesTheListing() {
    // For every n up to 13: rank, unrank and advance agree with the listing worked out in the
    // tests' own way, combination by combination, and advance names the first position that
    // moved.
    for (int n = 6; n <= 13; ++n) {
        std::uint32_t index = 0;
        Positions walked = ranks::unrank(n, 0);
        bool same = true;
        forEachSixOf(n, [&](const std::array<int, 6>& p) {
            const Positions expected{p[0], p[1], p[2], p[3], p[4], p[5]};
            same = walked == expected && ranks::rankOf(n, expected) == index &&
                   ranks::unrank(n, index) == expected;
            if (!same) return false;
            const Positions before = walked;
            const int moved = ranks::advance(n, walked);
            // At the last combination advance must return -1 and leave the positions untouched.
            if (index + 1 == ranks::combinationCount(n)) {
                same = moved == -1 && walked == before;
            } else {
                // Everything before the returned index must be unchanged and the entry at it
                // different: for n = 7, 0,1,2,3,4,6 becomes 0,1,2,3,5,6 and the result is 4.
                // Testing for moved >= 0 first keeps -1 from being used as an index.
                same = moved >= 0 && std::equal(before.begin(), before.begin() + moved,
                                                walked.begin()) &&
                       before[static_cast<std::size_t>(moved)] != walked[static_cast<std::size_t>(moved)];
            }
            ++index;
            return same;
        });
        QVERIFY2(same, qPrintable(QStringLiteral("n = %1, rank %2").arg(n).arg(index)));
        QCOMPARE(index, ranks::combinationCount(n));
    }
}

void TestCombinationRank::fortyNineNumbers() {
    // All 13,983,816 by advance; every 9,973rd checked against rank and unrank.
    Positions p = ranks::unrank(49, 0);
    std::uint32_t rank = 0;
    do {
        if (rank % 9973 == 0) {
            QCOMPARE(ranks::rankOf(49, p), rank);
            QCOMPARE(ranks::unrank(49, rank), p);
        }
        // Counted before advance is tried, so after the failing call rank equals the number of
        // combinations visited, while p still holds the last one.
        ++rank;
    } while (ranks::advance(49, p) >= 0);
    QCOMPARE(rank, 13983816u);
    QCOMPARE(p, (Positions{43, 44, 45, 46, 47, 48}));
}

QTEST_APPLESS_MAIN(TestCombinationRank)
#include "tst_combinationrank.moc"
