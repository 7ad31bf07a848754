// Print to a queue of a real print server, started by the test on a private socket: a job the
// server takes arrives whole and titled; a job it does not take is one failure report with the
// server's words, the window stays as it was, and the next Print to a working queue succeeds.
// With no printer set up, or no server, a box says so and no dialog shows; the print dialog
// offers the system's printers only, never a file. A long print shows its progress dialog,
// which keeps the window drawn and clicks off it, and its Cancel leaves no job, also while the
// server has stopped reading the document.

#include "CasesApart.h"
#include "Combinations.h"
#include "CupsProxy.h"
#include "CupsServer.h"
#include "OrdinaryUser.h"
#include "PdfReader.h"
#include "PrintCommand.h"
#include "QtPrintDialog.h"
#include "ScriptedWindow.h"

#include <QComboBox>
#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <cups/cups.h>

#include <memory>

namespace {

const QString kQueue = QStringLiteral("numbrel");
const QString kTitle = QString::fromLatin1(numbrel::kPrintJobTitle);
// Seven numbers at "Extra Fast": seven rows, one combination line.
const QString kSelection = QStringLiteral("1,2,3,4,5,6,7,");
const QStringList kListing{
    "Selected Numbers:", "1,2,3,4,5,6,7,", "Combinations...",
    "1,2,3,4,5,6, 1,2,3,4,5,7, 1,2,3,4,6,7, 1,2,3,5,6,7, 1,2,4,5,6,7, 1,3,4,5,6,7, 2,3,4,5,6,7,"};

} // namespace

class TestCupsPrinting : public QObject, private ScriptedWindow {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void acceptedJobArrivesWholeAndTitled();
    void refusedJobs_data();
    void refusedJobs();
    void dialogChoicesReachTheServer();
    void noPrinter_data();
    void noPrinter();
    void dialogOffersPrintersOnly();
    void cancelFromTheProgressDialog();
    void cancelWhileTheServerStopsReading();
    void asAnOrdinaryUser();

private:
    // Puts the server and the queue back as a working queue that accepts jobs.
    void restoreServer();
    // A Start on the selection at "Extra Fast".
    void run(const QString& selection);
    // Fills the grid with the combinations of 1 to `numbers`, as a run leaves them, and the
    // selection box with their selection.
    void listAllOf(int numbers);
    // Print, confirming the dialog on the queue; `afterDialog` runs once the user confirmed.
    void print(const std::function<void(QPrinter&)>& afterDialog = {});
    // Exactly one job was added since `before`, it ended printed, is titled, and its document
    // holds the listing.
    void expectListingPrinted(const QList<int>& before);

    std::unique_ptr<CupsServer> server;
};

void TestCupsPrinting::initTestCase() {
    server = std::make_unique<CupsServer>();
    // The server must start here: a test that cannot start it fails.
    QVERIFY2(server->start(), qPrintable(server->error()));
    QVERIFY2(server->addQueue(kQueue), qPrintable(server->error()));
}

void TestCupsPrinting::cleanupTestCase() {
    server.reset();
}

void TestCupsPrinting::init() {
    restoreServer();
    openWindow();
}

void TestCupsPrinting::cleanup() {
    closeWindow();
}

void TestCupsPrinting::restoreServer() {
    QVERIFY2(server->setMaxRequestSize(0), qPrintable(server->error()));
    QVERIFY2(server->start(), qPrintable(server->error()));
    if (!server->admin("lpstat", {"-p", kQueue}))
        QVERIFY2(server->addQueue(kQueue), qPrintable(server->error()));
    QVERIFY2(server->admin("cupsaccept", {kQueue}), qPrintable(server->error()));
}

void TestCupsPrinting::run(const QString& selection) {
    form->FastCb->setChecked(true);
    form->QueryMemo->setPlainText(selection);
    form->StartBtn->click();
}

void TestCupsPrinting::listAllOf(int count) {
    QString selection;
    numbrel::SelectionNumbers numbers;
    for (int number = 1; number <= count; ++number) {
        numbers.push_back(number);
        selection += QString::number(number) + QLatin1Char(',');
    }
    form->QueryMemo->setPlainText(selection);
    numbrel::ResultsGrid& grid = form->grid();
    int row = 0;
    grid.setRowCount(1);
    forEachSixOf(count, [&](const std::array<int, 6>& p) {
        if (row + 2 > grid.rowCount()) grid.setRowCount(std::min(grid.rowCount() * 2, 1 << 22));
        grid.setRowNumbers(++row, combinationAt(numbers, p));
        return true;
    });
    grid.setRowCount(row + 1);
}

