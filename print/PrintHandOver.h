#pragma once

#include <functional>

class QPrinter;

namespace numbrel {

class PrinterTextOutput;
struct PrintRequest;

// Prints the listing of `request` on `output`, telling the request's progress, when it has
// one, how many pages are laid out. When the user cancels, `onCancel` runs first, before the
// job is ended, and then PrintCancelled is thrown.
void PrintListingWithProgress(PrinterTextOutput& output, const PrintRequest& request,
                              const std::function<void()>& onCancel = {});

// Reported when a print the user cancelled could not be taken back from the printer.
inline constexpr char kCancelReachedPrinter[] =
    "The print could not be cancelled: what was laid out of it may still print";

// Prints the listing of `request` on the printer chosen in the print dialog, the way this
// system takes print jobs, and counts it as printed only once the system has taken the whole
// document. Throws PrintCancelled when the user cancels, leaving no job behind (or NumbrelError
// with kCancelReachedPrinter where the job could not be taken back), and
// NumbrelError with the system's own words when the printer or the system refuses the job.
// Each system has its own, in PrintHandOver_<system>.cpp.
void PrintOnChosenPrinter(QPrinter& printer, const PrintRequest& request);

} // namespace numbrel
