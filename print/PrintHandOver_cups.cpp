#include "PrintHandOver.h"

#include "CupsJob.h"
#include "LaidOutDocument.h"
#include "NumbrelError.h"
#include "PrintCommand.h"
#include "PrintProgress.h"
#include "PrinterTextOutput.h"
#include "SubmitCupsJob.h"

#include <QPrinter>
#include <QScopeGuard>

#include <exception>

// Printing through the system's print server. Qt's print engine hands its job over and drops
// the server's answer, so a refused job would pass for a printed one. The engine lays the job
// out for the chosen printer as always, but into a document of the command's own, and the job
// is handed over here, once the document is whole, where the server's answer is seen.

namespace numbrel {

void PrintOnChosenPrinter(QPrinter& printer, const PrintRequest& request) {
    if (printer.printerName().isEmpty())
        throw NumbrelError(QStringLiteral("No printer was chosen in the print dialog"));
    const CupsJob job = CupsJobFor(printer);
    const auto handOver = [&](LaidOutDocument& document) {
        SubmitCupsJob(job, document.descriptor(), request.serverTimeLimit,
                      [progress = request.progress](qint64 sent, qint64 total) {
                          return !progress || progress->handingOver(sent, total);
                      });
    };
    LaidOutDocument document;
    std::exception_ptr listingFailure;
    {
        // The engine writes to the document in place of the queue; the printer is set back
        // afterwards, so that it keeps the user's choices for the next Print.
        printer.setOutputFileName(document.path());
        const auto toQueue = qScopeGuard([&] { printer.setOutputFileName(QString()); });
        PrinterTextOutput output(printer);
        try {
            PrintListingWithProgress(output, request);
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

} // namespace numbrel
