#include "ListingGlyphs.h"

#include "ListingLines.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>

namespace numbrel {

namespace {

constexpr QStringView kRowCharacters = u"0123456789, ";

// A length in 1/64 pixels, the unit the shaper places glyphs in; none when it is not whole.
std::optional<qint64> units(qreal length) {
    const qreal scaled = length * 64;
    if (scaled != std::round(scaled)) return std::nullopt;
    return static_cast<qint64>(scaled);
}

// `text` shaped as one line would be printed: its glyphs, when they are one run of one font
// with one glyph to each character.
std::optional<QGlyphRun> shapedRun(const QString& text, const QFont& font,
                                   const QPaintDevice* device) {
    QTextLayout layout(text, font, const_cast<QPaintDevice*>(device));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.lineAt(0).glyphRuns();
    if (runs.size() != 1 || runs.front().glyphIndexes().size() != text.size()) return std::nullopt;
    return runs.front();
}

// Lines in which every step of the tables is taken, in other orders than those the tables were
// found from, and ending as row lines do.
QStringList sampleLines() {
    QString rows;
    for (int first = 1; first <= 44; first += 7)
        for (int number = first; number < first + 6; ++number)
            rows += QString::number(number) + QLatin1Char(',');
    rows += QStringLiteral("    ,,,,,,    0,    ");
    QString backwards;
    for (int a = kRowCharacters.size() - 1; a >= 0; --a)
        for (int b = kRowCharacters.size() - 1; b >= 0; --b)
            backwards += kRowCharacters.at(a), backwards += kRowCharacters.at(b);
    return {rows, backwards + QStringLiteral("    ")};
}

} // namespace

std::optional<ListingGlyphs> ListingGlyphs::of(const QFont& font, const QPaintDevice* device) {
    if (font.underline() || font.overline() || font.strikeOut()) return std::nullopt;
    ListingGlyphs cache;
    cache.slots_.fill(-1);
    const QFontMetricsF metrics(font, const_cast<QPaintDevice*>(device));
    for (int slot = 0; slot < kCharacters; ++slot) {
        const QChar ch = kRowCharacters.at(slot);
        cache.slots_[ch.unicode()] = static_cast<qint8>(slot);
        const std::optional<qint64> advance = units(metrics.horizontalAdvance(ch));
        if (!advance) return std::nullopt;
        cache.advances_[static_cast<std::size_t>(slot)] = *advance;
    }

    // Every pair once as a pair of its own, and once more across the pairs' joins: each step
    // is found wherever it is taken, and must be the same each time.
    QString pairs;
    for (const QChar a : kRowCharacters)
        for (const QChar b : kRowCharacters)
            pairs += a, pairs += b;
    const std::optional<QGlyphRun> shaped = shapedRun(pairs, font, device);
    if (!shaped) return std::nullopt;
    cache.rawFont_ = shaped->rawFont();
    const QList<quint32> glyphs = shaped->glyphIndexes();
    const QList<QPointF> positions = shaped->positions();
    std::array<bool, kCharacters> glyphFound{};
    std::array<std::array<bool, kCharacters>, kCharacters> found{};
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const auto slot = static_cast<std::size_t>(cache.slotOf(pairs.at(i)));
        if (glyphFound[slot] && cache.glyphs_[slot] != glyphs.at(i)) return std::nullopt;
        cache.glyphs_[slot] = glyphs.at(i);
        glyphFound[slot] = true;
        if (i + 1 == pairs.size()) break;
        const auto next = static_cast<std::size_t>(cache.slotOf(pairs.at(i + 1)));
        const std::optional<qint64> step = units(positions.at(i + 1).x() - positions.at(i).x());
        if (!step || (found[slot][next] && cache.steps_[slot][next] != *step)) return std::nullopt;
        cache.steps_[slot][next] = *step;
        found[slot][next] = true;
    }

    // Laid out from the tables, other lines must come out as shaped: glyphs, places and width.
    GlyphLine line;
    for (const QString& sample : sampleLines()) {
        const std::optional<QGlyphRun> run = shapedRun(sample, font, device);
        if (!run || run->rawFont() != cache.rawFont_) return std::nullopt;
        cache.layOut(sample, line);
        const QList<quint32> sampleGlyphs = run->glyphIndexes();
        const QList<QPointF> samplePositions = run->positions();
        for (qsizetype i = 0; i < sample.size(); ++i) {
            const auto at = static_cast<std::size_t>(i);
            if (sampleGlyphs.at(i) != line.glyphs[at] ||
                units(samplePositions.at(i).x() - samplePositions.front().x()) != line.starts[at])
                return std::nullopt;
        }
        if (units(metrics.horizontalAdvance(sample)) != line.ends.back()) return std::nullopt;
    }

    for (const QStringView text : {kSelectedNumbersHeading, kCombinationsHeading}) {
        Heading heading{text.toString(), {}, metrics.horizontalAdvance(text.toString())};
        std::optional<QGlyphRun> run = shapedRun(heading.text, font, device);
        if (!run || run->rawFont() != cache.rawFont_) continue; // printed the general way
        QList<QPointF> onBaseline = run->positions();
        const QPointF origin(0, onBaseline.front().y());
        for (QPointF& position : onBaseline)
            position -= origin;
        run->setPositions(onBaseline);
        heading.run = *run;
        cache.headings_.push_back(std::move(heading));
    }
    return cache;
}

bool ListingGlyphs::covers(QStringView text) const {
    for (const QChar ch : text)
        if (slotOf(ch) < 0) return false;
    return true;
}

void ListingGlyphs::layOut(QStringView text, GlyphLine& line) const {
    const auto size = static_cast<std::size_t>(text.size());
    line.glyphs.resize(size);
    line.starts.resize(size);
    line.ends.resize(size);
    qint64 x = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto slot = static_cast<std::size_t>(slotOf(text[i]));
        line.glyphs[i] = glyphs_[slot];
        line.starts[i] = x;
        line.ends[i] = x + advances_[slot];
        if (i + 1 < size) x += steps_[slot][static_cast<std::size_t>(slotOf(text[i + 1]))];
    }
}

const ListingGlyphs::Heading* ListingGlyphs::heading(QStringView text) const {
    for (const Heading& heading : headings_)
        if (heading.text == text) return &heading;
    return nullptr;
}

} // namespace numbrel
