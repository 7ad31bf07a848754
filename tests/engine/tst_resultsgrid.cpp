#include "Combinations.h"
#include "GridRowReader.h"
#include "GridTexts.h"
#include "NumbrelError.h"
#include "ResidentMemory.h"
#include "ResourceLimits.h"
#include "ResultsGrid.h"
#include "Sanitizers.h"

#include <QTest>

#include <cstdio>
#include <map>
#include <random>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace numbrel;

class TestResultsGrid : public QObject {
    Q_OBJECT
private slots:
    void startsWithSixEmptyRows();
    void rowCountRules();
    void hiddenRowsKeepText();
    void cellTexts_data();
    void cellTexts();
    void rowLines();
    void clearRows();
    void rewrittenTextKeepsItsMemory();
    void capacity();
    void holdsAFortyNineNumberRun();
    void cellsAgainstAModel();
    void textCapacity();
    void failedAllocationOwnsNothing();
};

void TestResultsGrid::startsWithSixEmptyRows() {
    ResultsGrid grid;
    QCOMPARE(grid.rowCount(), 6);
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 6; ++col)
            QCOMPARE(grid.cell(col, row), QString());
    QCOMPARE(grid.cell(-1, 0), QString());
    QCOMPARE(grid.cell(6, 0), QString());
    QCOMPARE(grid.cell(0, ResultsGrid::kCapacity + 5), QString());
}

void TestResultsGrid::rowCountRules() {
    ResultsGrid grid;
    for (int count : {0, -5}) {
        grid.setRowCount(count);
        QCOMPARE(grid.rowCount(), 1);
    }
    grid.setRowCount(ResultsGrid::kCapacity);
    QCOMPARE(grid.rowCount(), ResultsGrid::kCapacity);
    QVERIFY_THROWS_EXCEPTION(NumbrelError, grid.setRowCount(ResultsGrid::kCapacity + 1));
    QCOMPARE(grid.rowCount(), ResultsGrid::kCapacity);
}

void TestResultsGrid::hiddenRowsKeepText() {
    ResultsGrid grid;
    grid.setCell(2, 4, "42");
    grid.setCell(5, 3'000'000, "hidden"); // far beyond the count, in another chunk
    grid.setRowCount(1);
    QCOMPARE(grid.cell(2, 4), QStringLiteral("42"));
    QCOMPARE(grid.cell(5, 3'000'000), QStringLiteral("hidden"));
    grid.setRowCount(10);
    QCOMPARE(grid.cell(2, 4), QStringLiteral("42"));
    grid.setCell(2, 4, QString());
    QCOMPARE(grid.cell(2, 4), QString());
}

void TestResultsGrid::cellTexts_data() {
    QTest::addColumn<QString>("text");
    for (const char* text : {"0", "7", "10", "49", "99", "100", "07", "00", "-1", " 5", "5 ", "abc",
                             "12345678901", "\t", "x,y"})
        QTest::newRow(text) << QString::fromLatin1(text);
    QTest::newRow("8-bit") << QString::fromLatin1("\xe9\xff");
}

void TestResultsGrid::cellTexts() {
    // Every text reads back exactly, whether it is held as a number code or on the side.
    QFETCH(QString, text);
    ResultsGrid grid;
    grid.setCell(3, 2, text);
    QCOMPARE(grid.cell(3, 2), text);
    grid.setCell(3, 2, "12");
    QCOMPARE(grid.cell(3, 2), QStringLiteral("12"));
    grid.setCell(3, 2, text);
    grid.setRowNumbers(2, {1, 2, 3, 4, 5, 6});
    QCOMPARE(grid.cell(3, 2), QStringLiteral("4"));
}

void TestResultsGrid::rowLines() {
    ResultsGrid grid;
    grid.setRowNumbers(1, {5, 12, 23, 31, 40, 44});
    QCOMPARE(rowText(grid, 1), QStringLiteral("5,12,23,31,40,44,"));
    QCOMPARE(rowText(grid, 2), QStringLiteral(",,,,,,"));
    QCOMPARE(rowText(grid, 5'000'000), QStringLiteral(",,,,,,"));
    grid.setCell(1, 2, " 07");
    grid.setCell(4, 2, "0");
    grid.setRowNumbers(3, {0, 99, 100, -3, 7, 1234567});
    QCOMPARE(rowText(grid, 2), QStringLiteral(", 07,,,0,,"));
    QCOMPARE(rowText(grid, 3), QStringLiteral("0,99,100,-3,7,1234567,"));
    grid.setCell(0, 4, QString::fromLatin1("\xe9"));
    GridRowReader reader(grid, 4, 5);
    QCOMPARE(reader.next(), std::string_view("\xe9,,,,,,"));
}

