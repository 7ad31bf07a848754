#pragma once

#include <functional>

class QPrinter;

namespace numbrel {

// The print dialog the Print command runs: modally, on the printer, which takes the chosen
// printer and settings. The system's printers only: nothing is printed to a file. `listed`
// runs once the dialog has asked for the printers it offers, before the user chooses. Returns
// true when the user confirmed, false when the dialog was cancelled.
class PrintDialogSeam {
public:
    virtual ~PrintDialogSeam() = default;
    virtual bool run(QPrinter& printer, const std::function<void()>& listed) = 0;
};

} // namespace numbrel
