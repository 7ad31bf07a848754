/*
 * Prints small listings through PrintListing or straight through a PrinterTextOutput and checks
 * what comes out. The QPrinter writes a PDF file into a temporary directory that the tests share,
 * and the file is read back as lines, pages or rendered images once the job has ended. Tests that
 * drive the output themselves call begin, then setFont, then printLine for each line, then end or
 * the destructor. The expected line and page breaks are worked out from font metrics taken on a
 * printer of the same resolution. One test swaps the printer for a recorder of calls, to check the
 * order of the steps and that a failed job is still ended.
 */
#include "FailingMemo.h"
#include "FakeBusyPointer.h"
#include "FakeMemo.h"
#include "FakePrintDialog.h"
#include "FakePrintProgress.h"
#include "Files.h"
#include "ImageDifference.h"
#include "NumbrelError.h"
#include "NumbrelFonts.h"
#include "PdfReader.h"
#include "PrintCommand.h"
#include "PrintHandOver.h"
#include "PrinterTextOutput.h"
#include "ResultsGrid.h"
#include "TextOutput.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace numbrel;

namespace {

// Records what is asked of the text output; fails on request.
class RecordingOutput : public TextOutput {
public:
    // An empty value means no failure, which holds as long as the listing prints no empty line: an
    // empty call would equal it and throw.
    QString failOn;
    QStringList calls;
    void begin() override { record(QStringLiteral("begin")); }
    void setFont(const QFont& font, const QColor& colour) override {
        // pixelSize() is -1 for a font sized in points, so the recorded text is only telling for a
        // font sized in pixels, such as gridFont().
        record(QStringLiteral("font %1 %2 %3")
                   .arg(font.family(), QString::number(font.pixelSize()), colour.name()));
    }
    void printLine(const QString& line) override { record(line); }
    void end() override { record(QStringLiteral("end")); }

private:
    void record(const QString& call) {
        // The call is noted before the throw, so the failing step itself appears in the list and
        // the expected calls must include it.
        calls.append(call);
        if (call == failOn) throw NumbrelError(QStringLiteral("failed at ") + call);
    }
};

QFont gridFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

// A size in points scales with the resolution of the device it is measured on, so metrics taken
// for a printer match what that printer draws.
QFont pointFont(qreal points) {
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSizeF(points);
    return font;
}

// With zero margins the printable area is the whole page, so printer.width() is the page's points
// times the resolution over 72. The tests rely on this to choose a width that a line just fits or
// overruns.
void usePdf(QPrinter& printer, const QString& file, QSizeF pagePoints) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(pagePoints, QPageSize::Point));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// The first `count` pages of a PDF file as pdftoppm draws them at 100 dpi.
QList<QImage> renderedPages(const QString& pdf, int count) {
    QTemporaryDir dir;
    QProcess pdftoppm;
    // The shell is not involved, so paths with spaces, such as "drawn 0.pdf", reach pdftoppm as
    // one argument.
    pdftoppm.start(QStringLiteral("pdftoppm"),
                   {"-r", "100", "-f", "1", "-l", QString::number(count), "-png", pdf,
                    dir.filePath(QStringLiteral("page"))});
    // A missing program, a run of over 60 seconds or an error exit all give an empty list, so
    // callers must check the size before they index it.
    if (!pdftoppm.waitForFinished(60000) || pdftoppm.exitCode() != 0) return {};
    QList<QImage> pages;
    // Name order is page order, because pdftoppm pads the page numbers to equal length. The images
    // are loaded into memory here, before the temporary directory is deleted with dir.
    for (const QString& name : QDir(dir.path()).entryList({"*.png"}, QDir::Files, QDir::Name))
        pages << QImage(dir.filePath(name));
    return pages;
}

} // namespace

// The listing as the printer text output lays it out on a QPrinter writing a PDF file, which
// the test reads back; the Print command around it, with the print server and its dialog, is
// tst_cupsprinting's and tst_printfaults'.
class TestPrintListing : public QObject {
    Q_OBJECT
private slots:
    void printsTheListingInOrder();
    // QTest calls the slot with the _data suffix to fill the table, then runs the slot of the same
    // name once for each row; the two names must stay in step.
    void cachedGlyphsPrintAsShaped_data();
    void cachedGlyphsPrintAsShaped();
    void lineAsWideAsThePage();
    void breaksALineTooWide_data();
    void breaksALineTooWide();
    void newPageWhenFull_data();
    void newPageWhenFull();
    void progressCountsThePages();
    void failureMidwayKeepsWhatWasPrinted();
    void jobSteps_data();
    void jobSteps();

private:
    // Shared by all the tests and their data rows, and some file names are used again, so several
    // tests delete the old file first lest they read an earlier result.
    QTemporaryDir dir_;
};