void TestResultsGrid::clearRows() {
    ResultsGrid grid;
    const int far = (1 << 20) + 17; // second chunk
    for (int row : {0, 1, 5, 6, far, 3 * (1 << 20)}) {
        grid.setRowNumbers(row, {1, 2, 3, 4, 5, 6});
        grid.setCell(0, row, "text");
    }
    grid.clearRows(1, 6);
    QCOMPARE(rowText(grid, 0), QStringLiteral("text,2,3,4,5,6,"));
    QCOMPARE(rowText(grid, 1), QStringLiteral(",,,,,,"));
    QCOMPARE(rowText(grid, 5), QStringLiteral(",,,,,,"));
    QCOMPARE(rowText(grid, 6), QStringLiteral("text,2,3,4,5,6,"));
    grid.clearRows(0, 2 * (1 << 20)); // whole first and second chunk
    QCOMPARE(rowText(grid, 6), QStringLiteral(",,,,,,"));
    QCOMPARE(rowText(grid, far), QStringLiteral(",,,,,,"));
    QCOMPARE(grid.cell(0, 3 * (1 << 20)), QStringLiteral("text"));
    grid.setCell(2, far, "8");
    QCOMPARE(rowText(grid, far), QStringLiteral(",,8,,,,"));
}

namespace {

// The most resident memory since the last reset, in bytes; resetPeak() starts it over from what
// is resident now.
qint64 peakResidentBytes() {
    qint64 peak = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %lld kB", &peak) == 1) break;
        std::fclose(status);
    }
    return peak * 1024;
}

bool resetPeak() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear) return false;
    const bool written = std::fputs("5", clear) >= 0;
    return std::fclose(clear) == 0 && written;
}

} // namespace

void TestResultsGrid::rewrittenTextKeepsItsMemory() {
    // 300,000 rows of six ten-letter texts, as Open writes them, written three times over:
    // the same texts again (the same file opened again), then texts a letter longer. The
    // memory a pass takes at its peak stays near the first pass's: old text is not kept
    // beside the new, nor copied to be dropped.
#ifdef NUMBREL_ADDRESS_SANITIZER
    QSKIP("AddressSanitizer's own memory is resident beside the grid's");
#endif
    const int rows = 300'000;
    const auto pass = [&](ResultsGrid& grid, int length) {
        for (int row = 1; row <= rows; ++row) {
            std::string texts[ResultsGrid::kColumns];
            ResultsGrid::RowTexts views;
            for (int column = 0; column < ResultsGrid::kColumns; ++column) {
                texts[column].assign(static_cast<std::size_t>(length),
                                     static_cast<char>('a' + (row + column) % 26));
                views[static_cast<std::size_t>(column)] = texts[column];
            }
            if (!grid.setRowTexts(row, views)) return false;
        }
        return true;
    };
    ResultsGrid grid(rows + 1);
    const qint64 start = residentBytes();
    QVERIFY(resetPeak());
    QVERIFY(pass(grid, 10));
    const qint64 first = peakResidentBytes() - start;
    QVERIFY2(first > 20'000'000, qPrintable(QString::number(first)));
    QVERIFY(resetPeak());
    QVERIFY(pass(grid, 10));
    const qint64 again = peakResidentBytes() - start;
    QVERIFY(resetPeak());
    QVERIFY(pass(grid, 11));
    const qint64 longer = peakResidentBytes() - start;
    qInfo("peak above the start: %lld, the same again %lld, a letter longer %lld bytes", first,
          again, longer);
    QVERIFY2(again < first + first / 20, qPrintable(QString::number(again)));
    QVERIFY2(longer < first + first * 2 / 3, qPrintable(QString::number(longer)));
    QCOMPARE(rowText(grid, rows), QStringLiteral("mmmmmmmmmmm,nnnnnnnnnnn,ooooooooooo,ppppppppppp,"
                                                 "qqqqqqqqqqq,rrrrrrrrrrr,"));
    QCOMPARE(grid.textBytes(), std::size_t{rows} * 66);
}

