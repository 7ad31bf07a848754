#include "PrintHandOver.h"

#include "FileIo.h"
#include "NumbrelError.h"
#include "PrintCommand.h"
#include "PrintProgress.h"
#include "PrinterTextOutput.h"
#include "SafeFileWriter.h"

#include <QDir>
#include <QPrinter>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryFile>
#include <QtGlobal>
#include <private/qprintengine_win_p.h>

#include <windows.h>

#include <array>

// Printing through the Windows spooler: Qt's print engine paints the listing straight into the
// spooler's job, page by page, and a cancelled print is aborted there, so that nothing of it is
// printed. A PDF file is written as Save writes its files.

namespace numbrel {

namespace {

// Qt's Windows print engine tells a spooler step that failed (starting the document or a
// page, ending a page or the document) only in its log, with the system's own words, and
// otherwise goes on as if the step had worked. While a job runs, those warnings are kept here.
class SpoolerFailures {
public:
    SpoolerFailures() {
        active_ = this;
        previous_ = qInstallMessageHandler(&SpoolerFailures::handle);
    }
    ~SpoolerFailures() {
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }
    SpoolerFailures(const SpoolerFailures&) = delete;
    SpoolerFailures& operator=(const SpoolerFailures&) = delete;

    bool any() const { return !words_.isEmpty(); }
    // The system's words for the first failure, as the engine put them in parentheses.
    QString firstWords() const { return words_.value(0); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (active_ && (type == QtWarningMsg || type == QtCriticalMsg) &&
            text.startsWith(QLatin1String("QWin32PrintEngine")))
            active_->words_ << systemWords(text);
        if (previous_) previous_(type, context, text);
    }
    static QString systemWords(const QString& text) {
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        if (open < 0 || !text.endsWith(QLatin1Char(')'))) return text;
        return text.mid(open + 1, text.size() - open - 2).trimmed();
    }

    static inline SpoolerFailures* active_ = nullptr;
    static inline QtMessageHandler previous_ = nullptr;
    QStringList words_;
};

// Drops the job the engine has started in the spooler, with the pages it has already taken:
// Qt's own abort does nothing on Windows, and ending the job would print them. Where the
// spooler cannot drop it (Wine's cannot), the user is told that what was laid out may still
// print, rather than seeing the print end as if nothing had gone to the printer.
void abortJob(QPrinter& printer) {
    auto* engine = dynamic_cast<QWin32PrintEngine*>(printer.printEngine());
    const HDC job = engine ? engine->getDC() : nullptr;
    if (job) {
        ::SetLastError(0);
        if (::AbortDoc(job) > 0) return;
    }
    const DWORD error = ::GetLastError();
    QString message = QString::fromLatin1(kCancelReachedPrinter);
    if (error != 0) message += QStringLiteral(": ") + qt_error_string(static_cast<int>(error));
    throw NumbrelError(message);
}

// A PDF file: the engine would open the chosen name itself and write it as it goes, cutting
// the earlier file short at once and dropping its write errors. The document is laid out into
// a temporary file, found whole, and then saved under that name as Save saves its files.
void printToFile(QPrinter& printer, const PrintRequest& request) {
    const QString target = printer.outputFileName();
    QTemporaryFile document(QDir::temp().filePath(QStringLiteral("numbrel-print-XXXXXX.pdf")));
    if (!document.open())
        throw NumbrelError(QStringLiteral("No temporary file could be made for the print job: %1")
                               .arg(document.errorString()));
    {
        printer.setOutputFileName(document.fileName());
        const auto toTarget = qScopeGuard([&] { printer.setOutputFileName(target); });
        PrinterTextOutput output(printer);
        PrintListingWithProgress(output, request);
    }
    document.seek(qMax<qint64>(0, document.size() - 16));
    if (!document.readAll().trimmed().endsWith("%%EOF"))
        throw NumbrelError(QStringLiteral("The print job's document is incomplete: it has no end"));
    SaveFileSafely(target, [&document](int fd) {
        document.seek(0);
        std::array<char, 64 * 1024> block;
        for (qint64 got; (got = document.read(block.data(), block.size())) != 0;) {
            if (got < 0) return static_cast<int>(ERROR_READ_FAULT);
            if (const int error = WriteAll(fd, block.data(), static_cast<std::size_t>(got)))
                return error;
        }
        return 0;
    });
}

} // namespace

void PrintOnChosenPrinter(QPrinter& printer, const PrintRequest& request) {
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return printToFile(printer, request);
    const SpoolerFailures failures;
    const auto withSystemWords = [&failures](const QString& message) {
        if (!failures.any()) return NumbrelError(message);
        return NumbrelError(QStringLiteral("%1: %2").arg(message, failures.firstWords()));
    };
    try {
        PrinterTextOutput output(printer);
        PrintListingWithProgress(output, request, [&printer] { abortJob(printer); });
    } catch (const NumbrelError& error) {
        throw withSystemWords(error.message());
    }
    if (failures.any())
        throw withSystemWords(QStringLiteral("The printer did not take the whole print job"));
}

} // namespace numbrel