void TestCupsPrinting::print(const std::function<void(QPrinter&)>& afterDialog) {
    printing.setUp = [&](QPrinter& printer) {
        printer.setPrinterName(kQueue);
        if (afterDialog) afterDialog(printer);
    };
    form->PrintBtn->click();
}

void TestCupsPrinting::expectListingPrinted(const QList<int>& before) {
    QList<int> added = server->jobIds(kQueue);
    for (const int id : before)
        added.removeOne(id);
    QCOMPARE(added.size(), 1);
    const int job = added.first();
    QCOMPARE(server->waitForJobEnd(job), QStringLiteral("completed"));
    QCOMPARE(server->jobAttributes(job, {"job-name"}).value("job-name"), kTitle);
    const QByteArray document = server->jobDocument(job);
    QVERIFY2(document.startsWith("%PDF-"), document.left(64).constData());
    QCOMPARE(pdfLines(document), kListing);
    QCOMPARE(pdfInfo(document).value("Title"), kTitle);
}

void TestCupsPrinting::acceptedJobArrivesWholeAndTitled() {
    run(kSelection);
    const QList<int> before = server->jobIds(kQueue);
    print();
    QCOMPARE(boxes.shown, QStringList());
    expectListingPrinted(before);
}

void TestCupsPrinting::refusedJobs_data() {
    QTest::addColumn<QString>("change"); // what happens between the dialog and the job
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("jobLeft"); // the state of a job the server made, or "none"
    const QString refused = QStringLiteral("The printer \"%1\" did not take the job: ").arg(kQueue);
    QTest::newRow("queue rejecting jobs")
        << "reject" << refused + "Destination \"numbrel\" is not accepting jobs."
        << "none";
    QTest::newRow("scheduler stopped")
        << "stop" << refused + "the print server is not running or cannot be reached."
        << "none";
    QTest::newRow("printer deleted") << "delete" << refused + "The printer or class does not exist."
                                     << "none";
    // The job is made, then its document is too large for the server.
    QTest::newRow("document refused") << "limit size" << refused + "Request Entity Too Large."
                                      << "canceled";
}

void TestCupsPrinting::refusedJobs() {
    QFETCH(QString, change);
    QFETCH(QString, report);
    QFETCH(QString, jobLeft);
    run(kSelection);
    const QString before = windowState(*form);
    const QList<int> jobsBefore = server->jobIds(kQueue);

    print([&](QPrinter&) {
        if (change == "reject")
            QVERIFY(server->admin("cupsreject", {kQueue}));
        else if (change == "stop")
            server->stop();
        else if (change == "delete")
            QVERIFY(server->admin("lpadmin", {"-x", kQueue}));
        else
            QVERIFY2(server->setMaxRequestSize(4096), qPrintable(server->error()));
    });

    QCOMPARE(boxes.shown, QStringList{failureShown(report)});
    QCOMPARE(windowState(*form), before);
    restoreServer();
    QList<int> made = server->jobIds(kQueue);
    for (const int id : jobsBefore)
        made.removeOne(id);
    if (jobLeft == "none") {
        QCOMPARE(made, QList<int>());
    } else {
        QCOMPARE(made.size(), 1);
        QCOMPARE(server->waitForJobEnd(made.first()), jobLeft);
    }

    // The next Print, to the queue working again, prints the whole listing.
    boxes.shown.clear();
    const QList<int> beforeRetry = server->jobIds(kQueue);
    print();
    QCOMPARE(boxes.shown, QStringList());
    expectListingPrinted(beforeRetry);
    QCOMPARE(windowState(*form), before);
}

