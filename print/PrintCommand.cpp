#include "PrintCommand.h"

#include "PrinterTextOutput.h"

#include <QColor>
#include <QFont>
#include <QPrinter>

namespace numbrel {

namespace {

// Ends the job when the listing is left early; a failure while ending then gives way to the
// failure that is already on its way out.
class JobEnder {
public:
    explicit JobEnder(TextOutput& output) : output_(output) {}
    ~JobEnder() {
        if (pending_) {
            try {
                output_.end();
            } catch (...) {
            }
        }
    }
    JobEnder(const JobEnder&) = delete;
    JobEnder& operator=(const JobEnder&) = delete;

    void endNow() {
        pending_ = false;
        output_.end();
    }

private:
    TextOutput& output_;
    bool pending_ = true;
};

} // namespace

void PrintListing(TextOutput& output, const MemoLines& memo, const ResultsGrid& grid,
                  const QFont& font, const QColor& colour) {
    JobEnder ender(output);
    output.begin();
    output.setFont(font, colour);
    BuildListing(memo, grid, output);
    ender.endNow();
}

void PrintBtnClick(PrintDialogSeam& dialog, QPrinter& printer, const MemoLines& memo,
                   const ResultsGrid& grid, const QFont& gridFont, const QColor& gridTextColour) {
    if (!dialog.run(printer)) return;
    PrinterTextOutput output(printer);
    PrintListing(output, memo, grid, gridFont, gridTextColour);
}

} // namespace numbrel
