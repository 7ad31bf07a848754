#include "PrintCommand.h"

#include "NumbrelError.h"
#include "PrintHandOver.h"
#include "PrintProgress.h"
#include "PrintServerCheck.h"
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
    const auto silentServer = [] {
        return NumbrelError(
            QStringLiteral("The printers could not be listed: the print server stopped answering"));
    };
    // Qt asks the print server for its printers as soon as a printer or the dialog is made,
    // and would wait on a silent one for minutes: it is asked first, within the time limit.
    switch (CheckPrintServer(request.serverTimeLimit)) {
    case PrintServerState::Silent:
        throw silentServer();
    case PrintServerState::Answers:
        BoundSharedConnectionWaits(request.serverTimeLimit);
        break;
    case PrintServerState::Unreachable: // no queues; a file can still be printed to
        break;
    }
    std::unique_ptr<QPrinter>& printer = request.printer;
    // A printer whose last job could not start stays active and takes no new settings; one
    // whose last job was aborted takes no new job.
    if (!printer || printer->printerState() == QPrinter::Active ||
        printer->printerState() == QPrinter::Aborted)
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (SharedConnectionGaveUp()) throw silentServer();
    if (!request.dialog.run(*printer)) return;
    // A file can still be printed to; a printer Qt could not ask about cannot.
    if (SharedConnectionGaveUp() && printer->outputFileName().isEmpty()) throw silentServer();

    const auto busy = BusyPointerScope(request.window);
    const auto ended = qScopeGuard([&request] {
        if (request.progress) request.progress->finish();
    });
    printer->setDocName(QString::fromLatin1(kPrintJobTitle));
    try {
        PrintOnChosenPrinter(*printer, request);
    } catch (const PrintCancelled&) {
        // Nothing was handed over, and the document has gone with its file.
    }
}

} // namespace numbrel