void TestCupsPrinting::dialogChoicesReachTheServer() {
    run(kSelection);
    const QList<int> before = server->jobIds(kQueue);
    print([](QPrinter& printer) {
        printer.setCopyCount(3);
        printer.setCollateCopies(true);
        printer.setPageSize(QPageSize(QPageSize::Letter));
        printer.setPageOrientation(QPageLayout::Landscape);
        // What the dialog's further options leave on the printer.
        printer.printEngine()->setProperty(QPrintEngine::PrintEnginePropertyKey(0xfe00),
                                           QStringList{"job-priority", "77"});
    });
    QCOMPARE(boxes.shown, QStringList());
    QList<int> added = server->jobIds(kQueue);
    for (const int id : before)
        added.removeOne(id);
    QCOMPARE(added.size(), 1);
    const auto attributes = server->jobAttributes(
        added.first(), {"copies", "Collate", "media", "sides", "job-priority"});
    QCOMPARE(attributes.value("copies"), QStringLiteral("3"));
    QCOMPARE(attributes.value("Collate"), QStringLiteral("true"));
    QCOMPARE(attributes.value("media"), QStringLiteral("Letter"));
    QCOMPARE(attributes.value("sides"), QStringLiteral("one-sided"));
    QCOMPARE(attributes.value("job-priority"), QStringLiteral("77"));
    // The document's own pages carry the size and orientation; it holds one copy, and the
    // server makes the others.
    const QByteArray document = server->jobDocument(added.first());
    QCOMPARE(pdfInfo(document).value("Page size"), QStringLiteral("792 x 612 pts (letter)"));
    QCOMPARE(pdfLines(document).count(QStringLiteral("Selected Numbers:")), 1);
}

void TestCupsPrinting::noPrinter_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("report");
    QTest::newRow("no printer set up")
        << "delete"
        << "No printer is set up: add one in the system's printer settings, and "
           "print again.";
    QTest::newRow("no print server")
        << "stop"
        << "No printer is available: the print server is not running or cannot be "
           "reached.";
}

void TestCupsPrinting::noPrinter() {
    // A plain box, and nothing else: no dialog without a printer to offer.
    QFETCH(QString, change);
    QFETCH(QString, report);
    run(kSelection);
    const QString before = windowState(*form);
    if (change == "delete")
        QVERIFY(server->admin("lpadmin", {"-x", kQueue}));
    else
        server->stop();

    form->PrintBtn->click();

    QCOMPARE(boxes.shown, QStringList{failureShown(report)});
    QCOMPARE(printing.runs, 0);
    QCOMPARE(windowState(*form), before);
}

void TestCupsPrinting::dialogOffersPrintersOnly() {
    // The system's print dialog itself, closed as soon as it shows: its printers are the
    // server's queues, with no "Print to File (PDF)" among them and no file name to type.
    QVERIFY(server->addQueue(QStringLiteral("numbrel-second")));
    QStringList offered;
    bool fileNameShown = true;
    QTimer::singleShot(0, this, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QPrintDialog*>(shown);
        if (!dialog) { // not the dialog: closed all the same, and the checks below fail
            if (shown) shown->close();
            return;
        }
        const auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        for (int i = 0; printers && i < printers->count(); ++i)
            offered << printers->itemText(i);
        const auto* fileName = dialog->findChild<QWidget*>(QStringLiteral("filename"));
        fileNameShown = fileName && fileName->isVisible();
        dialog->reject();
    });
    QPrinter printer;
    numbrel::QtPrintDialog dialog(form.get());
    bool listed = false;
    QVERIFY(!dialog.run(printer, [&] { listed = true; }));
    QVERIFY(server->admin("lpadmin", {"-x", QStringLiteral("numbrel-second")}));

    QVERIFY(listed);
    offered.sort();
    QCOMPARE(offered, (QStringList{kQueue, QStringLiteral("numbrel-second")}));
    QVERIFY(!fileNameShown);
}

namespace {

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A click of the left button at the middle of `widget`, as the window system delivers it.
void clickAsTheUser(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(window, widget->rect().center()));
}

} // namespace

