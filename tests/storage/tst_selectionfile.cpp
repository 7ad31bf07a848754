/*
 * Checks, with Qt Test, how a selection file is written from a ResultsGrid and read back into a
 * memo and a grid. The first line of a file is the selection and goes to the memo; the lines after
 * it are rows, stored from row 1 on. Saving is compared byte by byte, while opening is tried both
 * through the calls that take a path and by feeding SelectionFileReader the same bytes in pieces.
 * Failures are turned into texts by outcomeOf, so a test can check the message and also what the
 * grid and memo hold afterwards. Tests that touch files make their own temporary folder, grid and
 * memo, so they do not depend on each other's order.
 */
#include "ChildProcess.h"
#include "CombinationEnumerator.h"
#include "Combinations.h"
#include "FakeFileDialog.h"
#include "FakeMemo.h"
#include "FileErrors.h"
#include "FileOwners.h"
#include "Files.h"
#include "GridTexts.h"
#include "MemoAppender.h"
#include "NumbrelError.h"
#include "OrdinaryUser.h"
#include "Outcome.h"
#include "ResultsGrid.h"
#include "ScratchFileSystem.h"
#include "SelectionFile.h"
#include "SelectionFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace numbrel;

namespace {

// Sets grid rows from texts of six comma-separated cells; an empty text leaves the row alone.
void fillRows(ResultsGrid& grid, const QStringList& rows) {
    // The list index is the grid row, so a table that must leave row 0 alone starts with an empty
    // text. Rows past the grid's row count are filled as well, which several tests rely on.
    for (int row = 0; row < rows.size(); ++row) {
        if (rows[row].isEmpty()) continue;
        // A text with fewer than six fields blanks the remaining cells, because value() gives an
        // empty string past the end. So "a b" clears columns 1 to 5, and ",,,,," blanks a whole
        // row where "" would skip it.
        const QStringList cells = rows[row].split(QLatin1Char(','));
        for (int column = 0; column < ResultsGrid::kColumns; ++column)
            grid.setCell(column, row, cells.value(column));
    }
}

// Test tables hold QList<int>, which Qt's meta-type system knows without registration; the code
// under test takes SelectionNumbers. Order, duplicates and values are passed on unchecked.
SelectionNumbers toNumbers(const QList<int>& list) {
    return SelectionNumbers(list.begin(), list.end());
}

// A row as rowTexts gives it, with a comma after the last cell too. The text that fills such a row
// has no final comma, and a blank row reads as six commas.
const QString kMarked = QStringLiteral("x,x,x,x,x,x,");

// A grid of `rows` - 1 numbered rows.
std::unique_ptr<ResultsGrid> numberedGrid(int rows) {
    // The remainder keeps the sixth number within 0 to 99 however many rows are asked for: row 250
    // gets 1,2,3,4,5,50. Row 0 is left unset.
    auto grid = std::make_unique<ResultsGrid>(rows);
    for (int row = 1; row < rows; ++row)
        grid->setRowNumbers(row, {1, 2, 3, 4, 5, row % 100});
    return grid;
}

// A test that would hang ends the test process by SIGALRM instead.
class Watchdog {
public:
    // A process has a single alarm, so two of these alive at once would replace each other's time,
    // and the first one destroyed would cancel both.
    explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
    ~Watchdog() { ::alarm(0); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is run
// first to fill the table, then the slot of the same name is run once for each table row and reads
// it with QFETCH.
class TestSelectionFile : public QObject {
    Q_OBJECT
private slots:
    void saveWritesLines_data();
    void saveWritesLines();
    void saveWritesRowsAcrossBlocks();
    void roundTrip();
    void openLines_data();
    void openLines();
    void openAcrossBlocks_data();
    void openAcrossBlocks();
    void openKeepsRunsAsRanges_data();
    void openKeepsRunsAsRanges();
    void cancelChangesNothing();
    void errorNumberTexts_data();
    void errorNumberTexts();
    void specialFiles_data();
    void specialFiles();
    void openUnreadableAsOrdinaryUser();
    void openStopsAtOverlongLine();
    void openStopsAtGridCapacity_data();
    void openStopsAtGridCapacity();
    void openStopsAtTextCapacity();
};

void TestSelectionFile::saveWritesLines_data() {
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QByteArray>("expected");

    // Row count 4 means rows 1 to 3 are written. Row 3 is not set here, so it still gives a line:
    // six empty cells, each followed by its comma.
    QTest::newRow("example") << QList<int>{5, 12, 23, 31, 40, 44, 49} << 4
                             << QStringList{"", "5,12,23,31,40,44", "5,12,23,31,40,49"}
                             << QByteArray("5,12,23,31,40,44,49,\r\n"
                                           "5,12,23,31,40,44,\r\n"
                                           "5,12,23,31,40,49,\r\n"
                                           ",,,,,,\r\n");
    // With no numbers the selection line is just its line end, and row count 6 gives five blank
    // row lines after it.
    QTest::newRow("right after start-up")
        << QList<int>{} << 6 << QStringList{}
        << QByteArray("\r\n,,,,,,\r\n,,,,,,\r\n,,,,,,\r\n,,,,,,\r\n,,,,,,\r\n");
    // Rows 0 and 1 both hold texts, yet neither is below the row count and above 0, so the
    // selection line is the whole file.
    QTest::newRow("row count 1") << QList<int>{1, 2, 3, 4, 5, 6, 7} << 1
                                 << QStringList{"1,2,3,4,5,6", "1,2,3,4,5,7"}
                                 << QByteArray("1,2,3,4,5,6,7,\r\n");
    // Row 0 and rows at or beyond the row count are not written; texts go out as held.
    QTest::newRow("texts as held")
        << QList<int>{0, 99, 7} << 3
        << QStringList{"1,2,3,4,5,6", QString::fromLatin1("07, 5,\xe9,,100,-1"), "a b,,,,,\t",
                       "9,9,9,9,9,9"}
        << QByteArray("0,99,7,\r\n07, 5,\xe9,,100,-1,\r\na b,,,,,\t,\r\n");
}

void TestSelectionFile::saveWritesLines() {
    QFETCH(QList<int>, numbers);
    QFETCH(int, rowCount);
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, expected);

    ResultsGrid grid(rowCount);
    fillRows(grid, rows);
    QTemporaryDir dir;
    const QString path = dir.filePath("sel.txt");
    // The grid may hold more rows than its row count at this point, as in the last table row,
    // where four are filled and the count is 3.
    WriteSelectionFile(path, toNumbers(numbers), grid);
    QCOMPARE(fileBytes(path), expected);
}

// A run's rows kept as a range, with rows of text written over some of them: one longer than
// Save's block, one that does not fit in the rest of a block, short ones between. The file
// holds every row as the grid gives it, each once and in order.
void TestSelectionFile::saveWritesRowsAcrossBlocks() {
    // Twelve numbers give 924 combinations of six, which fill rows 1 to 924 of a grid of 925 rows
    // exactly.
    const SelectionNumbers numberList{3, 5, 8, 13, 21, 34, 55, 89, 90, 91, 97, 99};
    ResultsGrid grid(925);
    grid.setCombinationRows(1, 924, numberList, 0);
    // The texts are placed so that long and short ones meet range rows on both sides: row 17 is
    // far longer than the rows around it, 400 and 401 are neighbours, and 923 leaves one range row
    // to write after it.
    grid.setCell(2, 17, QString(30'000, QLatin1Char('w')));
    grid.setCell(0, 400, QString(3'000, QLatin1Char('t')));
    grid.setCell(5, 401, QStringLiteral("x"));
    grid.setCell(1, 923, QString(5'000, QLatin1Char('e')));
    // Row 500 has no text over it and must still be part of a range; otherwise the test would only
    // exercise rows stored one by one.
    QVERIFY(grid.isRangeRow(500));

    // The expected bytes are built from single cells, which takes a different path from the
    // block-wise writing that is being checked.
    QByteArray expected("3,5,8,13,21,34,55,89,90,91,97,99,\r\n");
    for (int row = 1; row < grid.rowCount(); ++row) {
        for (int column = 0; column < ResultsGrid::kColumns; ++column)
            expected += grid.cell(column, row).toLatin1() + ',';
        expected += "\r\n";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("sel.txt");
    WriteSelectionFile(path, numberList, grid);
    QCOMPARE(fileBytes(path), expected);
    // The expected bytes come from the same grid as the file, so a wrong cell would appear in
    // both. This ties them to a known value: the last combination is the last six of the twelve
    // numbers.
    QVERIFY(expected.endsWith("\r\n55,89,90,91,97,99,\r\n"));
}

void TestSelectionFile::roundTrip() {
    const SelectionNumbers numberList{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ResultsGrid saved(1);
    bool generating = false;
    // The grid grows by one row before each combination is stored in the new last row, so the
    // first one lands in row 1 and 924 combinations end at row count 925.
    EnumerateCombinations(numberList, generating, [&saved](const CombinationRow& row) {
        saved.setRowCount(saved.rowCount() + 1);
        saved.setRowNumbers(saved.rowCount() - 1, row);
    });
    QCOMPARE(saved.rowCount(), 925);
    // Row 1 gets texts that a conversion to numbers would alter, such as " 7" and "07", plus a
    // character above ASCII. Row 2 becomes blank, and both must come back the same.
    fillRows(saved, {"", QString::fromLatin1(" 7,\xe9,07,,abc,100"), ",,,,,"});

    QTemporaryDir dir;
    const QString path = dir.filePath("run.txt");
    FakeFileDialog dialog;
    dialog.name = path;
    AskAndWriteSelectionFile(dialog, dir.path(), numberList, saved);

    // The row count is set beforehand because opening does not change it. The text in row 0 and
    // the earlier memo line show that opening leaves row 0 alone and appends to the memo.
    ResultsGrid opened(925);
    opened.setCell(0, 0, "row 0");
    FakeMemo memo;
    memo.lines << "earlier";
    AskAndReadSelectionFile(dialog, dir.path(), memo, opened);

    QCOMPARE(dialog.asked, QStringList({"save", "open"}));
    for (const FileDialogRequest& request : dialog.requests) {
        QCOMPARE(request.initialDir, dir.path());
        QCOMPARE(request.filter, QStringLiteral("Text files (*.txt)"));
    }
    QCOMPARE(memo.lines, QStringList({"earlier", "1,2,3,4,5,6,7,8,9,10,11,12,"}));
    QCOMPARE(opened.rowCount(), 925);
    QCOMPARE(opened.cell(0, 0), QStringLiteral("row 0"));
    // Comparing cells rather than file bytes shows that the two rows of texts survive as well as
    // the 922 combinations after them.
    for (int row = 1; row < 925; ++row)
        for (int column = 0; column < ResultsGrid::kColumns; ++column)
            QCOMPARE(opened.cell(column, row), saved.cell(column, row));
}

void TestSelectionFile::openLines_data() {
    // Opened into a grid of row count 4 whose rows 0 to 5 all hold "x" in every cell.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("memo");
    QTest::addColumn<QStringList>("rows"); // rows 0 to 5 afterwards

    const QStringList untouched{kMarked, kMarked, kMarked, kMarked, kMarked, kMarked};
    // Gives the six expected rows with the given ones placed from row 1 on; the rest stay marked,
    // which shows that opening did not touch them. At most five may be given, since the sixth
    // would index past the list.
    auto rows = [&](const QStringList& from1) {
        QStringList all = untouched;
        for (int i = 0; i < from1.size(); ++i)
            all[i + 1] = from1[i];
        return all;
    };

    QTest::newRow("empty file") << QByteArray() << QStringList{} << untouched;
    // Ctrl-Z ends the data wherever it stands. Here nothing comes before it, so not even an empty
    // selection line reaches the memo.
    QTest::newRow("starts with Ctrl-Z") << QByteArray("\x1a"
                                                      "1,2,3,4,5,6,7,\r\n1,2,3,4,5,6,\r\n")
                                        << QStringList{} << untouched;
    QTest::newRow("CR LF") << QByteArray("1,2,3,4,5,6,7,\r\n1,2,3,4,5,6,\r\n1,2,3,4,5,7,\r\n")
                           << QStringList{"1,2,3,4,5,6,7,"}
                           << rows({"1,2,3,4,5,6,", "1,2,3,4,5,7,"});
    QTest::newRow("CR alone") << QByteArray("7,8,\r1,2,3,4,5,6,\r") << QStringList{"7,8,"}
                              << rows({"1,2,3,4,5,6,"});
    QTest::newRow("one line") << QByteArray("1,2,3,\r\n") << QStringList{"1,2,3,"} << untouched;
    // An empty first line that has a line end is still the selection line: the memo gets one empty
    // entry and "4," becomes row 1, not the selection.
    QTest::newRow("empty first line")
        << QByteArray("\r\n4,\r\n") << QStringList{""} << rows({"4,,,,,,"});
    // LF alone does not end a line, so all the bytes form one selection line with the LFs kept in
    // it.
    QTest::newRow("LF-only line ends")
        << QByteArray("1,2,\n3,4,\n5,6,\n") << QStringList{"1,2,\n3,4,\n5,6,\n"} << untouched;
    // One LF directly after a CR belongs to that line end, and any other is text. After "6,\r\n"
    // the next LF is therefore the first character of row 2, which gives the cell "\n7".
    QTest::newRow("lone LF inside lines")
        << QByteArray("1,2,\n3,\r\n5,\n6,\r\n\n7\r\n") << QStringList{"1,2,\n3,"}
        << rows({"5,\n6,,,,,", "\n7,,,,,,"});
    // The second CR ends an empty line. That line counts as a row and blanks row 1, so "1," goes
    // to row 2.
    QTest::newRow("CR CR: an empty row line")
        << QByteArray("s\r\r1,\r") << QStringList{"s"} << rows({",,,,,,", "1,,,,,,"});
    // What stands before the Ctrl-Z is stored as if the line had ended there; "3,4" and the line
    // after it are dropped.
    QTest::newRow("Ctrl-Z inside a row line") << QByteArray("s\r\n1,2\x1a"
                                                            "3,4\r\n5,\r\n")
                                              << QStringList{"s"} << rows({"1,2,,,,,"});
    // No line has begun when the Ctrl-Z comes, so no blank row is stored and row 2 keeps its
    // marks.
    QTest::newRow("Ctrl-Z after a line end")
        << QByteArray("s\r\n1,\r\n\x1a\r\n2,\r\n") << QStringList{"s"} << rows({"1,,,,,,"});
    QTest::newRow("last line without an end")
        << QByteArray("s\r\n1,2,3,4,5,6") << QStringList{"s"} << rows({"1,2,3,4,5,6,"});
    QTest::newRow("first line without an end")
        << QByteArray("1,2,") << QStringList{"1,2,"} << untouched;
    // Cells the line has no field for are blanked, so no "x" of the old row remains beside the new
    // numbers.
    QTest::newRow("short rows") << QByteArray("s\r\n7,8,9,\r\n10\r\n") << QStringList{"s"}
                                << rows({"7,8,9,,,,", "10,,,,,,"});
    QTest::newRow("spaces and tabs kept") << QByteArray("  s \r\n 1, 2 ,\t3,a b,,x\r\n")
                                          << QStringList{"  s "} << rows({" 1, 2 ,\t3,a b,,x,"});
    QTest::newRow("texts that only look like numbers")
        << QByteArray("s\r\n07,00,1,2,3,4\r\n100,-1,5,99,+1,1 \r\n") << QStringList{"s"}
        << rows({"07,00,1,2,3,4,", "100,-1,5,99,+1,1 ,"});
    // Fields after the sixth are dropped and do not spill into the next row: "9," still starts row
    // 2.
    QTest::newRow("more than six fields") << QByteArray("s\r\n1,2,3,4,5,6,7,8\r\n9,\r\n")
                                          << QStringList{"s"} << rows({"1,2,3,4,5,6,", "9,,,,,,"});
    // The grid's row count is 4, yet rows 4 and 5 are stored too. The row count does not limit
    // what is read, and reading does not raise it.
    QTest::newRow("more row lines than rows")
        << QByteArray("s\r\n1,\r\n2,\r\n3,\r\n4,\r\n5,\r\n") << QStringList{"s"}
        << rows({"1,,,,,,", "2,,,,,,", "3,,,,,,", "4,,,,,,", "5,,,,,,"});
    // Each byte becomes the character of the same code, as in Latin-1, so byte 0x80 comes back as
    // U+0080 and nothing is decoded as UTF-8.
    QTest::newRow("single-byte text")
        << QByteArray("\xe9\xff,\r\n\xe9,\x80\r\n") << QStringList{QString::fromLatin1("\xe9\xff,")}
        << rows({QString::fromLatin1("\xe9,\x80,,,,,")});
}

void TestSelectionFile::openLines() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, memo);
    QFETCH(QStringList, rows);

    QTemporaryDir dir;
    const QString path = dir.filePath("in.txt");
    QVERIFY(writeBytes(path, file));
    ResultsGrid grid(4);
    fillRows(grid, QStringList(6, QStringLiteral("x,x,x,x,x,x")));
    FakeMemo memoList;
    ReadSelectionFile(path, memoList, grid);
    QCOMPARE(memoList.lines, memo);
    QCOMPARE(rowTexts(grid, 6), rows);
    QCOMPARE(grid.rowCount(), 4);

    // The reader fed the same bytes in pieces gives the same, wherever the pieces end: cut
    // in two at every point, and one byte at a time with an empty piece between bytes.
    const auto readInPieces = [&](const QList<qsizetype>& cuts) {
        // A fresh grid and memo for each set of cuts, so that rows left by an earlier attempt
        // cannot hide a missing one.
        ResultsGrid pieceGrid(4);
        fillRows(pieceGrid, QStringList(6, QStringLiteral("x,x,x,x,x,x")));
        FakeMemo pieceMemo;
        SelectionFileReader reader(pieceMemo, pieceGrid);
        qsizetype from = 0;
        bool more = true;
        for (const qsizetype cut : cuts) {
            // After feed() returns false no further piece is given, which is how a Ctrl-Z stops
            // the reading. The loop still runs on to its end, and finish() is called in either
            // case.
            if (more) more = reader.feed(std::string_view(file.constData() + from, cut - from));
            from = cut;
        }
        if (more) reader.feed(std::string_view(file.constData() + from, file.size() - from));
        reader.finish();
        return pieceMemo.lines == memo && rowTexts(pieceGrid, 6) == rows;
    };
    // The cuts at 0 and at the file's size make one of the two pieces empty, which must not count
    // as the end of the data.
    for (qsizetype cut = 0; cut <= file.size(); ++cut)
        QVERIFY2(readInPieces({cut}), qPrintable(QStringLiteral("cut at %1").arg(cut)));
    // Each position is listed twice, and the second cut yields the empty piece. A file of two
    // bytes gives the cuts 0,0,1,1,2,2, so byte 0, an empty piece, byte 1 and an empty piece
    // follow the first two empty ones.
    QList<qsizetype> everyByte;
    for (qsizetype cut = 0; cut <= file.size(); ++cut)
        everyByte << cut << cut;
    QVERIFY(readInPieces(everyByte));
}

void TestSelectionFile::openAcrossBlocks_data() {
    // Open reads in blocks; line ends and fields must come out the same wherever a block ends.
    QTest::addColumn<int>("firstLineLength");
    const int block = static_cast<int>(kSelectionReadBlockBytes);
    // With a first line of L bytes, the CR is at offset L, the LF at L+1, "12" at L+2 and L+3, and
    // the comma at L+4. L of one block less 1 puts the CR last in the block, less 3 splits the 1
    // from the 2, and less 4 puts the comma first in the next block.
    QTest::newRow("CR ends a block, LF starts the next") << block - 1;
    QTest::newRow("the line end starts a block") << block;
    QTest::newRow("a number split between blocks") << block - 3;
    QTest::newRow("a comma starts a block") << block - 4;
}

void TestSelectionFile::openAcrossBlocks() {
    QFETCH(int, firstLineLength);
    QTemporaryDir dir;
    const QString path = dir.filePath("blocks.txt");
    QVERIFY(writeBytes(path, QByteArray(firstLineLength, 'a') + "\r\n12,34,\r\n5,\r\n"));
    ResultsGrid grid(3);
    FakeMemo memo;
    ReadSelectionFile(path, memo, grid);
    // A CR and LF seen in different blocks must count as one line end. Taken as two, they would
    // add a blank row and move "12,34," down to row 2.
    QCOMPARE(memo.lines.size(), 1);
    QCOMPARE(memo.lines[0], QString(firstLineLength, QLatin1Char('a')));
    QCOMPARE(rowText(grid, 1), QStringLiteral("12,34,,,,,"));
    QCOMPARE(rowText(grid, 2), QStringLiteral("5,,,,,,"));
}

namespace {

// A file of a run as Save writes it: the selection line, then `rows` (each "a,b,c,d,e,f,").
QByteArray runFile(const QList<int>& numbers, const QStringList& rows,
                   const char* lineEnd = "\r\n") {
    // The row texts are copied as given, not checked against the numbers, so callers can pass
    // edited, missing or surplus rows.
    QByteArray file;
    for (const int number : numbers)
        file += QByteArray::number(number) + ',';
    file += lineEnd;
    for (const QString& row : rows)
        file += row.toLatin1() + lineEnd;
    return file;
}

// What Open left: the failure text, the memo, the row count, the text bytes and every cell of
// the rows the file can reach, and how many of those rows the grid keeps in ranges.
struct Opened {
    QString failure;
    QStringList memo;
    int rowCount = 0;
    std::size_t textBytes = 0;
    QList<QStringList> cells;
    // Left out of differenceOf, because the reader that stores row by row keeps no ranges; the
    // tests compare it separately.
    int rangeRows = 0;
};

// Opens `file` into a grid of row count 4 whose first rows hold "x" texts, feeding the reader
// pieces of the sizes `pieceSize` gives in turn; `recogniseRuns` false stores row by row, and
// `finish` false leaves the end of the data untold, as when a read fails.
template <class PieceSize>
Opened openInPieces(const QByteArray& file, std::size_t textCapacity, PieceSize pieceSize,
                    bool recogniseRuns = true, bool finish = true) {
    // A file with N CRs has at most N row lines: the first line is the selection, and the last may
    // lack its end. Marking rows 0 to N+2 leaves at least two marked rows after the last one
    // written, so a row too many would show.
    const int reach = static_cast<int>(file.count('\r')) + 3;
    // In the table row "text capacity" the bound is 69 bytes and the marks take 66. Row 4's ten
    // bytes replacing its six would make 70, which is too much. Once rows 1 to 3 are ranges the
    // marks are down to 48, and row 4 makes it 52.
    ResultsGrid grid(4, textCapacity);
    fillRows(grid, QStringList(reach, QStringLiteral("x,x,x,x,x,x")));
    Opened opened;
    FakeMemo memo;
    opened.failure = outcomeOf([&] {
        SelectionFileReader reader(memo, grid, recogniseRuns);
        for (qsizetype from = 0; from < file.size();) {
            // The size is cut to what is left, so a caller can return the whole file's size to
            // mean "the rest". A size of 0 feeds an empty piece without moving on, so pieceSize
            // must not return 0 for good.
            const qsizetype size = std::min<qsizetype>(pieceSize(), file.size() - from);
            if (!reader.feed(
                    std::string_view(file.constData() + from, static_cast<std::size_t>(size))))
                break;
            from += size;
        }
        if (finish) reader.finish();
    });
    opened.memo = memo.lines;
    opened.rowCount = grid.rowCount();
    opened.textBytes = grid.textBytes();
    // Reads one row further than was marked, which shows a write just past the marked rows as
    // well.
    for (int row = 0; row <= reach; ++row) {
        QStringList cells;
        for (int column = 0; column < ResultsGrid::kColumns; ++column)
            cells << grid.cell(column, row);
        opened.cells << cells;
        opened.rangeRows += grid.isRangeRow(row) ? 1 : 0;
    }
    return opened;
}

// The first difference between two Opens, or an empty text.
QString differenceOf(const Opened& got, const Opened& expected) {
    // The failure text is compared first, since a reader that stopped elsewhere also differs in
    // its rows and would give a less useful message.
    if (got.failure != expected.failure) return "failure: " + got.failure;
    if (got.memo != expected.memo) return "memo: " + got.memo.join('|');
    if (got.rowCount != expected.rowCount) return QStringLiteral("row count %1").arg(got.rowCount);
    if (got.textBytes != expected.textBytes)
        return QStringLiteral("text bytes %1, not %2").arg(got.textBytes).arg(expected.textBytes);
    // Both Opens must come from files with the same number of CRs, because that number sets how
    // many rows were collected and got is indexed by the size of expected.
    for (qsizetype row = 0; row < expected.cells.size(); ++row)
        if (got.cells[row] != expected.cells[row])
            return QStringLiteral("row %1: %2, not %3")
                .arg(row)
                .arg(got.cells[row].join(','), expected.cells[row].join(','));
    return {};
}

} // namespace

void TestSelectionFile::openKeepsRunsAsRanges_data() {
    // Opened through the reader that recognises a run's rows, a file must give the grid the
    // reader storing row by row gives, however it is cut into pieces; `rangeRows` is how many
    // rows the first keeps as ranges.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rangeRows"); // -1: not counted
    QTest::addColumn<qulonglong>("textCapacity");
    const qulonglong most = ResultsGrid::kTextCapacity;

    // The numbers are deliberately unsorted: a run's rows follow the order of the selection line,
    // not the order of the values. Ten numbers give 210 combinations of six.
    const QList<int> ten{7, 0, 42, 99, 5, 13, 60, 8, 21, 3};
    const QStringList run = combinationTexts(ten); // 210 rows
    const QList<int> seven{1, 2, 3, 4, 5, 6, 7};
    const QStringList small = combinationTexts(seven); // 7 rows
    // Takes the list by value, so run and small stay whole for later table rows. The index counts
    // from 0, while the grid row is one higher: index 100 is grid row 101.
    auto edited = [](QStringList rows, qsizetype at, const QString& text) {
        rows[at] = text;
        return rows;
    };

    QTest::newRow("a whole run") << runFile(ten, run) << 210 << most;
    QTest::newRow("CR-only line ends") << runFile(ten, run, "\r") << 210 << most;
    QTest::newRow("LF-only line ends: one line") << runFile(ten, run, "\n") << 0 << most;
    // A row's rank follows from its position in the file, so one odd row costs just itself and the
    // range resumes after it.
    QTest::newRow("one row edited, the rows after match at their own rank")
        << runFile(ten, edited(run, 100, "7,0,42,99,5,14,")) << 209 << most;
    // Edits the rows at indexes 2, 5, 8 and so on, which leaves 70 pairs of matching rows. The
    // first 32 pairs become ranges, 64 rows in all, and the other 38 pairs are stored rows.
    QStringList everyThird = run;
    for (qsizetype row = 2; row < everyThird.size(); row += 3)
        everyThird[row] = "1,";
    // Two rows at a time match: 32 ranges, then the grid has enough and they are stored rows.
    QTest::newRow("every third row edited") << runFile(ten, everyThird) << 64 << most;
    // The line is a real combination of the run but stands one place too early, so it is stored as
    // a row. The line after it matches at its own place again.
    QTest::newRow("a row that is the next one's text")
        << runFile(ten, edited(run, 100, run[101])) << 209 << most;
    QTest::newRow("a row too many: the rows after are a rank off")
        << runFile(ten, QStringList(run.mid(0, 50)) << "1,2," << run.mid(50)) << 50 << most;
    // From index 50 on, each line holds the combination of the next rank, so none matches its
    // place and the 50 rows before the gap are the only range rows.
    QTest::newRow("a row left out")
        << runFile(ten, QStringList(run.mid(0, 50)) << run.mid(51)) << 50 << most;
    QTest::newRow("an empty row line") << runFile(ten, edited(run, 3, "")) << 209 << most;
    QTest::newRow("a row cut short, one longer")
        << runFile(ten, edited(edited(run, 3, "7,0,42,99,5,"), 4, run[4] + "1")) << 208 << most;
    // The surplus text is dropped, so the six cells equal those of the combination, yet the line
    // is not the exact text of one. Both rows are stored, which leaves 5 of 7 in ranges.
    QTest::newRow("text after the sixth comma")
        << runFile(seven, edited(edited(small, 1, small[1] + "x"), 2, small[2] + ",")) << 5 << most;
    // The shortest possible row line is fourteen bytes with its CR LF, so dropping nine damages
    // the last row and no other.
    QTest::newRow("cut in the last row") << runFile(ten, run).chopped(9) << 209 << most;
    // Only the line end is missing, so the row's text is complete and must still join the range
    // once the end of the data is told.
    QTest::newRow("last row without a line end") << runFile(ten, run).chopped(2) << 210 << most;
    QTest::newRow("Ctrl-Z after a row")
        << runFile(ten, run.mid(0, 40)) + '\x1a' + run[40].toLatin1() + "\r\n"
        << 40 << most;
    // The fourth row breaks off after "5,", so it is stored with two blank cells and the three
    // whole rows before it form the range.
    QTest::newRow("Ctrl-Z inside a row") << runFile(seven, small)
                                                .replace("1,2,3,5,6,7,", "1,2,3,5,\x1a"
                                                                         "6,7,")
                                         << 3 << most;
    // Here the fourth row's text is complete and the Ctrl-Z takes the place of its CR, so the row
    // counts: 4 range rows, against 3 when the cut falls inside it.
    QTest::newRow("Ctrl-Z right after a row's text")
        << runFile(seven, small).replace("1,2,3,5,6,7,\r", "1,2,3,5,6,7,\x1a") << 4 << most;
    // Seven numbers have seven combinations. The eight rows after them have no rank left to match
    // and are stored, even though they repeat valid texts.
    QTest::newRow("more rows than combinations")
        << runFile(seven, small + small + QStringList{"1,2,3,4,5,6,"}) << 7 << most;
    QTest::newRow("mixed line ends")
        << QByteArray("1,2,3,4,5,6,7,\r1,2,3,4,5,6,\r\n1,2,3,4,5,7,\r1,2,3,4,6,7,\r\n\r\n") << 3
        << most;
    // Combinations are formed from positions in the selection line, not from values, so a repeated
    // number does not keep the row from matching.
    QTest::newRow("a number twice") << runFile({1, 1, 2, 3, 4, 5}, {"1,1,2,3,4,5,"}) << 1 << most;
    QTest::newRow("only the selection line") << runFile(seven, {}).chopped(2) << 0 << most;
    // Selection lines Save does not write, or that no run has: every row as a text row.
    QTest::newRow("5 numbers") << runFile({1, 2, 3, 4, 5}, {"1,2,3,4,5,,"}) << 0 << most;
    const QList<int> fifty = [] {
        QList<int> numbers;
        for (int k = 0; k < 50; ++k)
            numbers << k;
        return numbers;
    }();
    // One number more than the 49 of the table row below. The rows are genuine combinations of the
    // first six numbers, so it is the selection line alone that keeps them out of a range.
    QTest::newRow("50 numbers") << runFile(fifty, combinationTexts(fifty.mid(0, 6))) << 0 << most;
    const QList<int> fortyNine = fifty.mid(0, 49);
    QStringList firstOfFortyNine;
    // All combinations of 49 numbers are 13,983,816, so returning false at the sixtieth row ends
    // the enumeration early. The numbers are 0 to 48, equal to their positions, so a position can
    // be written as the number itself.
    forEachSixOf(49, [&](const std::array<int, 6>& p) {
        QString row;
        for (const int k : p)
            row += QString::number(k) + ',';
        firstOfFortyNine << row;
        return firstOfFortyNine.size() < 60;
    });
    QTest::newRow("49 numbers") << runFile(fortyNine, firstOfFortyNine) << 60 << most;
    // Each line departs in one detail from the form Save writes: a value outside 0 to 99, a
    // leading zero, a space, a missing last comma or an empty field. Skipping 16 bytes removes the
    // regular selection line, "1,2,3,4,5,6,7," and its CR LF, and keeps the seven rows.
    for (const char* line : {"1,2,3,4,5,6,100,", "1,2,3,4,5,6,-1,", "01,2,3,4,5,6,",
                             "1,2,3,4,5, 6,", "1,2,3,4,5,6,7", "1,2,3,4,5,6,,", ",1,2,3,4,5,6,"})
        QTest::addRow("selection line \"%s\"", line)
            << QByteArray(line) + "\r\n" + runFile(seven, small).mid(16) << 0 << most;

    // Failures keep the rows before them. Row 4's text fits only once rows 1 to 3 have given
    // back their "x" texts, and row 6's passes the bound: 11 rows of marks take 66 bytes.
    QTest::newRow("text capacity")
        << runFile(seven, edited(edited(small, 3, "abcdefghij"), 5, QString(200, 'z'))) << 4
        << qulonglong{66 + 3};
    // The fourth row line has two bytes more than the limit. The three rows before it must stay as
    // a range, and the valid row after it must not be read.
    QTest::newRow("an overlong line")
        << runFile(seven, small.mid(0, 3)) + "1," +
               QByteArray(static_cast<qsizetype>(kSelectionMaxLineBytes), 'y') + "\r\n" +
               small[4].toLatin1() + "\r\n"
        << 3 << most;
}

void TestSelectionFile::openKeepsRunsAsRanges() {
    QFETCH(QByteArray, file);
    QFETCH(int, rangeRows);
    QFETCH(qulonglong, textCapacity);

    const auto whole = [&] { return file.size(); };
    // The row-by-row reader given the whole file at once is the reference for the comparisons
    // below; the check after it makes sure that it really keeps no ranges.
    const Opened expected = openInPieces(file, textCapacity, whole, false);
    QCOMPARE(expected.rangeRows, 0);
    const Opened opened = openInPieces(file, textCapacity, whole);
    QCOMPARE(differenceOf(opened, expected), QString());
    if (rangeRows >= 0) QCOMPARE(opened.rangeRows, rangeRows);

    // In pieces: a byte at a time, of random sizes (empty ones too), and cut in two anywhere.
    const auto check = [&](auto pieceSize, const QString& how) {
        // A failed QVERIFY2 in here returns from the lambda, not from the test. The loops that
        // call it therefore ask currentTestFailed() before going on.
        const Opened inPieces = openInPieces(file, textCapacity, pieceSize);
        const QString difference = differenceOf(inPieces, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(how + ": " + difference));
        // Cutting the file differently must not change which rows are recognised, not merely what
        // the cells hold.
        QVERIFY2(inPieces.rangeRows == opened.rangeRows, qPrintable(how));
    };
    check([] { return qsizetype{1}; }, "a byte at a time");
    // Fixed seeds give the same pieces in every run, so a reported seed can be repeated. Sizes are
    // 0 to 39 bytes, enough to end both inside a row line and beyond it.
    for (std::uint32_t seed = 1; seed <= 20 && !QTest::currentTestFailed(); ++seed) {
        std::mt19937 random(seed);
        check([&] { return static_cast<qsizetype>(random() % 40); },
              QStringLiteral("random pieces, seed %1").arg(seed));
    }
    // Each cut opens the whole file again, so the work grows with the square of the size; larger
    // files rely on the byte-wise and random pieces.
    if (file.size() <= 1000)
        for (qsizetype cut = 1; cut < file.size() && !QTest::currentTestFailed(); ++cut) {
            // The first call gives the cut and the later ones the file's size, which openInPieces
            // trims to the rest. The flag lives out here and is captured by reference, because the
            // lambda itself is passed on by value.
            bool first = true;
            check([&] { return std::exchange(first, false) ? cut : file.size(); },
                  QStringLiteral("cut at %1").arg(cut));
        }

    // A read that fails after a piece: the grid is as the rows read so far make it.
    const qsizetype step = std::max<qsizetype>(1, file.size() / 200);
    // The step keeps this to about 200 cuts for a large file, and to every byte for one under 400
    // bytes.
    for (qsizetype cut = 1; cut < file.size() && !QTest::currentTestFailed(); cut += step) {
        const QByteArray head = file.left(cut);
        const auto all = [&] { return head.size(); };
        // Neither reader is told of the end, so a row still being read must be treated alike by
        // both. Complete rows that the recognising reader held back and never stored would show up
        // as a difference.
        const QString difference =
            differenceOf(openInPieces(head, textCapacity, all, true, false),
                         openInPieces(head, textCapacity, all, false, false));
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QStringLiteral("read ends at %1: ").arg(cut) + difference));
    }
}

void TestSelectionFile::cancelChangesNothing() {
    QTemporaryDir dir;
    ResultsGrid grid;
    fillRows(grid, {"", "1,2,3,4,5,6"});
    // Taken after the grid is filled, so an equal value at the end stands for a grid that was not
    // written to.
    const auto revision = grid.revision();
    FakeMemo memo;
    FakeFileDialog dialog; // cancels

    AskAndWriteSelectionFile(dialog, dir.path(), {1, 2, 3, 4, 5, 6}, grid);
    AskAndReadSelectionFile(dialog, dir.path(), memo, grid);
    QCOMPARE(dialog.asked, QStringList({"save", "open"}));
    // Hidden entries are included so that a temporary file left under a dotted name would be
    // noticed too.
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QVERIFY(memo.lines.isEmpty());
    QCOMPARE(grid.revision(), revision);
}

void TestSelectionFile::errorNumberTexts_data() {
    // For the kinds the file system will not produce for root.
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ENOENT") << ENOENT << "File not found";
    QTest::newRow("ENOTDIR") << ENOTDIR << "Invalid filename";
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << "Invalid filename";
    QTest::newRow("EMFILE") << EMFILE << "Too many open files";
    QTest::newRow("ENFILE") << ENFILE << "Too many open files";
    QTest::newRow("EACCES") << EACCES << "File access denied";
    QTest::newRow("EPERM") << EPERM << "File access denied";
    QTest::newRow("EROFS") << EROFS << "File access denied";
    QTest::newRow("EISDIR") << EISDIR << "File access denied";
    // Errors without a wording of their own come out as their number. The numbers expected here
    // are those of Linux, and EDQUOT in particular has other values on other systems.
    QTest::newRow("EIO") << EIO << "I/O error 5";
    QTest::newRow("EFBIG") << EFBIG << "I/O error 27";
    QTest::newRow("ENOSPC") << ENOSPC << "I/O error 28";
    QTest::newRow("EDQUOT") << EDQUOT << "I/O error 122";
}

void TestSelectionFile::errorNumberTexts() {
    QFETCH(int, errorNumber);
    QFETCH(QString, expected);
    // The function takes the number as an argument instead of reading errno, so no real failure
    // has to be provoked.
    QCOMPARE(FileErrorText(errorNumber), expected);
}

void TestSelectionFile::specialFiles_data() {
    // "pipe" and "socket" are made in a temporary folder; "in use" holds the pipe's other end
    // open (a reader for Save, a writer that never writes for Open). Anything else is a device.
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");

    const QString denied = QStringLiteral("File access denied");
    QTest::newRow("open: pipe") << false << "pipe" << denied;
    QTest::newRow("open: pipe in use") << false << "pipe in use" << denied;
    QTest::newRow("open: socket") << false << "socket" << denied;
    QTest::newRow("save: pipe") << true << "pipe" << denied;
    QTest::newRow("save: pipe in use") << true << "pipe in use" << denied;
    QTest::newRow("save: socket") << true << "socket" << denied;
    QTest::newRow("open: /dev/null") << false << "/dev/null"
                                     << "<no failure>";
    // The device delivers zero bytes without end and never a CR, so the first line grows until it
    // passes the limit. Without that limit the read would not come to an end.
    QTest::newRow("open: /dev/zero")
        << false << "/dev/zero"
        << "Line 1 of the file is longer than 1048576 bytes; it and the lines after it were not "
           "read";
    QTest::newRow("save: /dev/null") << true << "/dev/null"
                                     << "<no failure>";
    // Devices that would keep a read or a write waiting for good, and a disk (a loop device
    // over an image file of the test's own, for root).
    QTest::newRow("open: terminal master") << false << "/dev/ptmx" << denied;
    QTest::newRow("save: terminal master") << true << "/dev/ptmx" << denied;
    QTest::newRow("open: console") << false << "/dev/console" << denied;
    QTest::newRow("open: kernel log") << false << "/dev/kmsg" << denied;
    QTest::newRow("save: block device") << true << "block device" << denied;
    // The terminal of a process that has none (it runs in a session of its own).
    QTest::newRow("open: /dev/tty without a terminal") << false << "/dev/tty" << denied;
    QTest::newRow("save: /dev/tty without a terminal") << true << "/dev/tty" << denied;
}

void TestSelectionFile::specialFiles() {
    QFETCH(bool, save);
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    // For a device the table's text is itself the path; the other kinds replace it below.
    QString path = kind;
    // -1 marks a descriptor that was not opened, which the clean-up at the end tests for.
    int otherEnd = -1;
    int listener = -1;
    std::optional<scratch_fs::LoopDevice> disk;
    // Known contents for the disk, compared after the save to show that not one byte of it was
    // overwritten.
    const QByteArray image(256 * 1024, 'i');
    if (kind.startsWith("/dev/") && !QFileInfo::exists(kind))
        QSKIP("this system has no such device");
    if (kind == "block device") {
        if (!ordinary_user::runningAsRoot()) QSKIP("only root can make a loop device");
        QVERIFY(writeBytes(dir.filePath("disk.img"), image));
        disk.emplace(dir.filePath("disk.img"));
        QVERIFY2(disk->failure().isEmpty(), qPrintable(disk->failure()));
        path = disk->path();
    } else if (kind.startsWith("pipe")) {
        path = dir.filePath("pipe.txt");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
        if (kind == "pipe in use") {
            // Opening the read end with O_NONBLOCK succeeds at once even without a writer. Opening
            // just the write end that way fails while nobody reads, so the open case uses O_RDWR,
            // which Linux allows on a pipe and which counts as a writer.
            otherEnd = ::open(QFile::encodeName(path).constData(),
                              (save ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(otherEnd >= 0);
        }
    } else if (kind == "socket") {
        path = dir.filePath("socket.txt");
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The name must be shorter than the field, not merely fit: the structure starts out
        // zeroed, and the byte left over ends the name.
        QVERIFY(static_cast<std::size_t>(name.size()) < sizeof address.sun_path);
        std::copy(name.begin(), name.end(), address.sun_path);
        // Binding is what creates the socket's entry in the folder; the listening call then makes
        // it one that would accept a connection.
        QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener, 1), 0);
    }

    // More than a device takes in without a reader at its other end.
    const auto grid = numberedGrid(100'000);
    const auto revision = grid->revision();
    FakeMemo memo;
    QString failure;
    {
        // A command that waits on the file ends the test here instead of hanging it.
        Watchdog watchdog(30);
        const auto attempt = [&] {
            return save ? outcomeOf([&] {
                WriteSelectionFile(path, {1, 2}, *grid);
            })
                        : outcomeOf([&] { ReadSelectionFile(path, memo, *grid); });
        };
        // setsid() gives the calling process a session without a terminal, which must not happen
        // to the test process itself. It fails for the leader of a process group, and that is
        // reported as a text of its own so it cannot pass for a refusal.
        failure = kind != "/dev/tty" ? attempt() : child_process::report([&] {
            return ::setsid() < 0 ? QStringLiteral("<no session of its own>") : attempt();
        });
    }
    QCOMPARE(failure, expected);
    if (disk) {
        // The device is released before its image file is read back.
        disk.reset();
        QCOMPARE(fileBytes(dir.filePath("disk.img")), image);
    }
    if (otherEnd >= 0 && save) {
        char byte = 0;
        // The descriptor does not block: the read gives 0 when no writer has the pipe open and -1
        // when one has it open but wrote nothing. A single byte would give 1.
        QVERIFY(::read(otherEnd, &byte, 1) <= 0); // nothing went into the pipe
    }
    if (otherEnd >= 0) ::close(otherEnd);
    if (listener >= 0) ::close(listener);
    if (!save) {
        QVERIFY(memo.lines.isEmpty());
        QCOMPARE(grid->revision(), revision);
    }
    // Applies to the pipe and the socket, which lie in the test's own folder. The save must
    // neither leave another file beside them nor put a regular file in their place.
    if (path.startsWith(dir.path())) {
        QCOMPARE(folderEntries(dir.path()), QStringList{QFileInfo(path).fileName()});
        const mode_t type = statOf(path).st_mode & S_IFMT;
        QVERIFY(type == S_IFIFO || type == S_IFSOCK);
    }
}

void TestSelectionFile::openUnreadableAsOrdinaryUser() {
    // A file its owner may write but not read is refused by Open and changes nothing.
    QTemporaryDir dir;
    // Others may pass through the folder but not list it. Without that right the ordinary user
    // would be stopped at the folder, and the same message would say nothing about the file.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ExeOther));
    const QString path = dir.filePath("locked.txt");
    QVERIFY(writeBytes(path, "1,2,3,\r\n"));
    const QByteArray name = QFile::encodeName(path);
    // Root is not held back by file permissions, so the file is handed to the ordinary user, and
    // the opening below runs as that user.
    if (ordinary_user::runningAsRoot())
        QCOMPARE(::chown(name.constData(), ordinary_user::kUid, ordinary_user::kGid), 0);
    // Set last, once the contents are written: the owner keeps the right to write and has none to
    // read.
    QCOMPARE(::chmod(name.constData(), 0200), 0);

    const QString seen = ordinary_user::run([&] {
        ResultsGrid grid(2);
        FakeMemo memo;
        const QString result = outcomeOf([&] { ReadSelectionFile(path, memo, grid); });
        // The outcome and the memo's size are joined because the function hands back a single
        // text.
        return QStringLiteral("%1; %2 memo lines").arg(result).arg(memo.lines.size());
    });
    QCOMPARE(seen, QStringLiteral("File access denied; 0 memo lines"));
}

void TestSelectionFile::openStopsAtOverlongLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath("long.txt");
    QByteArray file("s\r\n1,2\r\n3,");
    // With the "3," before it, the third line is two bytes longer than the limit.
    file.append(QByteArray(static_cast<qsizetype>(kSelectionMaxLineBytes), 'y'));
    file.append("\r\n4,\r\n");
    QVERIFY(writeBytes(path, file));
    file.clear();

    ResultsGrid grid(4);
    fillRows(grid, QStringList(4, QStringLiteral("x,x,x,x,x,x")));
    FakeMemo memo;
    QCOMPARE(outcomeOf([&] { ReadSelectionFile(path, memo, grid); }),
             QStringLiteral("Line 3 of the file is longer than 1048576 bytes; it and the lines "
                            "after it were not read"));
    QCOMPARE(memo.lines, QStringList{"s"});
    QCOMPARE(rowTexts(grid, 4), QStringList({kMarked, "1,2,,,,,", kMarked, kMarked}));
}

void TestSelectionFile::openStopsAtGridCapacity_data() {
    QTest::addColumn<QByteArray>("head");  // the first lines
    QTest::addColumn<QStringList>("rows"); // the rows they give, from row 1 on
    QTest::newRow("a selection line") << QByteArray("s\r") << QStringList{};
    const QStringList run = combinationTexts({1, 2, 3, 4, 5, 6, 7});
    // Here the capacity is reached after a range has begun, while the other table row has a
    // selection line no run could have.
    QTest::newRow("a run's rows first") << runFile({1, 2, 3, 4, 5, 6, 7}, run, "\r") << run;
}

void TestSelectionFile::openStopsAtGridCapacity() {
    // Empty row lines up to the last row the grid can store, one filled row, then one more.
    QFETCH(QByteArray, head);
    QFETCH(QStringList, rows);
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.txt");
    QByteArray file(head);
    // Together with the head this makes kCapacity - 1 CRs: the selection line and the rows up to
    // kCapacity - 2. "7" then takes the last row, kCapacity - 1, and "8" has none left. The
    // message counts the rows from 1 on, hence 16777215.
    file.append(QByteArray(ResultsGrid::kCapacity - 1 - head.count('\r'), '\r'));
    file.append("7\r8\r");
    QVERIFY(writeBytes(path, file));
    file.clear();

    ResultsGrid grid(4);
    FakeMemo memo;
    QCOMPARE(outcomeOf([&] { ReadSelectionFile(path, memo, grid); }),
             QStringLiteral("The file has more rows than the results grid can hold; only the "
                            "first 16777215 were read"));
    QCOMPARE(memo.lines, QStringList{QString::fromLatin1(head.left(head.indexOf('\r')))});
    for (int row = 1; row <= rows.size(); ++row) {
        QCOMPARE(rowText(grid, row), rows[row - 1]);
        // The empty lines that follow must not turn the run's rows into stored ones.
        QVERIFY(grid.isRangeRow(row));
    }
    // Checks both ends of the blank stretch: the row right after the head, and the last row of the
    // grid, which shows that no line was lost or counted twice on the way.
    QCOMPARE(rowText(grid, static_cast<int>(rows.size()) + 1), QStringLiteral(",,,,,,"));
    QCOMPARE(rowText(grid, ResultsGrid::kCapacity - 1), QStringLiteral("7,,,,,,"));
    QCOMPARE(grid.rowCount(), 4);
}

void TestSelectionFile::openStopsAtTextCapacity() {
    // Twelve bytes of text: row 1's new text replaces its old, number cells cost nothing, and
    // row 3 would pass the bound, so it and the rows after it stay as they were.
    QTemporaryDir dir;
    const QString path = dir.filePath("text.txt");
    QVERIFY(writeBytes(path, "s\r\nabc,def\r\ngh,ij,1,2,3,4\r\nk,l,m\r\n5,\r\n"));
    ResultsGrid grid(4, 12);
    // The bytes go from 8 to 6 with row 1 and to 10 with row 2; the three bytes of row 3 would
    // make 13. If row 1's old text were not given back first, 8 and 6 would already pass the bound
    // at the first row.
    fillRows(grid, {"", "zzzzzzzz", "", "7,7,7,7,7,7", "8,8,8,8,8,8"});
    FakeMemo memo;
    QCOMPARE(outcomeOf([&] { ReadSelectionFile(path, memo, grid); }),
             QStringLiteral("The file has more text than the results grid can hold (12 bytes); "
                            "only the first 2 rows were read"));
    QCOMPARE(memo.lines, QStringList{"s"});
    QCOMPARE(rowTexts(grid, 5), QStringList({",,,,,,", "abc,def,,,,,", "gh,ij,1,2,3,4,",
                                             "7,7,7,7,7,7,", "8,8,8,8,8,8,"}));
    // The total still counts just what is stored, with nothing added for the refused row 3.
    QCOMPARE(grid.textBytes(), std::size_t{10});
}

// Runs the tests without creating a Qt application object. The include that follows brings in the
// meta-object code, which is needed here because the Q_OBJECT class is defined in a source file,
// not a header.
QTEST_APPLESS_MAIN(TestSelectionFile)
#include "tst_selectionfile.moc"
