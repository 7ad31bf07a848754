#pragma once

#include "PrintDialogSeam.h"
#include "PrintServerWaits.h"

#include <QColor>
#include <QFont>

#include <chrono>
#include <memory>

class QPrinter;

namespace numbrel {

class BusyPointer;
class MemoLines;
class PrintProgress;
class ResultsGrid;
class TextOutput;

// The print job's title, which the printer's queue shows, and its document's title.
inline constexpr char kPrintJobTitle[] = "Kelvane Numbrel - Selected Numbers";

// Starts a job on `output`, sets the font and colour of its lines, prints the listing of `memo`
// and `grid` and ends the job. The job is ended on every way out, also when starting it or
// printing a line fails, so what was printed before a failure still reaches the printer; the
// failure itself is passed on.
void PrintListing(TextOutput& output, const MemoLines& memo, const ResultsGrid& grid,
                  const QFont& font, const QColor& colour);

// Everything the Print command works with.
struct PrintRequest {
    PrintDialogSeam& dialog;
    // Made at the first Print, once the print server has answered, and kept so that it keeps
    // the user's choices; made afresh when its last job could not start.
    std::unique_ptr<QPrinter>& printer;
    BusyPointer& window;
    const MemoLines& memo;
    const ResultsGrid& grid;
    QFont font; // the grid's
    QColor textColour;
    // Shown while the print waits for the print server, and while the listing is laid out and
    // handed over; none when null.
    PrintProgress* progress = nullptr;
    // The longest the command waits for the print server: for the whole look-up of the
    // printers before the dialog, Qt's own questions to it included, and then at any one step.
    std::chrono::milliseconds serverTimeLimit = kPrintServerTimeLimit;
};

// The Print command: looks the system's printers up, runs the dialog; when it is cancelled
// nothing is printed and nothing is reported, otherwise the listing goes to the chosen printer
// in the grid's font and text colour, as a job titled kPrintJobTitle, with the window's busy
// pointer shown and the progress kept up to date until the command ends. Every wait on the print
// server runs off the window thread, with the window live, and ends at the time limit or at the
// user's Cancel. With no printer to offer, or a print server that does not list its printers in
// time, no dialog is shown and the failure says why. Nothing is ever printed to a file.
// For a queue of the print server the job is handed over only once it is whole, and what
// became of a job the server does not confirm is reported as far as it is known. A print the
// user cancels ends quietly, leaving no job. Failures are thrown as NumbrelError.
void PrintListingOnChosenPrinter(const PrintRequest& request);

} // namespace numbrel
