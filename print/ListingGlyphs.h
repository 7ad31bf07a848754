#pragma once

#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

class QFont;
class QPaintDevice;

namespace numbrel {

// A line laid out from cached glyphs: for each character its glyph, where the glyph starts and
// where the line would end if it were cut after that character, in 1/64 pixels from the line's
// start.
struct GlyphLine {
    std::vector<quint32> glyphs;
    std::vector<qint64> starts;
    std::vector<qint64> ends;
};

// The glyphs a listing is printed with in one font on one device, found once: those of the
// characters row lines are made of (digits, commas and spaces), with the step from each to the
// next in every pair (the first one's advance and the pair's kerning), and the listing's
// headings as shaped. A line of those characters is then laid out by adding up, with nothing
// measured or shaped, and each glyph lands where shaping the line would have put it.
class ListingGlyphs {
public:
    // None when lines in `font` (a painter's font, resolved for `device`) cannot be drawn from
    // cached glyphs exactly as shaped: the font draws lines of its own (underline, overline,
    // strike-out), another font stands in for one of the characters, or its shaping of them
    // depends on more than the pair (ligatures, forms that depend on the context).
    static std::optional<ListingGlyphs> of(const QFont& font, const QPaintDevice* device);

    // The font of the glyph indexes.
    const QRawFont& rawFont() const { return rawFont_; }
    // Whether every character of `text` has a cached glyph.
    bool covers(QStringView text) const;
    // Lays `text` out; every character must be covered.
    void layOut(QStringView text, GlyphLine& line) const;

    struct Heading {
        QString text;
        QGlyphRun run; // on the baseline, from the heading's start
        qreal width = 0;
    };
    // The shaped glyphs of `text` when it is one of the listing's headings, else null.
    const Heading* heading(QStringView text) const;

private:
    static constexpr int kCharacters = 12; // the digits, the comma and the space
    ListingGlyphs() = default;
    int slotOf(QChar ch) const { return ch.unicode() < slots_.size() ? slots_[ch.unicode()] : -1; }

    QRawFont rawFont_;
    std::array<qint8, 128> slots_{}; // the character's place in the tables below, or -1
    std::array<quint32, kCharacters> glyphs_{};
    std::array<qint64, kCharacters> advances_{}; // a character's width at the end of a line
    // steps_[a][b]: from the start of a's glyph to the start of b's when b follows a
    std::array<std::array<qint64, kCharacters>, kCharacters> steps_{};
    std::vector<Heading> headings_;
};

} // namespace numbrel