void TestPrintListing::printsTheListingInOrder() {
    const QString file = dir_.filePath(QStringLiteral("listing.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    FakeMemo memo({QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,")});
    ResultsGrid grid(10);
    // Nine rows, from 1,2,3,4,5,6 up to 1,2,3,4,5,14. Seven go on the first printed line, ending
    // with 12, and the last two on a second one.
    for (int row = 1; row <= 9; ++row)
        grid.setRowNumbers(row, {1, 2, 3, 4, 5, 5 + row});

    PrinterTextOutput output(printer);
    PrintListing(output, memo, grid, gridFont(), QColor(0, 0, 128));

    // The output is still in scope here, so this shows that PrintListing itself ended the job; the
    // file can be read back only after that.
    QVERIFY(!output.isActive());
    QCOMPARE(pdfLines(fileBytes(file)), (QStringList{
                                            "Selected Numbers:",
                                            "1,2,3,4,5,6,7,8,9,10,11,12,13,14,",
                                            "Combinations...",
                                            "1,2,3,4,5,6, 1,2,3,4,5,7, 1,2,3,4,5,8, 1,2,3,4,5,9, "
                                            "1,2,3,4,5,10, 1,2,3,4,5,11, 1,2,3,4,5,12,",
                                            "1,2,3,4,5,13, 1,2,3,4,5,14,",
                                        }));
}

void TestPrintListing::cachedGlyphsPrintAsShaped_data() {
    QTest::addColumn<QPrinter::PrinterMode>("mode");
    QTest::addColumn<QFont>("font");
    // Whether the output is expected to draw this font from cached glyphs when asked to. Where it
    // is false, both passes of the test end up shaped and must still agree.
    QTest::addColumn<bool>("cached");
    QTest::newRow("the grid's font, high resolution")
        << QPrinter::HighResolution << SansFont(11, true) << true;
    QTest::newRow("sans serif, screen resolution")
        << QPrinter::ScreenResolution << pointFont(10) << true;
    QFont underlined = SansFont(11, false);
    underlined.setUnderline(true);
    QTest::newRow("underlined: shaped") << QPrinter::HighResolution << underlined << false;
}

