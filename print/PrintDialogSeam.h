#pragma once

class QPrinter;

namespace numbrel {

// The print dialog the Print command runs: modally, on the printer, which takes the chosen
// printer and settings. Returns true when the user confirmed, false when the dialog was
// cancelled.
class PrintDialogSeam {
public:
    virtual ~PrintDialogSeam() = default;
    virtual bool run(QPrinter& printer) = 0;
};

} // namespace numbrel
