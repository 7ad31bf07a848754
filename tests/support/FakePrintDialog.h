#pragma once

#include "PrintDialogSeam.h"

#include <QPrinter>

#include <functional>

// The print dialog: it lists the printers, `setUp` chooses what a test needs, and the dialog is
// confirmed, or cancelled when `confirm` is false. `runs` counts the times it was shown.
class FakePrintDialog : public numbrel::PrintDialogSeam {
public:
    std::function<void(QPrinter&)> setUp;
    bool confirm = true;
    int runs = 0;

    bool run(QPrinter& printer, const std::function<void()>& listed) override {
        ++runs;
        listed();
        if (setUp) setUp(printer);
        return confirm;
    }
};
