#pragma once

#include "ListingGlyphs.h"
#include "TextOutput.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPointF>

#include <array>
#include <optional>
#include <vector>

class QPrinter;

namespace numbrel {

// Text output on a QPrinter: lines from the top-left of the printable area, one line spacing
// apart; a line too wide for the printable area is broken after the last character that fits
// and goes on in the next line; a new page starts when the next line would not fit.
// A job still running when the output is destroyed is ended, so what was printed is kept.
class PrinterTextOutput final : public TextOutput {
public:
    explicit PrinterTextOutput(QPrinter& printer);
    ~PrinterTextOutput() override;
    PrinterTextOutput(const PrinterTextOutput&) = delete;
    PrinterTextOutput& operator=(const PrinterTextOutput&) = delete;

    void begin() override;
    // A font sized in pixels is taken as pixels of a 96 dpi screen and printed at the same
    // point size, whatever the printer's resolution.
    void setFont(const QFont& font, const QColor& colour) override;
    void printLine(const QString& line) override;
    void end() override;

    bool isActive() const { return painter_.isActive(); }

    // How lines are drawn: row lines and the headings from the glyphs found once for the font
    // where the font allows it (the usual way), or every line shaped as it comes. Both put the
    // same glyphs in the same places.
    enum class LineDrawing { CachedGlyphs, Shaped };
    void setLineDrawing(LineDrawing drawing);
    // Whether row lines in the present font are drawn from cached glyphs.
    bool drawsFromCachedGlyphs() const { return glyphs_.has_value(); }

private:
    void useFont(const QFont& font);
    // A line of characters with cached glyphs, broken where the shaped line would be.
    void printGlyphLine(const QString& line);
    // The glyphs of characters from..from + count of the line last laid out, as one line.
    void drawGlyphs(std::size_t from, std::size_t count);
    // Each piece of a broken line, found from the characters' own advances; only for lines
    // whose width is just the sum of those (no kerning or ligatures in them).
    void printBrokenByAdvances(const QString& line);
    // Each piece of a broken line, found by measuring its prefixes.
    void printBrokenByMeasuring(const QString& line);
    // How many characters of `text` fit the printable width, measured; at least one.
    int measuredFittingLength(const QString& text) const;
    // The sum of the characters' own advances, or a negative value when the text holds a
    // character outside the table.
    qreal advanceSum(const QString& text) const;
    void drawLine(const QString& text);
    void drawRun(const QGlyphRun* run); // none for an empty line
    void startLine();

    QPrinter& printer_;
    QPainter painter_;
    std::optional<QFontMetricsF> metrics_;
    std::array<qreal, 256> latin1Advances_{}; // the advance of each character up to U+00FF
    LineDrawing drawing_ = LineDrawing::CachedGlyphs;
    std::optional<ListingGlyphs> glyphs_; // none when lines are shaped
    GlyphLine laidOut_;
    std::vector<QPointF> positions_;
    QGlyphRun run_;
    qreal pageWidth_ = 0;
    qreal pageHeight_ = 0;
    qreal ascent_ = 0;
    qreal lineHeight_ = 0;
    qreal top_ = 0; // where the next line starts on the page
    bool pageHasLines_ = false;
};

} // namespace numbrel
