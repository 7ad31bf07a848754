/*
 * Fills a ResultsGrid and a FakeMemo from a table row, runs BuildListing on them and compares
 * every line that reaches a recording sink. The expected listing is a heading, the memo's lines, a
 * second heading, then the grid's rows from 1 up to the row count, seven to a line. Row 0 is left
 * out, so a row count of 10 lists nine rows. The cells are written after the grid has its row
 * count, which lets a case put text in rows that must not be listed.
 */
#include "FakeMemo.h"
#include "HelpText.h"
#include "ListingLines.h"
#include "ResultsGrid.h"

#include <QTest>

using namespace numbrel;

namespace {

class RecordingSink : public ListingSink {
public:
    // Each call becomes one entry, so the comparison also catches a combination line broken at the
    // wrong place.
    void printLine(const QString& line) override { lines.append(line); }
    QStringList lines;
};

enum class Fill {
    None,      // every cell empty
    AfterRun,  // rows 1.. hold 1 2 3 4 5 6, 1 2 3 4 5 7, ...
    QuickPick, // rows 0.. hold 1 2 3 4 5 6, 2 3 4 5 6 7, ...
    Opened,    // row 1 holds texts an opened file can give, some cells left empty
};

const QString kExampleSelection = QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,");

// Both headings are expected even when the memo and the combinations are empty. Inside the test
// class this function needs the leading ::, because the plain name finds the slot listing() there.
QStringList listing(const QStringList& memo, const QStringList& combinationLines) {
    return QStringList{QStringLiteral("Selected Numbers:")} + memo +
           QStringList{QStringLiteral("Combinations...")} + combinationLines;
}

} // namespace

// Makes Fill known to Qt's meta-type system, which carries the values of the test columns. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Fill)

class TestListingLines : public QObject {
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
};

