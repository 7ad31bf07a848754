#pragma once

#include <QString>

namespace numbrel {

class PrintServerWaits;

// What the system said of its printers.
struct PrinterLookUp {
    enum class Outcome {
        Found,       // `printers` printers, none perhaps
        Unreachable, // nothing listens where the print server should be
        Silent,      // the server did not answer within the look-up's time limit
        Refused,     // the server answered with a failure, in `words`
        Cancelled,   // the user cancelled the print meanwhile
    };
    Outcome outcome = Outcome::Unreachable;
    int printers = 0;
    QString words;
};

// Asks the system for the printers the print dialog would offer, on a connection of the
// program's own and off the window thread, within the look-up's time limit of `waits`, with
// the window live meanwhile. Each system has its own, in PrinterLookUp_<system>.cpp.
PrinterLookUp LookUpPrinters(PrintServerWaits& waits);

} // namespace numbrel
