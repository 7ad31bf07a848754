#pragma once

#include "PrintDialogSeam.h"

#include <QPrinter>

#include <functional>

// The print dialog: the user points the printer at the PDF file `pdf` (when set), `setUp`
// chooses anything else a test needs, and the dialog is confirmed, or cancelled when `confirm`
// is false. `runs` counts the times it was shown.
class FakePrintDialog : public numbrel::PrintDialogSeam {
public:
    QString pdf;
    std::function<void(QPrinter&)> setUp;
    bool confirm = true;
    int runs = 0;

    bool run(QPrinter& printer) override {
        ++runs;
        if (!pdf.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
        }
        if (setUp) setUp(printer);
        return confirm;
    }
};