void TestListingLines::listing_data() {
    QTest::addColumn<QStringList>("memo");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<int>("filledRows");
    QTest::addColumn<QStringList>("expected");

    const QStringList none;
    const QStringList example{kExampleSelection};
    // A listed row is six cell texts, each followed by a comma, then four spaces, so empty cells
    // leave just the commas and the spaces.
    const QString emptyRow = QStringLiteral(",,,,,,    ");

    // Row 0 is the one row counted, so nothing is listed although five rows hold numbers, and no
    // blank line follows the second heading.
    QTest::newRow("row count 1, empty memo")
        << none << 1 << Fill::AfterRun << 5 << ::listing(none, {});
    // Rows 1 to 9 split into seven and two. The last number is 6 + i, so it runs from 6 in row 1
    // to 14 in row 9.
    QTest::newRow("example") << example << 10 << Fill::AfterRun << 9
                             << ::listing(example, {
                                                       "1,2,3,4,5,6,    1,2,3,4,5,7,    "
                                                       "1,2,3,4,5,8,    1,2,3,4,5,9,    "
                                                       "1,2,3,4,5,10,    1,2,3,4,5,11,    "
                                                       "1,2,3,4,5,12,    ",
                                                       "1,2,3,4,5,13,    1,2,3,4,5,14,    ",
                                                   });
    // Exactly seven rows fill one line, and no empty line may follow it.
    QTest::newRow("seven rows") << example << 8 << Fill::AfterRun << 7
                                << ::listing(example, {
                                                          "1,2,3,4,5,6,    1,2,3,4,5,7,    "
                                                          "1,2,3,4,5,8,    1,2,3,4,5,9,    "
                                                          "1,2,3,4,5,10,    1,2,3,4,5,11,    "
                                                          "1,2,3,4,5,12,    ",
                                                      });
    QTest::newRow("fourteen rows") << example << 15 << Fill::AfterRun << 14
                                   << ::listing(example, {
                                                             "1,2,3,4,5,6,    1,2,3,4,5,7,    "
                                                             "1,2,3,4,5,8,    1,2,3,4,5,9,    "
                                                             "1,2,3,4,5,10,    1,2,3,4,5,11,    "
                                                             "1,2,3,4,5,12,    ",
                                                             "1,2,3,4,5,13,    1,2,3,4,5,14,    "
                                                             "1,2,3,4,5,15,    1,2,3,4,5,16,    "
                                                             "1,2,3,4,5,17,    1,2,3,4,5,18,    "
                                                             "1,2,3,4,5,19,    ",
                                                         });
    // Rows beyond the row count keep their text but are not listed.
    QTest::newRow("hidden rows not printed")
        << example << 4 << Fill::AfterRun << 12
        << ::listing(example, {"1,2,3,4,5,6,    1,2,3,4,5,7,    1,2,3,4,5,8,    "});
    QTest::newRow("start-up: help text and five empty rows")
        << numbrel::StartupHelpText() << 6 << Fill::None << 0
        << ::listing(numbrel::StartupHelpText(),
                     {emptyRow + emptyRow + emptyRow + emptyRow + emptyRow});
    // Empty rows are listed like filled ones: a row count of 9 gives eight rows, seven on the
    // first line and one on the second.
    QTest::newRow("empty rows after a run, empty memo")
        << none << 9 << Fill::None << 0
        << ::listing(none,
                     {emptyRow + emptyRow + emptyRow + emptyRow + emptyRow + emptyRow + emptyRow,
                      emptyRow});
    // Rows 0 to 9 are filled, but 1,2,3,4,5,6 in row 0 must be missing. The listing starts with
    // row 1 and ends with row 9, 10 to 15.
    QTest::newRow("quick pick: row 0 not printed")
        << none << 10 << Fill::QuickPick << 10
        << ::listing(none, {
                               "2,3,4,5,6,7,    3,4,5,6,7,8,    4,5,6,7,8,9,    "
                               "5,6,7,8,9,10,    6,7,8,9,10,11,    7,8,9,10,11,12,    "
                               "8,9,10,11,12,13,    ",
                               "9,10,11,12,13,14,    10,11,12,13,14,15,    ",
                           });
    // Columns 1 and 4 stay empty and show as bare commas. The texts are listed as they stand: 007
    // keeps its zeros and "x y" its space.
    QTest::newRow("cells with other text, some empty")
        << none << 2 << Fill::Opened << 1 << ::listing(none, {"x y,,007,100,,-1,    "});
    QTest::newRow("memo lines as they are")
        << QStringList{QString(), QStringLiteral("  a b  "), QStringLiteral("1,2,")} << 2
        << Fill::None << 0
        << ::listing({QString(), QStringLiteral("  a b  "), QStringLiteral("1,2,")}, {emptyRow});
}

void TestListingLines::listing() {
    QFETCH(QStringList, memo);
    QFETCH(int, rowCount);
    QFETCH(Fill, fill);
    QFETCH(int, filledRows);
    QFETCH(QStringList, expected);

    ResultsGrid grid(rowCount);
    // filledRows may go beyond the row count: with 4 and 12, rows 4 to 12 get text that the
    // listing has to leave out.
    for (int i = 0; i < filledRows; ++i) {
        if (fill == Fill::AfterRun)
            grid.setRowNumbers(i + 1, {1, 2, 3, 4, 5, 6 + i});
        else if (fill == Fill::QuickPick)
            grid.setRowNumbers(i, {1 + i, 2 + i, 3 + i, 4 + i, 5 + i, 6 + i});
        else if (fill == Fill::Opened)
            for (auto [column, text] : {std::pair{0, "x y"}, {2, "007"}, {3, "100"}, {5, "-1"}})
                grid.setCell(column, i + 1, QString::fromLatin1(text));
    }
    FakeMemo fakeMemo(memo);
    RecordingSink sink;
    BuildListing(fakeMemo, grid, sink);
    QCOMPARE(sink.lines, expected);
}

QTEST_APPLESS_MAIN(TestListingLines)
#include "tst_listinglines.moc"
