/*
 * Turns each step of a print into a label, value and maximum for one progress dialog. The step
 * methods all go through show(), which makes the dialog on first use, updates it, runs pending
 * events and returns false once the user cancels. hide() and finish() destroy it, so a later step
 * starts with a new dialog and a new second.
 */
#include "QtPrintProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <algorithm>
#include <limits>

namespace {

// A print that ends sooner shows no dialog.
constexpr int kShowAfterMs = 1000;

int kibibytes(qint64 bytes) {
    // Capped before the cast, as a qint64 count can exceed int.
    return static_cast<int>(std::min<qint64>(bytes / 1024, std::numeric_limits<int>::max()));
}

} // namespace

QtPrintProgress::QtPrintProgress(QWidget* owner) : owner_(owner) {}

QtPrintProgress::~QtPrintProgress() = default;

bool QtPrintProgress::waitingForServer() {
    return show(QStringLiteral("Waiting for the print server..."), 0, 0);
}

bool QtPrintProgress::layingOut(int page, int pages) {
    return show(QStringLiteral("Printing page %1 of about %2...").arg(page + 1).arg(pages), page,
                pages);
}

bool QtPrintProgress::handingOver(qint64 sent, qint64 total) {
    // A total of 500 bytes comes out as 0 KB, and a maximum of 0 means a busy bar, hence at least
    // 1.
    return show(QStringLiteral("Handing the job to the printer: %1 of %2 KB...")
                    .arg(kibibytes(sent))
                    .arg(kibibytes(total)),
                kibibytes(sent), std::max(1, kibibytes(total)));
}

bool QtPrintProgress::show(const QString& label, int value, int maximum) {
    if (!dialog_) {
        dialog_ = std::make_unique<QProgressDialog>(owner_);
        dialog_->setWindowTitle(QStringLiteral("Print"));
        dialog_->setWindowModality(Qt::ApplicationModal);
        // Otherwise reaching the maximum would reset and hide the dialog between steps.
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        // Shown here, a second after the first step, whatever the steps say of the time left.
        dialog_->setMinimumDuration(std::numeric_limits<int>::max());
        sinceFirstStep_.start();
    }
    if (dialog_->wasCanceled()) return false;
    if (dialog_->labelText() != label) dialog_->setLabelText(label);
    // Page index 12 of about 10 widens the range to 12.
    dialog_->setRange(0, maximum == 0 ? 0 : std::max(maximum, value));
    dialog_->setValue(value);
    if (!dialog_->isVisible() && sinceFirstStep_.elapsed() >= kShowAfterMs) dialog_->show();
    // The modal dialog, once it shows, keeps input from the window; until then input waits.
    QCoreApplication::processEvents(dialog_->isVisible() ? QEventLoop::AllEvents
                                                         : QEventLoop::ExcludeUserInputEvents);
    // Cancel may have been pressed while events ran.
    return !dialog_->wasCanceled();
}

void QtPrintProgress::hide() {
    dialog_.reset();
}

void QtPrintProgress::finish() {
    dialog_.reset();
}