void TestResultsGrid::capacity() {
    ResultsGrid grid;
    grid.setCell(0, ResultsGrid::kCapacity - 1, "last");
    QCOMPARE(grid.cell(0, ResultsGrid::kCapacity - 1), QStringLiteral("last"));
    QVERIFY_THROWS_EXCEPTION(NumbrelError, grid.setCell(0, ResultsGrid::kCapacity, "x"));
    QVERIFY_THROWS_EXCEPTION(NumbrelError, grid.setRowNumbers(ResultsGrid::kCapacity, {}));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.setCell(6, 0, "x"));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.setCell(0, -1, "x"));
}

void TestResultsGrid::holdsAFortyNineNumberRun() {
    ResultsGrid grid;
    grid.setRowCount(1);
    const int rows = 13'983'816;
    for (int row = 1; row <= rows; ++row) {
        grid.setRowCount(grid.rowCount() + 1);
        grid.setRowNumbers(row, {row % 100, 1, 2, 3, 4, 49});
    }
    QCOMPARE(grid.rowCount(), rows + 1);
    QCOMPARE(rowText(grid, rows), QStringLiteral("16,1,2,3,4,49,"));
    const std::uint64_t before = grid.revision();
    grid.clearRows(0, grid.rowCount());
    QVERIFY(grid.revision() != before);
    QCOMPARE(rowText(grid, rows), QStringLiteral(",,,,,,"));
}