void TestCupsPrinting::cancelFromTheProgressDialog() {
    // All the combinations of 35 numbers, as a run leaves them: 1,623,160 rows, a print of many
    // seconds.
    listAllOf(35);
    const QString selection = form->QueryMemo->toPlainText();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    PaintCounter counter;
    form->installEventFilter(&counter);
    const QList<int> jobsBefore = server->jobIds(kQueue);

    // Once the progress dialog shows: a click on Clear, which must not reach the window while
    // the print reads its grid, and a part of the window to draw again; once that has been
    // drawn, with the print still going, Cancel.
    QPointer<QProgressDialog> shown;
    QString label; // the dialog's, when it showed
    int paintsAtClick = 0;
    bool drawnDuringPrint = false;
    bool cancelled = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || cancelled) return;
        if (!shown) {
            shown = dialog;
            label = dialog->labelText();
            paintsAtClick = counter.paints;
            clickAsTheUser(form->ClearBtn);
            form->update();
        } else if (!drawnDuringPrint) {
            drawnDuringPrint = counter.paints > paintsAtClick;
        } else {
            cancelled = true;
            clickAsTheUser(dialog->findChild<QPushButton*>());
        }
    });
    watch.start(10);
    print();
    watch.stop();

    QVERIFY2(label.startsWith(QStringLiteral("Printing page ")), qPrintable(label));
    QVERIFY(drawnDuringPrint);
    QVERIFY(cancelled);
    QVERIFY(!shown); // gone with the print
    QCOMPARE(boxes.shown, QStringList());
    QCOMPARE(form->QueryMemo->toPlainText(), selection);
    QCOMPARE(form->grid().rowCount(), 1623161);
    QCOMPARE(server->jobIds(kQueue), jobsBefore);
}

void TestCupsPrinting::cancelWhileTheServerStopsReading() {
    // The server stops reading the document partway; once the progress dialog shows the
    // hand-over stalled, Cancel ends the print within a second, with the job cancelled and no
    // box.
    CupsProxy proxy(server->socketPath());
    QVERIFY2(proxy.start(), qPrintable(proxy.error()));
    cupsSetServer(QFile::encodeName(proxy.socketPath()).constData());
    const auto direct =
        qScopeGuard([this] { cupsSetServer(QFile::encodeName(server->socketPath()).constData()); });
    listAllOf(22); // 74,613 rows: a document far larger than the sockets hold on the way
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QList<int> before = server->jobIds(kQueue);

    QString label; // the dialog's, at the Cancel
    QElapsedTimer sinceCancel;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || sinceCancel.isValid() || !proxy.wentWrongAt())
            return;
        label = dialog->labelText();
        sinceCancel.start();
        clickAsTheUser(dialog->findChild<QPushButton*>());
    });
    watch.start(10);
    print([&](QPrinter&) { proxy.setFault(CupsProxy::Fault::StopReadingDocument); });
    const qint64 tookMs = sinceCancel.elapsed();
    watch.stop();

    QVERIFY2(label.startsWith(QStringLiteral("Handing the job to the printer: ")),
             qPrintable(label));
    QVERIFY2(tookMs < 1000, qPrintable(QString::number(tookMs) + " ms"));
    const QList<int> made = server->jobsSince(kQueue, before);
    QCOMPARE(made.size(), 1);
    // On a loaded machine the server may confirm the cancel only once the print has ended: the
    // box then says so, and the job is cancelled all the same.
    const QString unconfirmed = failureShown(
        QStringLiteral("The print was cancelled, but the print server did not confirm it: it may "
                       "still be in the queue of the printer \"numbrel\" as job %1.")
            .arg(made.first()));
    if (boxes.shown != QStringList{unconfirmed}) QCOMPARE(boxes.shown, QStringList());
    QCOMPARE(server->waitForJobEnd(made.first()), QStringLiteral("canceled"));
}

void TestCupsPrinting::asAnOrdinaryUser() {
    if (!ordinary_user::runningAsRoot()) QSKIP("This run is an ordinary user's already");
    // The same cases again as an unprivileged user, with a server running as that user.
    QString output;
    QVERIFY2(ordinary_user::rerunTests(
                 {"acceptedJobArrivesWholeAndTitled", "refusedJobs", "dialogChoicesReachTheServer",
                  "noPrinter", "cancelFromTheProgressDialog", "cancelWhileTheServerStopsReading"},
                 output),
             qPrintable(output));
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestCupsPrinting test;
    return RunWithCasesApart(test, argc, argv, {{"slow", {"asAnOrdinaryUser"}}});
}
#include "tst_cupsprinting.moc"
