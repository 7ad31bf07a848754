#include "FailingMemo.h"
#include "FakeBusyPointer.h"
#include "FakePrintDialog.h"
#include "FakePrintProgress.h"
#include "NumbrelError.h"
#include "PrintCommand.h"
#include "PrintHandOver.h"
#include "QtPrintDialog.h"
#include "ResultsGrid.h"
#include "WindowSeams.h"

#include <QDir>
#include <QFont>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <windows.h>

#include <string>

#include <memory>

using namespace numbrel;

namespace {

class Memo : public MemoLines {
public:
    explicit Memo(QStringList lines) : lines_(std::move(lines)) {}
    int memoLineCount() const override { return static_cast<int>(lines_.size()); }
    QString memoLine(int index) const override { return lines_.at(index); }

private:
    QStringList lines_;
};

} // namespace

// Prints through the spooler to the printer the run names in NUMBREL_TEST_PRINTER, a queue of
// the run's own print server: what reached the queue is the run's to read back
// (wine-print-server.sh), as only the server sees it.
class TestSpoolerPrinting : public QObject {
    Q_OBJECT

private slots:
    // Each print starts from a printer of its own, as at the window's first Print.
    void init() { printer_.reset(); }
    void initTestCase() {
        queue_ = qEnvironmentVariable("NUMBREL_TEST_PRINTER");
        QVERIFY2(!queue_.isEmpty(), "NUMBREL_TEST_PRINTER names no printer");
        QVERIFY2(QPrinterInfo::availablePrinterNames().contains(queue_),
                 qPrintable(QStringLiteral("the spooler has no printer %1, only: %2")
                                .arg(queue_, QPrinterInfo::availablePrinterNames().join(", "))));
    }

    // The listing is handed to the spooler whole: the run finds its lines in the queue's job.
    void printsTheListing() {
        Memo memo({QStringLiteral("1,2,3,4,5,6,7,8,9,")});
        ResultsGrid grid(10);
        for (int row = 1; row <= 9; ++row)
            grid.setRowNumbers(row, {1, 2, 3, 4, 5, 5 + row});
        FakePrintProgress progress;
        print(memo, grid, progress);
        QCOMPARE(progress.finishes, 1);
        QCOMPARE(progress.pages.front(), std::make_pair(0, 1));
    }

    // A print cancelled at its first full page is aborted in the spooler: no job of it reaches
    // the queue. Where the spooler cannot abort it, the user is told so; the run then finds it
    // in the queue, and counts the queue's jobs either way: a cancel that printed silently fails.
    void cancelLeavesNoJob() {
        Memo memo({});
        ResultsGrid grid(2000);
        for (int row = 1; row < 2000; ++row)
            grid.setRowNumbers(row, {1, 2, 3, 4, 5, 6});
        FakePrintProgress progress;
        progress.cancelAtPage = 1;
        const QString failure = print(memo, grid, progress, AllowFailure);
        if (failure.isEmpty()) {
            qInfo("the cancelled print was taken back");
        } else {
            QCOMPARE(failure, QString::fromLatin1(kCancelReachedPrinter));
            qInfo("the cancelled print reached the spooler, as reported");
        }
        QCOMPARE(progress.finishes, 1);
        QCOMPARE(progress.pages.back().first, 1);
    }

    // A queue that refuses the job: the spooler's failure, which Qt's engine only logs, is the
    // print's, in the system's words.
    void refusalInTheSystemsWords() {
        const QString refusing = qEnvironmentVariable("NUMBREL_TEST_REFUSING_PRINTER");
        QVERIFY2(QPrinterInfo::availablePrinterNames().contains(refusing),
                 "NUMBREL_TEST_REFUSING_PRINTER names no printer of the spooler");
        Memo memo({QStringLiteral("1,2,3,4,5,6,")});
        ResultsGrid grid(2);
        FakePrintProgress progress;
        const QString failure = print(memo, grid, progress, AllowFailure, refusing);
        const QString start = QStringLiteral("The printer did not take the whole print job: ");
        QVERIFY2(failure.startsWith(start) && failure.size() > start.size(), qPrintable(failure));
        QCOMPARE(progress.finishes, 1);
    }