void TestResultsGrid::cellsAgainstAModel() {
    // Random writes, rewrites and clears of rows in four stretches (the first rows, a page
    // border of the code table, the border of the first two chunks and one far out), and
    // ranges of combinations laid over them, across the borders, and cut by later writes,
    // checked cell by cell against a plain map: text kept packed must read back exactly
    // whatever was written over it, moved or dropped, a range's rows must read as its
    // combinations until written, the grid's count of text bytes must follow, and the ranges
    // must stay few. A row reader started anywhere must read what the cells hold.
    ResultsGrid grid(10);
    std::map<int, std::array<QString, ResultsGrid::kColumns>> model; // row -> texts
    std::mt19937 random(12);
    const int stretches[] = {0, 680, (1 << 20) - 40, (3 << 20) - 10};
    const int stretchRows = 90;
    const auto pickRow = [&] {
        return stretches[random() % std::size(stretches)] + static_cast<int>(random() % stretchRows);
    };
    const auto pickText = [&]() -> QString {
        switch (random() % 6) {
        case 0:
            return QString();
        case 1:
            return QString::number(random() % 100); // a number cell
        case 2:
            return QStringLiteral("0") + QString::number(random() % 10); // looks like one
        case 3:
            return QString(static_cast<int>(200 + random() % 300), QChar(0xe9)); // a long length
        default:
            return QString(static_cast<int>(1 + random() % 12),
                           QChar(static_cast<char16_t>('a' + random() % 26)));
        }
    };
    const auto expectedText = [&](int row, int column) {
        const auto it = model.find(row);
        return it == model.end() ? QString() : it->second[static_cast<std::size_t>(column)];
    };
    const auto check = [&] {
        std::size_t textBytes = 0;
        for (const auto& [row, texts] : model) {
            for (const QString& text : texts) {
                bool number = false;
                const int value = text.toInt(&number);
                if (!(number && value >= 0 && value <= 99 && QString::number(value) == text))
                    textBytes += static_cast<std::size_t>(text.size());
            }
        }
        if (grid.textBytes() != textBytes)
            return QStringLiteral("%1 text bytes counted, %2 held").arg(grid.textBytes()).arg(textBytes);
        if (grid.rangeCount() > 64) return QStringLiteral("%1 ranges").arg(grid.rangeCount());
        for (const int stretch : stretches) {
            // Some rows beyond the stretch too: ranges reach past it.
            const int first = stretch + static_cast<int>(random() % 8);
            GridRowReader reader(grid, first, stretch + stretchRows + 120);
            // A second reader writes into a buffer of some room, as Save does, and gives a row
            // that does not fit to next() after all.
            GridRowReader into(grid, first, stretch + stretchRows + 120);
            char buffer[1200];
            for (int row = first; !reader.atEnd(); ++row) {
                QString line;
                for (int column = 0; column < ResultsGrid::kColumns; ++column) {
                    const QString expected = expectedText(row, column);
                    if (grid.cell(column, row) != expected)
                        return QStringLiteral("row %1 column %2: %3 instead of %4")
                            .arg(row)
                            .arg(column)
                            .arg(grid.cell(column, row), expected);
                    line += expected + QLatin1Char(',');
                }
                if (rowText(grid, row) != line) return QStringLiteral("row text of %1").arg(row);
                const std::string_view read = reader.next();
                if (QString::fromLatin1(read.data(), static_cast<qsizetype>(read.size())) != line)
                    return QStringLiteral("row %1 as the reader reads it").arg(row);
                const std::size_t rooms[] = {0, 10, 17, 22, 40, sizeof buffer};
                const std::size_t room = rooms[random() % std::size(rooms)];
                std::string_view written;
                if (const char* end = into.nextInto(buffer, room)) {
                    written = std::string_view(buffer, static_cast<std::size_t>(end - buffer));
                    if (written.size() > room) return QStringLiteral("row %1 past its room").arg(row);
                } else if (room >= static_cast<std::size_t>(line.size()) &&
                           room >= GridRowReader::kNumberRowRoom) {
                    return QStringLiteral("row %1 refused room enough").arg(row);
                } else {
                    written = into.next();
                }
                if (QString::fromLatin1(written.data(), static_cast<qsizetype>(written.size())) != line)
                    return QStringLiteral("row %1 as the reader writes it").arg(row);
            }
        }
        return QString();
    };
    const auto forget = [&](int first, int last) {
        model.erase(model.lower_bound(first), model.lower_bound(last));
    };

    for (int step = 0; step < 40'000; ++step) {
        const int row = pickRow();
        // Clears are few: most of them cover much of a chunk.
        const unsigned operation = random() % 44;
        if (operation < 5) {
            CombinationRow values;
            for (std::int32_t& value : values)
                value = random() % 4 == 0 ? static_cast<std::int32_t>(random() % 300) - 100
                                          : static_cast<std::int32_t>(random() % 100);
            grid.setRowNumbers(row, values);
            for (int column = 0; column < ResultsGrid::kColumns; ++column)
                model[row][static_cast<std::size_t>(column)] =
                    QString::number(values[static_cast<std::size_t>(column)]);
        } else if (operation < 15) {
            QByteArray bytes[ResultsGrid::kColumns];
            ResultsGrid::RowTexts texts;
            for (int column = 0; column < ResultsGrid::kColumns; ++column) {
                const QString text = pickText();
                bytes[column] = text.toLatin1();
                texts[static_cast<std::size_t>(column)] =
                    std::string_view(bytes[column].constData(), bytes[column].size());
                model[row][static_cast<std::size_t>(column)] = text;
            }
            QVERIFY(grid.setRowTexts(row, texts));
        } else if (operation == 15 && random() % 10 == 0) {
            const int other = pickRow();
            const int first = std::min(row, other);
            const int last = std::max(row, other) + static_cast<int>(random() % 2);
            grid.clearRows(first, last);
            forget(first, last);
        } else if (operation < 20) {
            // A range: the combinations of 6 to 12 numbers from some rank, up to 100 rows.
            SelectionNumbers numbers(6 + random() % 7);
            for (std::int32_t& number : numbers)
                number = static_cast<std::int32_t>(random() % 100);
            const std::vector<CombinationRow> all = allCombinations(numbers);
            const auto rank = static_cast<std::uint32_t>(random() % all.size());
            const int count = std::min(static_cast<int>(1 + random() % 100),
                                       static_cast<int>(all.size() - rank));
            grid.setCombinationRows(row, count, numbers, rank);
            for (int k = 0; k < count; ++k)
                for (int column = 0; column < ResultsGrid::kColumns; ++column)
                    model[row + k][static_cast<std::size_t>(column)] = QString::number(
                        all[rank + static_cast<std::size_t>(k)][static_cast<std::size_t>(column)]);
        } else {
            const int column = static_cast<int>(random() % ResultsGrid::kColumns);
            const QString text = pickText();
            grid.setCell(column, row, text);
            model[row][static_cast<std::size_t>(column)] = text;
        }
        if (step % 97 == 0) {
            const QString fault = check();
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("step %1: ").arg(step) + fault));
        }
    }
    const QString fault = check();
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    grid.clearRows(0, ResultsGrid::kCapacity);
    QCOMPARE(grid.textBytes(), std::size_t{0});
    QCOMPARE(grid.rangeCount(), 0);
}

