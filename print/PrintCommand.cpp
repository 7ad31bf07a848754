#include "PrintCommand.h"

#include "CupsJob.h"
#include "FileIo.h"
#include "LaidOutDocument.h"
#include "NumbrelError.h"
#include "PrintProgress.h"
#include "PrintServerCheck.h"
#include "PrinterTextOutput.h"
#include "ResultsGrid.h"
#include "SafeFileWriter.h"
#include "WindowSeams.h"

#include <QPrinter>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <unistd.h>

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

// Lays the listing out on `printer` into a document of its own, and hands the document to
// `handOver` once it has been found whole. The printer's own output file is set back
// afterwards, so that it keeps the user's choices for the next Print.
void printThroughDocument(QPrinter& printer, const PrintRequest& request,
                          const std::function<void(LaidOutDocument&)>& handOver) {
    LaidOutDocument document;
    std::exception_ptr listingFailure;
    {
        const QString target = printer.outputFileName();
        printer.setOutputFileName(document.path());
        const auto toTarget = qScopeGuard([&] { printer.setOutputFileName(target); });
        PrinterTextOutput printerOutput(printer);
        CountedOutput output(printerOutput);
        if (PrintProgress* progress = request.progress) {
            // The pages to come are told from the share of the lines laid out so far.
            const qint64 lines = listingLineCount(request.memo, request.grid);
            printerOutput.onPageFull([&output, progress, lines](int pages) {
                const qint64 done = std::max<qint64>(1, output.lines());
                const auto estimate = static_cast<int>(std::min<qint64>(
                    std::numeric_limits<int>::max(), (qint64(pages) * lines + done - 1) / done));
                if (!progress->layingOut(pages, std::max(pages + 1, estimate)))
                    throw PrintCancelled{};
            });
            if (!progress->layingOut(0, 1)) throw PrintCancelled{};
        }
        try {
            PrintListing(output, request.memo, request.grid, request.font, request.textColour);
        } catch (const PrintCancelled&) {
            throw;
        } catch (...) {
            listingFailure = std::current_exception();
        }
    }
    if (listingFailure) {
        // What was printed before the failure is still handed over, when its document is
        // whole; the failure the listing met is the one reported.
        try {
            document.finish();
            handOver(document);
        } catch (...) {
        }
        std::rethrow_exception(listingFailure);
    }
    document.finish();
    handOver(document);
}

// A queue of the print server: Qt's print engine hands its job over and drops the server's
// answer, so a refused job would pass for a printed one. The engine lays the job out for the
// chosen printer as always but into a document of the command's own, and the job is handed
// over here, where the server's answer is seen.
void printToCupsQueue(QPrinter& printer, const PrintRequest& request) {
    const CupsJob job = CupsJobFor(printer);
    const SendProgress sent = [progress = request.progress](qint64 bytes, qint64 total) {
        if (progress && !progress->handingOver(bytes, total)) throw PrintCancelled{};
    };
    printThroughDocument(printer, request, [&](LaidOutDocument& document) {
        SubmitCupsJob(job, document.descriptor(), request.serverTimeLimit, sent);
    });
}

// Copies the whole document into `target`; 0 or the error number.
int copyDocument(int document, int target) {
    if (::lseek(document, 0, SEEK_SET) != 0) return errno;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        std::size_t count = 0;
        if (const int error = ReadSome(document, buffer.data(), buffer.size(), count)) return error;
        if (count == 0) return 0;
        if (const int error = WriteAll(target, buffer.data(), count)) return error;
    }
}

// A PDF file: the engine would open the chosen name itself and write it as it goes, following
// any link and cutting the earlier file short at once. The document is laid out apart and
// then saved under that name as Save saves its files.
void printToFile(QPrinter& printer, const PrintRequest& request) {
    const QString target = printer.outputFileName();
    printThroughDocument(printer, request, [&](LaidOutDocument& document) {
        SaveFileSafely(target,
                       [&document](int fd) { return copyDocument(document.descriptor(), fd); });
    });
}

} // namespace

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
    // A printer whose last job could not start stays active and takes no new settings.
    if (!printer || printer->printerState() == QPrinter::Active)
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
        if (PrintsToCupsQueue(*printer)) {
            printToCupsQueue(*printer, request);
        } else if (!printer->outputFileName().isEmpty()) {
            printToFile(*printer, request);
        } else {
            PrinterTextOutput output(*printer);
            PrintListing(output, request.memo, request.grid, request.font, request.textColour);
        }
    } catch (const PrintCancelled&) {
        // Nothing was handed over, and the document has gone with its file.
    }
}

} // namespace numbrel