// A listing printed from cached glyphs is the same, page for page, as the same listing shaped
// line by line: rows and headings, memo lines of other characters, lines too wide for the page
// and page breaks.
void TestPrintListing::cachedGlyphsPrintAsShaped() {
    QFETCH(QPrinter::PrinterMode, mode);
    QFETCH(QFont, font);
    QFETCH(bool, cached);
    const FakeMemo memo({QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,"), QString(),
                         QStringLiteral("AVATAR Wavy Type, 1 to 49 \u00bd"),
                         QStringLiteral("0123456789, ").repeated(12),
                         QStringLiteral("AVATAWAYTAVLTY ").repeated(6), QStringLiteral("   ")});
    ResultsGrid grid(80);
    // The remainders vary the digits from row to row while each row stays ascending: row 1 is
    // 2,7,11,20,38,41 and row 78 is 1,7,16,20,38,48.
    for (int row = 1; row < 79; ++row)
        grid.setRowNumbers(row, {row % 3 + 1, 7, 10 + row % 9, 20, 38, 40 + row % 10});
    // Row 79 stays empty: six commas.

    QList<QByteArray> documents;
    for (const auto drawing :
         {PrinterTextOutput::LineDrawing::CachedGlyphs, PrinterTextOutput::LineDrawing::Shaped}) {
        // The list is empty on the first pass and holds one document on the second, so "drawn
        // 0.pdf" is the cached drawing and "drawn 1.pdf" the shaped one. The rendering below
        // depends on these names.
        const QString file = dir_.filePath(QStringLiteral("drawn %1.pdf").arg(documents.size()));
        QPrinter printer(mode);
        // A page this small forces both wrapped lines and page breaks out of a short listing.
        usePdf(printer, file, QSizeF(260, 120));
        PrinterTextOutput output(printer);
        output.setLineDrawing(drawing);
        PrintListing(output, memo, grid, font, QColor(0, 0, 128));
        documents << fileBytes(file);
        if (drawing == PrinterTextOutput::LineDrawing::CachedGlyphs)
            QCOMPARE(output.drawsFromCachedGlyphs(), cached);
    }

    const QList<QStringList> pages = pdfPages(documents[0]);
    // Makes sure that page breaks were exercised and that the three pages rendered below exist.
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
    QCOMPARE(pages.front().front(), QStringLiteral("Selected Numbers:"));
    QCOMPARE(pages, pdfPages(documents[1]));
    // Indeed the very same document, but for the time it was made.
    static const QRegularExpression made(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
    // Latin-1 maps each byte to one character, so the binary parts of the file are compared byte
    // for byte as well.
    QCOMPARE(QString::fromLatin1(documents[0]).replace(made, QString()),
             QString::fromLatin1(documents[1]).replace(made, QString()));
    const QList<QImage> drawn = renderedPages(dir_.filePath("drawn 0.pdf"), 3);
    const QList<QImage> shaped = renderedPages(dir_.filePath("drawn 1.pdf"), 3);
    // An empty list from a failed pdftoppm run stops the test here, before the loop indexes the
    // pages.
    QCOMPARE(drawn.size(), 3);
    QCOMPARE(shaped.size(), 3);
    for (int page = 0; page < 3; ++page) {
        QCOMPARE(drawn[page].size(), shaped[page].size());
        QCOMPARE(meanPixelDifference(drawn[page], shaped[page]), 0.0);
    }
}

// A line that ends exactly at the printable area's right edge fits and stays whole, drawn from
// cached glyphs or shaped; one character more goes on in the next line.
void TestPrintListing::lineAsWideAsThePage() {
    const QString file = dir_.filePath(QStringLiteral("edge.pdf"));
    const QFont font = pointFont(10);
    // Used only for measuring: the page must be cut to the text's width, which is not known until
    // a printer of the same resolution has measured it.
    QPrinter probe;
    usePdf(probe, file, QSizeF(144, 400));
    const QFontMetricsF metrics(font, &probe);
    // Zeros enough to make a whole number of device pixels (their advances are whole 1/64s).
    int zeros = 1;
    // Ends after 64 zeros at the latest, since 64 times a whole number of 1/64s is whole. With an
    // advance of 7.3125 pixels, 16 zeros make exactly 117.
    while (std::fmod(metrics.horizontalAdvance(QString(zeros, u'0')), 1.0) != 0)
        ++zeros;
    const qreal width = metrics.horizontalAdvance(QString(zeros, u'0'));

    for (const auto drawing :
         {PrinterTextOutput::LineDrawing::CachedGlyphs, PrinterTextOutput::LineDrawing::Shaped}) {
        QFile::remove(file);
        QPrinter printer;
        // Turns device pixels into points, 72 to the inch: at 96 dpi, a width of 192 pixels gives
        // a page of 144 points.
        usePdf(printer, file, QSizeF(width * 72 / probe.resolution(), 400));
        // The case is only exact if the page kept its width through the conversion to points and
        // back.
        QCOMPARE(printer.width(), qRound(width));
        PrinterTextOutput output(printer);
        output.setLineDrawing(drawing);
        output.begin();
        output.setFont(font, Qt::black);
        // Confirms that the two passes really take different drawing paths; otherwise the same one
        // could be tested twice unnoticed.
        QCOMPARE(output.drawsFromCachedGlyphs(),
                 drawing == PrinterTextOutput::LineDrawing::CachedGlyphs);
        output.printLine(QString(zeros, u'0'));
        // One zero too many, so it comes back as a full line of zeros followed by a line with a
        // single "0".
        output.printLine(QString(zeros + 1, u'0'));
        output.end();
        QCOMPARE(pdfLines(fileBytes(file)),
                 (QStringList{QString(zeros, u'0'), QString(zeros, u'0'), QStringLiteral("0")}));
    }
}

void TestPrintListing::breaksALineTooWide_data() {
    QTest::addColumn<QString>("longLine");
    QTest::addColumn<bool>("kerned");
    QTest::newRow("digits") << QStringLiteral("0123456789").repeated(10) << false;
    // Kerning makes the line narrower than its characters' own advances added up, so the
    // break is found by measuring.
    QTest::newRow("kerned letters") << QStringLiteral("AVATAWAYTAVLTY").repeated(8) << true;
}

void TestPrintListing::breaksALineTooWide() {
    QFETCH(QString, longLine);
    QFETCH(bool, kerned);
    const QString file = dir_.filePath(QStringLiteral("broken.pdf"));
    QFile::remove(file);
    QPrinter printer;
    usePdf(printer, file, QSizeF(144, 400));
    const QFont font = pointFont(10);
    const QFontMetricsF metrics(font, &printer);
    qreal advances = 0;
    // Each character is measured alone, so the sum leaves out kerning. If it equals the width of
    // the whole line, the font kerns nothing here and the row would test no more than the digits
    // do.
    for (const QChar ch : longLine)
        advances += metrics.horizontalAdvance(ch);
    if (kerned && advances == metrics.horizontalAdvance(longLine))
        QSKIP("This machine's sans-serif font does not kern these letters");

    PrinterTextOutput output(printer);
    output.begin();
    output.setFont(font, Qt::black);
    output.printLine(QStringLiteral("before"));
    output.printLine(longLine);
    output.printLine(QStringLiteral("after"));
    output.end();
    QVERIFY(!output.isActive());

    const QStringList lines = pdfLines(fileBytes(file));
    // "before", at least two pieces and "after"; fewer would mean that the long line was not
    // broken.
    QVERIFY2(lines.size() >= 4, qPrintable(lines.join('|')));
    QCOMPARE(lines.first(), QStringLiteral("before"));
    QCOMPARE(lines.last(), QStringLiteral("after"));
    const QStringList pieces = lines.mid(1, lines.size() - 2);
    // Joined without a separator, the pieces must give back the line exactly: no character lost,
    // repeated or added at a break.
    QCOMPARE(pieces.join(QString()), longLine);
    // Each piece but the last ends after the last character that fits the printable width.
    const qreal width = printer.width();
    int taken = 0;
    for (int i = 0; i < pieces.size() - 1; ++i) {
        // Now the index of the character that opens the next piece. If the first piece holds 20
        // digits, at(20) is the one that must no longer fit. The last piece is left out of the
        // loop, so the index stays inside the line.
        taken += static_cast<int>(pieces[i].size());
        QVERIFY(metrics.horizontalAdvance(pieces[i]) <= width);
        QVERIFY(metrics.horizontalAdvance(pieces[i] + longLine.at(taken)) > width);
    }
}

void TestPrintListing::newPageWhenFull_data() {
    QTest::addColumn<QPrinter::PrinterMode>("mode");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QFont>("sameSizeInPoints");
    QFont pixels = pointFont(12);
    // Setting a pixel size replaces the point size, so this font is 16 pixels and no longer 12
    // points.
    pixels.setPixelSize(16);
    QTest::newRow("points, screen resolution")
        << QPrinter::ScreenResolution << pointFont(12) << pointFont(12);
    // Window pixels are those of a 96 dpi screen: 16 px prints as 12 points at any resolution.
    QTest::newRow("pixels, high resolution") << QPrinter::HighResolution << pixels << pointFont(12);
}

void TestPrintListing::newPageWhenFull() {
    QFETCH(QPrinter::PrinterMode, mode);
    QFETCH(QFont, font);
    QFETCH(QFont, sameSizeInPoints);
    const QString file = dir_.filePath(QStringLiteral("pages.pdf"));
    QFile::remove(file);
    QPrinter printer(mode);
    usePdf(printer, file, QSizeF(200, 150));
    // Measured with the font in points even when the output is given pixels, so the expected count
    // does not lean on the output's own conversion.
    const QFontMetricsF metrics(sameSizeInPoints, &printer);
    // Rounded down, as a line that fits only in part belongs on the next page. With a line spacing
    // of 14 points, the 150-point page holds 10 lines.
    const int perPage = static_cast<int>(std::floor(printer.height() / metrics.lineSpacing()));
    QVERIFY(perPage >= 3);
    // Two full pages and one line over: with 10 to a page, 21 lines make pages of 10, 10 and 1. A
    // break one line early or late changes these counts.
    const int lineCount = 2 * perPage + 1;

    {
        // The inner block destroys the output, and so ends the job, before the file is read below.
        PrinterTextOutput output(printer);
        output.begin();
        output.setFont(font, Qt::black);
        for (int i = 1; i <= lineCount; ++i)
            output.printLine(QStringLiteral("line %1").arg(i));
        // ended by the destructor
    }

    const QList<QStringList> pages = pdfPages(fileBytes(file));
    QCOMPARE(pages.size(), 3);
    QCOMPARE(pages[0].size(), perPage);
    QCOMPARE(pages[1].size(), perPage);
    QCOMPARE(pages[2], QStringList{QStringLiteral("line %1").arg(lineCount)});
    QStringList all = pages[0] + pages[1] + pages[2];
    for (int i = 1; i <= lineCount; ++i)
        QCOMPARE(all.at(i - 1), QStringLiteral("line %1").arg(i));
}

void TestPrintListing::progressCountsThePages() {
    const QString file = dir_.filePath(QStringLiteral("pages.pdf"));
    auto printer = std::make_unique<QPrinter>();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    FakeMemo memo({QStringLiteral("1,2,3,4,5,6,7,")});
    ResultsGrid grid(3001);
    // Each row is filled, so that the listing runs to more than four pages, as checked below.
    for (int row = 1; row < grid.rowCount(); ++row)
        grid.setRowNumbers(row, {1, 2, 3, 4, 5, 6});
    FakePrintProgress seen;
    FakePrintDialog dialog;
    FakeBusyPointer pointer;

    PrinterTextOutput output(*printer);
    PrintListingWithProgress(output, {.dialog = dialog,
                                      .printer = printer,
                                      .window = pointer,
                                      .memo = memo,
                                      .grid = grid,
                                      .font = gridFont(),
                                      .textColour = Qt::black,
                                      .progress = &seen});

    // A step before the first page, then one at each full page, each told the pages to come
    // from what was laid out so far: the whole document's pages, give or take one.
    const qsizetype pages = pdfPages(fileBytes(file)).size();
    QVERIFY2(pages > 4, qPrintable(QString::number(pages)));
    // One step before the first page and one at each page break add up to the page count: five
    // pages have four breaks, hence five steps numbered 0 to 4.
    QCOMPARE(qsizetype(seen.pages.size()), pages);
    for (int step = 0; step < pages; ++step) {
        QCOMPARE(seen.pages[step].first, step);
        QVERIFY(seen.pages[step].second > step);
    }
    QVERIFY2(std::abs(seen.pages.back().second - pages) <= 1,
             qPrintable(QString::number(seen.pages.back().second)));
    QCOMPARE(seen.blocks, 0);
}

void TestPrintListing::failureMidwayKeepsWhatWasPrinted() {
    // The job is ended when a line cannot be printed, and what was printed before it is kept.
    const QString file = dir_.filePath(QStringLiteral("midway.pdf"));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    FailingMemo memo;
    ResultsGrid grid;

    PrinterTextOutput output(printer);
    QVERIFY_THROWS_EXCEPTION(NumbrelError, PrintListing(output, memo, grid, gridFont(), Qt::black));

    // The output has not been destroyed yet, so the job was ended while the exception was on its
    // way out of PrintListing.
    QVERIFY(!output.isActive());
    QCOMPARE(pdfLines(fileBytes(file)), (QStringList{"Selected Numbers:", "first"}));
}

void TestPrintListing::jobSteps_data() {
    QTest::addColumn<QString>("failOn");
    QTest::addColumn<QStringList>("expectedCalls");
    // Family, pixel size and colour as RecordingOutput writes them for gridFont() and QColor(0, 0,
    // 128), 128 being 80 in hexadecimal.
    const QString font = QStringLiteral("font Sans Serif 11 #000080");
    // The grid's one row is left without numbers, so it prints as six commas and four spaces.
    QTest::newRow("all well")
        << QString() << QStringList{"begin",      font, "Selected Numbers:", "a", "Combinations...",
                                    ",,,,,,    ", "end"};
    // When begin throws, neither the font nor any line may follow, only end.
    QTest::newRow("start fails, job still ended") << "begin" << QStringList{"begin", "end"};
    QTest::newRow("line fails, job still ended")
        << "a" << QStringList{"begin", font, "Selected Numbers:", "a", "end"};
}

void TestPrintListing::jobSteps() {
    QFETCH(QString, failOn);
    QFETCH(QStringList, expectedCalls);
    RecordingOutput output;
    output.failOn = failOn;
    FakeMemo memo({QStringLiteral("a")});
    ResultsGrid grid(2);

    bool failed = false;
    try {
        PrintListing(output, memo, grid, gridFont(), QColor(0, 0, 128));
    } catch (const NumbrelError& error) {
        failed = true;
        // The message names the failing step, so the error that reaches the caller is the first
        // one, unchanged by the ending of the job.
        QCOMPARE(error.message(), QStringLiteral("failed at ") + failOn);
    }
    // Catches both a swallowed error and an unexpected one: the listing must throw exactly when
    // the row names a step to fail on.
    QCOMPARE(failed, !failOn.isEmpty());
    QCOMPARE(output.calls, expectedCalls);
}

// Supplies a main() that creates the application object, which fonts and QPrinter need. The moc
// file is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPrintListing)
#include "tst_printlisting.moc"
