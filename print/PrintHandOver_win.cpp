#include "PrintHandOver.h"

#include "NumbrelError.h"
#include "PrintCommand.h"
#include "PrintProgress.h"
#include "PrinterTextOutput.h"

#include <QPrinter>
#include <QStringList>
#include <QtGlobal>
#include <private/qprintengine_win_p.h>

#include <windows.h>

// Printing through the Windows spooler: Qt's print engine paints the listing straight into the
// spooler's job, page by page, and a cancelled print is aborted there, so that nothing of it is
// printed.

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

} // namespace

void PrintOnChosenPrinter(QPrinter& printer, const PrintRequest& request) {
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
