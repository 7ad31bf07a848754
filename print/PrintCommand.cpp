#include "PrintCommand.h"

#include "NumbrelError.h"
#include "PrintHandOver.h"
#include "PrintProgress.h"
#include "PrintServerWaits.h"
#include "PrinterLookUp.h"
#include "PrinterTextOutput.h"
#include "ResultsGrid.h"
#include "WindowSeams.h"

#include <QPrinter>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <limits>

namespace numbrel {

namespace {

constexpr int kRowsPerLine = 7;

// The listing's lines, as BuildListing hands them out.
qint64 listingLineCount(const MemoLines& memo, const ResultsGrid& grid) {
    const qint64 rows = std::max(0, grid.rowCount() - 1);
    return memo.memoLineCount() + 2 + (rows + kRowsPerLine - 1) / kRowsPerLine;
}

// The text output with the lines that went through it counted.
class CountedOutput final : public TextOutput {
public:
    explicit CountedOutput(TextOutput& output) : output_(output) {}
    void begin() override { output_.begin(); }
    void setFont(const QFont& font, const QColor& colour) override {
        output_.setFont(font, colour);
    }
    void printLine(const QString& line) override {
        output_.printLine(line);
        ++lines_;
    }
    void end() override { output_.end(); }
    qint64 lines() const { return lines_; }

private:
    TextOutput& output_;
    qint64 lines_ = 0;
};

} // namespace

void PrintListingWithProgress(PrinterTextOutput& printerOutput, const PrintRequest& request,
                              const std::function<void()>& onCancel) {
    CountedOutput output(printerOutput);
    const auto cancelled = [&onCancel]() -> PrintCancelled {
        if (onCancel) onCancel();
        return {};
    };
    if (PrintProgress* progress = request.progress) {
        // The pages to come are told from the share of the lines laid out so far.
        const qint64 lines = listingLineCount(request.memo, request.grid);
        printerOutput.onPageFull([&output, &cancelled, progress, lines](int pages) {
            const qint64 done = std::max<qint64>(1, output.lines());
            const auto estimate = static_cast<int>(std::min<qint64>(
                std::numeric_limits<int>::max(), (qint64(pages) * lines + done - 1) / done));
            if (!progress->layingOut(pages, std::max(pages + 1, estimate))) throw cancelled();
        });
        if (!progress->layingOut(0, 1)) throw cancelled();
    }
    PrintListing(output, request.memo, request.grid, request.font, request.textColour);
}

void PrintListing(TextOutput& output, const MemoLines& memo, const ResultsGrid& grid,
                  const QFont& font, const QColor& colour) {
    // Ends the job when the listing is left early; a failure while ending then gives way to
    // the failure that is already on its way out.
    auto ender = qScopeGuard([&output] {
        try {
            output.end();
        } catch (...) {
        }
    });
    output.begin();
    output.setFont(font, colour);
    BuildListing(memo, grid, output);
    ender.dismiss();
    output.end();
}

void PrintListingOnChosenPrinter(const PrintRequest& request) {
    const auto ended = qScopeGuard([&request] {
        if (request.progress) request.progress->finish();
    });
    const auto notListed = [](const QString& why) {
        return NumbrelError(QStringLiteral("The printers could not be listed: %1").arg(why));
    };
    const auto silent = [&notListed] {
        return notListed(QStringLiteral("the print server stopped answering"));
    };
    // Qt asks the print server for its printers as soon as a printer or the dialog is made, on
    // the window thread, and would wait on a silent server for minutes: the printers are looked
    // up first, and Qt's questions run within the same time limit, all with the window live.
    PrintServerWaits waits(request.serverTimeLimit, request.progress);
    const PrinterLookUp found = LookUpPrinters(waits);
    switch (found.outcome) {
    case PrinterLookUp::Outcome::Cancelled:
        return;
    case PrinterLookUp::Outcome::Silent:
        throw silent();
    case PrinterLookUp::Outcome::Refused:
        throw notListed(found.words);
    case PrinterLookUp::Outcome::Unreachable:
        throw NumbrelError(QStringLiteral(
            "No printer is available: the print server is not running or cannot be reached"));
    case PrinterLookUp::Outcome::Found:
        if (found.printers == 0)
            throw NumbrelError(QStringLiteral(
                "No printer is set up: add one in the system's printer settings, and print again"));
        break;
    }
    std::unique_ptr<QPrinter>& printer = request.printer;
    // A printer whose last job could not start stays active and takes no new settings; one
    // whose last job was aborted takes no new job.
    if (!printer || printer->printerState() == QPrinter::Active ||
        printer->printerState() == QPrinter::Aborted)
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (waits.cancelled()) return;
    if (waits.gaveUp()) throw silent();
    // The progress leaves the screen while the user is in the dialog; a wait there (for a
    // printer the user picks, say) shows it again, above the dialog.
    const bool confirmed = request.dialog.run(*printer, [&request, &waits] {
        waits.lookUpDone();
        if (request.progress) request.progress->hide();
    });
    // What Qt found of the printers is not to be trusted once one of its questions went
    // unanswered.
    if (waits.cancelled()) return;
    if (waits.gaveUp()) throw silent();
    if (!confirmed) return;
    if (printer->outputFormat() != QPrinter::NativeFormat || !printer->outputFileName().isEmpty()) {
        printer.reset(); // the next Print starts from the system's printers again
        throw NumbrelError(
            QStringLiteral("The print dialog chose a file, not a printer: nothing was printed"));
    }

    const auto busy = BusyPointerScope(request.window);
    printer->setDocName(QString::fromLatin1(kPrintJobTitle));
    try {
        PrintOnChosenPrinter(*printer, request);
    } catch (const PrintCancelled&) {
        // Nothing was handed over, or the server has cancelled what was.
    }
}

} // namespace numbrel
