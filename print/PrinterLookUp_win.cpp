#include "PrinterLookUp.h"

#include <QPrinterInfo>

// On Windows the printers are the spooler's on this machine: Qt lists them from it at once,
// with no print server of the program's own to wait on.

namespace numbrel {

PrinterLookUp LookUpPrinters(PrintServerWaits&) {
    PrinterLookUp found;
    found.outcome = PrinterLookUp::Outcome::Found;
    found.printers = static_cast<int>(QPrinterInfo::availablePrinterNames().size());
    return found;
}

} // namespace numbrel
