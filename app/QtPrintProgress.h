#pragma once

#include "PrintProgress.h"

#include <QElapsedTimer>

#include <memory>

class QProgressDialog;
class QString;
class QWidget;

// The progress of a print as a modal progress dialog with Cancel, over the window that owns
// it. The dialog shows once the print has run for a second; from the first step on, the
// window's events are let through at each step (input to the window is held back until the
// dialog shows, and then blocked by it), so the window stays drawn.
class QtPrintProgress final : public numbrel::PrintProgress {
public:
    explicit QtPrintProgress(QWidget* owner);
    ~QtPrintProgress() override;
    QtPrintProgress(const QtPrintProgress&) = delete;
    QtPrintProgress& operator=(const QtPrintProgress&) = delete;

    bool waitingForServer() override;
    bool layingOut(int page, int pages) override;
    bool handingOver(qint64 sent, qint64 total) override;
    void hide() override;
    void finish() override;

private:
    // `maximum` 0: a busy bar, for a wait of no known length.
    bool show(const QString& label, int value, int maximum);

    QWidget* owner_;
    std::unique_ptr<QProgressDialog> dialog_; // made at the first step
    QElapsedTimer sinceFirstStep_;
};
