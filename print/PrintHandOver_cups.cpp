#include "PrintHandOver.h"

#include "CupsJob.h"
#include "FileIo.h"
#include "LaidOutDocument.h"
#include "PrintCommand.h"
#include "PrintProgress.h"
#include "PrinterTextOutput.h"
#include "SafeFileWriter.h"
#include "SubmitCupsJob.h"

#include <QPrinter>
#include <QScopeGuard>

#include <array>
#include <cerrno>
#include <exception>
#include <unistd.h>

// Printing through the system's print server: every job, to a queue or to a PDF file, is laid
// out into a document of the program's own first and handed over only once it is whole.

namespace numbrel {

namespace {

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

void PrintOnChosenPrinter(QPrinter& printer, const PrintRequest& request) {
    if (PrintsToCupsQueue(printer)) {
        printToCupsQueue(printer, request);
    } else if (!printer.outputFileName().isEmpty()) {
        printToFile(printer, request);
    } else {
        PrinterTextOutput output(printer);
        PrintListing(output, request.memo, request.grid, request.font, request.textColour);
    }
}

} // namespace numbrel