    // Whatever the dialog leaves on the printer, the listing goes to a printer or nowhere: a
    // file named there is never written.
    void neverToAFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("listing.pdf"));
        FakePrintDialog dialog;
        dialog.setUp = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
        };
        Memo memo({QStringLiteral("1,2,3,4,5,6,")});
        ResultsGrid grid(2);
        FakePrintProgress progress;
        PrintRequest request{dialog, printer_, pointer_,          memo,
                             grid,   QFont(),  QColor(Qt::black), &progress};
        QString failure;
        try {
            PrintListingOnChosenPrinter(request);
        } catch (const NumbrelError& error) {
            failure = error.message();
        }
        QCOMPARE(failure, QStringLiteral(
                              "The print dialog chose a file, not a printer: nothing was printed"));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // The system's print dialog as Print runs it, closed as soon as it shows: its printers are
    // the spooler's, and its "Print to file" box is hidden.
    void dialogHidesPrintToFile() {
        QWidget owner;
        owner.show();
        QPrinter printer;
        printer.setPrinterName(queue_);
        bool found = false;
        bool boxShown = true;
        // Run by the dialog's own message loop, on this thread.
        QTimer::singleShot(500, [&] {
            const HWND dialog = dialogOfThisThread();
            found = dialog != nullptr;
            if (!dialog) return;
            const HWND box = findControl(dialog, kPrintToFileBox);
            boxShown = box && ::IsWindowVisible(box);
            ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        numbrel::QtPrintDialog dialog(&owner);
        QVERIFY(!dialog.run(printer, [] {}));
        QVERIFY2(found, "no print dialog showed");
        QVERIFY(!boxShown);
    }

private:
    // The control ID of the dialog's "Print to file" box.
    static constexpr int kPrintToFileBox = 0x0410;
    static HWND dialogOfThisThread() {
        HWND found = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM out) -> BOOL {
                wchar_t name[16] = {};
                ::GetClassNameW(window, name, 16);
                if (std::wstring(name) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
                *reinterpret_cast<HWND*>(out) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }
    // The control `id` anywhere under `window` (the dialog's pages are windows of their own).
    static HWND findControl(HWND window, int id) {
        struct Search {
            int id;
            HWND found = nullptr;
        } search{id};
        ::EnumChildWindows(
            window,
            [](HWND child, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                if (::GetDlgCtrlID(child) != s->id) return TRUE;
                s->found = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    enum Failure { FailOnFailure, AllowFailure };
    // The failure reported, none when the print went through or was cancelled.
    QString print(const MemoLines& memo, const ResultsGrid& grid, PrintProgress& progress,
                  Failure allowed = FailOnFailure, QString queue = {}) {
        FakePrintDialog dialog;
        if (queue.isEmpty()) queue = queue_;
        dialog.setUp = [&queue](QPrinter& printer) { printer.setPrinterName(queue); };
        // Wine's printer driver prints text in a TrueType font; the tests' fonts are these.
        const QFont font(QStringLiteral("Liberation Sans"), 10);
        PrintRequest request{dialog, printer_, pointer_,          memo,
                             grid,   font,     QColor(Qt::black), &progress};
        QString failure;
        try {
            PrintListingOnChosenPrinter(request);
        } catch (const NumbrelError& error) {
            failure = error.message();
        }
        [&] {
            QCOMPARE(dialog.runs, 1);
            if (allowed == FailOnFailure) QCOMPARE(failure, QString());
        }();
        return failure;
    }

    QString queue_;
    std::unique_ptr<QPrinter> printer_;
    FakeBusyPointer pointer_;
};

QTEST_MAIN(TestSpoolerPrinting)
#include "tst_spoolerprinting.moc"
