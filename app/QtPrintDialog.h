#pragma once

#include "PrintDialogSeam.h"

class QWidget;

namespace numbrel {

// The system's print dialog with its default settings: the user picks the printer and its
// settings (printing to a PDF file included); no page range or selection is offered.
class QtPrintDialog : public numbrel::PrintDialogSeam {
public:
    explicit QtPrintDialog(QWidget* owner) : owner_(owner) {}
    bool run(QPrinter& printer) override;

private:
    QWidget* owner_;
};

} // namespace numbrel