void TestResultsGrid::textCapacity() {
    // Twelve bytes of text at most: number cells cost none, a rewritten row gives its old text
    // back first, and hidden rows count as well as shown ones.
    ResultsGrid grid(2, 12);
    QCOMPARE(grid.textCapacity(), std::size_t{12});
    grid.setCell(0, 1, "abcdefgh");
    grid.setCell(0, 9, "ij"); // hidden
    QCOMPARE(grid.textBytes(), std::size_t{10});
    QVERIFY(!grid.setRowTexts(2, {"xyz", "1", "2"}));
    QCOMPARE(rowText(grid, 2), QStringLiteral(",,,,,,"));
    QVERIFY(grid.setRowTexts(2, {"xy", "1", "2"}));
    QCOMPARE(grid.textBytes(), std::size_t{12});
    QVERIFY(grid.setRowTexts(1, {"abcdefg", "", "99"})); // one byte less than before
    QCOMPARE(rowText(grid, 1), QStringLiteral("abcdefg,,99,,,,"));
    QVERIFY_THROWS_EXCEPTION(NumbrelError, grid.setCell(3, 9, "kl"));
    QCOMPARE(rowText(grid, 9), QStringLiteral("ij,,,,,,"));
    grid.setCell(3, 9, "k");
    QCOMPARE(rowText(grid, 9), QStringLiteral("ij,,,k,,,"));
    QVERIFY_THROWS_EXCEPTION(NumbrelError, grid.setRowNumbers(4, {100, 1, 2, 3, 4, 5}));
    QCOMPARE(grid.textBytes(), std::size_t{12});
    grid.clearRows(0, 10);
    QCOMPARE(grid.textBytes(), std::size_t{0});
    QVERIFY(grid.setRowTexts(5, {"twelve bytes"}));
    // A write into a range's row that fails leaves the row as the range had it.
    grid.setCombinationRows(20, 3, SelectionNumbers{1, 2, 3, 4, 5, 6, 7}, 2);
    QVERIFY(!grid.setRowTexts(21, {"x"}));
    QCOMPARE(rowText(grid, 21), QStringLiteral("1,2,3,5,6,7,"));
    QVERIFY_THROWS_EXCEPTION(NumbrelError, grid.setCell(0, 22, "x"));
    QCOMPARE(rowText(grid, 22), QStringLiteral("1,2,4,5,6,7,"));
    QCOMPARE(rowText(grid, 20), QStringLiteral("1,2,3,4,6,7,"));
    QCOMPARE(ResultsGrid(1, std::size_t{1} << 40).textCapacity(), ResultsGrid::kTextCapacity);
}

namespace {

// In a child process whose address space has no room for another chunk: a page mapped at a
// low address must survive the failed allocations, and the grid must go on as it was. A
// chunk that gave back memory it never got would unmap from address 0 on.
int failedAllocationChild() {
    void* const marker = mmap(reinterpret_cast<void*>(0x200000), 4096, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (marker != reinterpret_cast<void*>(0x200000)) return 10;
    *static_cast<volatile char*>(marker) = 42;
    ResultsGrid grid(1);
    grid.setCell(0, 0, "1");
    // Rows of a second chunk kept as a range: a write into one needs the chunk.
    grid.setCombinationRows((1 << 20) + 5, 3, SelectionNumbers{1, 2, 3, 4, 5, 6, 7}, 0);
    const qint64 size = virtualSizeBytes();
    if (size <= 0) return 11;
    const ResourceLimit limit(RLIMIT_AS, static_cast<rlim_t>(size + (1 << 20)));
    if (!limit.ok()) return 11;

    int failures = 0;
    try {
        grid.setCell(0, (1 << 20) + 6, "5");
    } catch (const std::bad_alloc&) {
        ++failures;
    }
    if (rowText(grid, (1 << 20) + 6) != QStringLiteral("1,2,3,4,5,7,") || grid.rangeCount() != 1)
        return 16;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            grid.setCell(0, 1 << 20, "5"); // a second chunk
        } catch (const std::bad_alloc&) {
            ++failures;
        }
        try {
            grid.setCell(1, 0, "text"); // the first chunk's first text
        } catch (const std::bad_alloc&) {
            ++failures;
        }
    }
    if (failures != 5) return 12;
    if (*static_cast<volatile char*>(marker) != 42) return 13;
    if (rowText(grid, 0) != QStringLiteral("1,,,,,,") || rowText(grid, 1 << 20) != ",,,,,,")
        return 14;
    grid.setCell(2, 0, "7");
    return rowText(grid, 0) == QStringLiteral("1,,7,,,,") ? 0 : 15;
}

} // namespace

void TestResultsGrid::failedAllocationOwnsNothing() {
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) _exit(failedAllocationChild());
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("child killed by signal %1")
                                               .arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0)));
    QCOMPARE(WEXITSTATUS(status), 0);
}

QTEST_APPLESS_MAIN(TestResultsGrid)
#include "tst_resultsgrid.moc"
