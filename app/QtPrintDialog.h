#pragma once

#include "PrintDialogSeam.h"

class QWidget;

namespace numbrel {

// The system's print dialog with its default settings: the user picks one of the system's
// printers and its settings. No page range, selection or printing to a file is offered. Each
// system has its own, in QtPrintDialog_<system>.cpp: Qt's own dialog on Linux; on Windows the
// system's, which Qt offers only with its "Print to file" box showing.
class QtPrintDialog : public numbrel::PrintDialogSeam {
public:
    explicit QtPrintDialog(QWidget* owner) : owner_(owner) {}
    bool run(QPrinter& printer, const std::function<void()>& listed) override;

private:
    QWidget* owner_;
};

} // namespace numbrel
