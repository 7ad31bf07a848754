#include "PrintCommand.h"

#include "LaidOutDocument.h"
#include "PrinterTextOutput.h"
#include "SubmitCupsJob.h"
#include "WindowSeams.h"

#include <QColor>
#include <QFont>
#include <QPrinter>
#include <QScopeGuard>

#include <exception>

namespace numbrel {

namespace {

// A queue of the print server: Qt's print engine hands its job over and drops the server's
// answer, so a refused job would pass for a printed one. The engine lays the job out for the
// chosen printer as always but writes it to a temporary file, and the job is handed over
// here, once the document has been found whole, and where the server's answer is seen.
void PrintToCupsQueue(QPrinter& printer, const MemoLines& memo, const ResultsGrid& grid,
                      const QFont& font, const QColor& colour,
                      std::chrono::milliseconds serverTimeLimit) {
    const CupsJob job = CupsJobFor(printer);
    LaidOutDocument document;
    std::exception_ptr listingFailure;
    {
        // The output file is cleared again afterwards, so that the printer keeps the user's
        // choices for the next Print.
        printer.setOutputFileName(document.path());
        const auto toDocument = qScopeGuard([&printer] { printer.setOutputFileName(QString()); });
        PrinterTextOutput output(printer);
        try {
            PrintListing(output, memo, grid, font, colour);
        } catch (...) {
            listingFailure = std::current_exception();
        }
    }
    if (listingFailure) {
        // What was printed before the failure still goes to the printer, when its document is
        // whole; the failure the listing met is the one reported.
        try {
            document.finish();
            SubmitCupsJob(job, document.descriptor(), serverTimeLimit);
        } catch (...) {
        }
        std::rethrow_exception(listingFailure);
    }
    document.finish();
    SubmitCupsJob(job, document.descriptor(), serverTimeLimit);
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

void PrintBtnClick(PrintDialogSeam& dialog, QPrinter& printer, BusyPointer& window,
                   const MemoLines& memo, const ResultsGrid& grid, const QFont& gridFont,
                   const QColor& gridTextColour, std::chrono::milliseconds serverTimeLimit) {
    if (!dialog.run(printer)) return;
    const auto busy = BusyPointerScope(window);
    printer.setDocName(QString::fromLatin1(kPrintJobTitle));
    if (PrintsToCupsQueue(printer)) {
        PrintToCupsQueue(printer, memo, grid, gridFont, gridTextColour, serverTimeLimit);
        return;
    }
    PrinterTextOutput output(printer);
    PrintListing(output, memo, grid, gridFont, gridTextColour);
}

} // namespace numbrel
