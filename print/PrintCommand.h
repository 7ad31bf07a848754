#pragma once

#include "PrintDialogSeam.h"
#include "SubmitCupsJob.h"

#include <chrono>

class QColor;
class QFont;
class QPrinter;

namespace numbrel {

class BusyPointer;
class MemoLines;
class ResultsGrid;
class TextOutput;

// The print job's title, which the printer's queue shows, and the PDF document's title.
inline constexpr char kPrintJobTitle[] = "Kelvane Numbrel - Selected Numbers";

// Starts a job on `output`, sets the font and colour of its lines, prints the listing of `memo`
// and `grid` and ends the job. The job is ended on every way out, also when starting it or
// printing a line fails, so what was printed before a failure still reaches the printer; the
// failure itself is passed on.
void PrintListing(TextOutput& output, const MemoLines& memo, const ResultsGrid& grid,
                  const QFont& font, const QColor& colour);

// The Print command: runs the dialog; when it is cancelled nothing is printed and nothing is
// reported, otherwise the listing goes to the chosen printer in the grid's font and text colour,
// as a job titled kPrintJobTitle, with the window's busy pointer shown until the command ends.
// For a queue of the print server the job is handed over only once it is whole, and a job the
// server does not take, or does not confirm within `serverTimeLimit` of silence, is a failure.
// Failures of the printing layer are thrown as NumbrelError.
void PrintBtnClick(PrintDialogSeam& dialog, QPrinter& printer, BusyPointer& window,
                   const MemoLines& memo, const ResultsGrid& grid, const QFont& gridFont,
                   const QColor& gridTextColour,
                   std::chrono::milliseconds serverTimeLimit = kPrintServerTimeLimit);

} // namespace numbrel
