#pragma once

#include <QString>
#include <QStringView>

namespace numbrel {

class MemoLines;
class ResultsGrid;

// The listing's own lines, the same in every listing.
inline constexpr QStringView kSelectedNumbersHeading = u"Selected Numbers:";
inline constexpr QStringView kCombinationsHeading = u"Combinations...";

// Where the printed lines go, one at a time: a 49-number grid makes about two million of them,
// so the listing is never held whole.
class ListingSink {
public:
    virtual ~ListingSink() = default;
    virtual void printLine(const QString& line) = 0;
};

// Hands the printed listing to `sink`, in order: "Selected Numbers:", every line of the memo,
// "Combinations...", then grid rows 1 to row count - 1 packed seven to a line, each row's text
// followed by four spaces. Row 0 is never printed; no line follows the last combination line.
void BuildListing(const MemoLines& memo, const ResultsGrid& grid, ListingSink& sink);

} // namespace numbrel
