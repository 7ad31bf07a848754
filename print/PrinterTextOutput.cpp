#include "PrinterTextOutput.h"

#include "NumbrelError.h"

#include <QPrinter>

namespace numbrel {

namespace {
// Pixel sizes in the window are pixels of a 96 dpi screen.
constexpr qreal kScreenDpi = 96.0;
constexpr qreal kPointsPerInch = 72.0;

// How many of the first `size` characters of a line fit `limit`, given the width of each prefix:
// a first guess from the characters' own advances, then corrected by the width of the prefix
// itself, which also counts kerning and ligatures. At least one: a character wider than the
// page still takes a line of its own.
template <typename Width, typename OwnAdvance, typename PrefixWidth>
qsizetype fittingLength(qsizetype size, Width limit, OwnAdvance ownAdvance,
                        PrefixWidth prefixWidth) {
    qsizetype count = 0;
    Width width = 0;
    while (count < size) {
        width += ownAdvance(count);
        if (width > limit) break;
        ++count;
    }
    while (count > 1 && prefixWidth(count) > limit)
        --count;
    while (count < size && prefixWidth(count + 1) <= limit)
        ++count;
    return count < 1 ? 1 : count;
}
} // namespace

PrinterTextOutput::PrinterTextOutput(QPrinter& printer) : printer_(printer) {}

PrinterTextOutput::~PrinterTextOutput() {
    if (painter_.isActive()) painter_.end();
}

void PrinterTextOutput::begin() {
    if (painter_.isActive()) return;
    if (!printer_.isValid()) throw NumbrelError(QStringLiteral("No usable printer is available"));
    if (!painter_.begin(&printer_))
        throw NumbrelError(QStringLiteral("The printer could not be started"));
    // The painter's origin is the top-left corner of the printable area.
    pageWidth_ = painter_.device()->width();
    pageHeight_ = painter_.device()->height();
    top_ = 0;
    pageHasLines_ = false;
    useFont(painter_.font());
}

void PrinterTextOutput::setFont(const QFont& font, const QColor& colour) {
    QFont printed = font;
    if (font.pixelSize() > 0) printed.setPointSizeF(font.pixelSize() * kPointsPerInch / kScreenDpi);
    if (!painter_.isActive())
        throw NumbrelError(
            QStringLiteral("The printer's font could not be set: no print job is running"));
    painter_.setPen(colour);
    useFont(printed);
}

void PrinterTextOutput::useFont(const QFont& font) {
    painter_.setFont(font);
    metrics_.emplace(painter_.font(), painter_.device());
    ascent_ = metrics_->ascent();
    lineHeight_ = metrics_->lineSpacing();
    for (int code = 0; code < static_cast<int>(latin1Advances_.size()); ++code)
        latin1Advances_[static_cast<std::size_t>(code)] =
            metrics_->horizontalAdvance(QChar(static_cast<char16_t>(code)));
    glyphs_.reset();
    if (drawing_ == LineDrawing::CachedGlyphs)
        glyphs_ = ListingGlyphs::of(painter_.font(), painter_.device());
    if (glyphs_) run_.setRawFont(glyphs_->rawFont());
}

void PrinterTextOutput::setLineDrawing(LineDrawing drawing) {
    drawing_ = drawing;
    if (painter_.isActive()) useFont(painter_.font());
}

void PrinterTextOutput::printLine(const QString& line) {
    if (!painter_.isActive())
        throw NumbrelError(
            QStringLiteral("The line could not be printed: no print job is running"));
    if (glyphs_) {
        if (glyphs_->covers(line)) return printGlyphLine(line);
        const ListingGlyphs::Heading* heading = glyphs_->heading(line);
        if (heading && heading->width <= pageWidth_) return drawRun(&heading->run);
    }
    // Most lines fit: one measurement decides, and only a line too wide is searched further.
    const qreal width = line.isEmpty() ? 0 : metrics_->horizontalAdvance(line);
    if (width <= pageWidth_)
        drawLine(line);
    else if (advanceSum(line) == width) // advances are whole 1/64 units: the sum is exact
        printBrokenByAdvances(line);
    else
        printBrokenByMeasuring(line);
}

qreal PrinterTextOutput::advanceSum(const QString& text) const {
    qreal sum = 0;
    for (const QChar ch : text) {
        if (ch.unicode() >= latin1Advances_.size()) return -1;
        sum += latin1Advances_[ch.unicode()];
    }
    return sum;
}

void PrinterTextOutput::printBrokenByAdvances(const QString& line) {
    const qsizetype size = line.size();
    qsizetype from = 0;
    while (from < size) {
        qsizetype count = 0;
        qreal x = 0;
        while (from + count < size) {
            x += latin1Advances_[line.at(from + count).unicode()];
            if (x > pageWidth_) break;
            ++count;
        }
        if (count == 0) // a character wider than the page still takes a line of its own
            count = 1;
        drawLine(line.mid(from, count));
        from += count;
    }
}

void PrinterTextOutput::printBrokenByMeasuring(const QString& line) {
    QString rest = line;
    while (!rest.isEmpty()) {
        const int count = metrics_->horizontalAdvance(rest) <= pageWidth_
                              ? static_cast<int>(rest.size())
                              : measuredFittingLength(rest);
        drawLine(rest.left(count));
        rest.remove(0, count);
    }
}

int PrinterTextOutput::measuredFittingLength(const QString& text) const {
    const auto ownAdvance = [&](qsizetype at) {
        const char16_t code = text.at(at).unicode();
        return code < latin1Advances_.size() ? latin1Advances_[code]
                                             : metrics_->horizontalAdvance(text.at(at));
    };
    const auto prefixWidth = [&](qsizetype count) {
        return metrics_->horizontalAdvance(text.left(count));
    };
    return static_cast<int>(fittingLength(text.size(), pageWidth_, ownAdvance, prefixWidth));
}

void PrinterTextOutput::printGlyphLine(const QString& line) {
    glyphs_->layOut(line, laidOut_);
    // The same breaks as measuring the shaped line's pieces would give: a piece's width is
    // from its first glyph's start to where it would end after its last character.
    const std::vector<qint64>& starts = laidOut_.starts;
    const std::vector<qint64>& ends = laidOut_.ends;
    const auto limit = static_cast<qint64>(pageWidth_ * 64);
    const std::size_t size = starts.size();
    std::size_t from = 0;
    do {
        const auto rest = static_cast<qsizetype>(size - from);
        const auto ownAdvance = [&](qsizetype at) {
            return ends[from + static_cast<std::size_t>(at)] -
                   starts[from + static_cast<std::size_t>(at)];
        };
        const auto prefixWidth = [&](qsizetype count) {
            return ends[from + static_cast<std::size_t>(count) - 1] - starts[from];
        };
        const auto count =
            static_cast<std::size_t>(rest == 0 || prefixWidth(rest) <= limit
                                         ? rest
                                         : fittingLength(rest, limit, ownAdvance, prefixWidth));
        drawGlyphs(from, count);
        from += count;
    } while (from < size);
}

void PrinterTextOutput::drawGlyphs(std::size_t from, std::size_t count) {
    if (count == 0) return drawRun(nullptr);
    positions_.resize(count);
    const qint64 start = laidOut_.starts[from];
    for (std::size_t i = 0; i < count; ++i)
        positions_[i] = QPointF(static_cast<qreal>(laidOut_.starts[from + i] - start) / 64, 0);
    run_.setRawData(laidOut_.glyphs.data() + from, positions_.data(), static_cast<int>(count));
    drawRun(&run_);
}

void PrinterTextOutput::drawLine(const QString& text) {
    startLine();
    if (!text.isEmpty()) painter_.drawText(QPointF(0, top_ + ascent_), text);
    top_ += lineHeight_;
}

void PrinterTextOutput::drawRun(const QGlyphRun* run) {
    startLine();
    if (run) painter_.drawGlyphRun(QPointF(0, top_ + ascent_), *run);
    top_ += lineHeight_;
}

void PrinterTextOutput::startLine() {
    if (pageHasLines_ && top_ + lineHeight_ > pageHeight_) {
        if (!printer_.newPage())
            throw NumbrelError(QStringLiteral("The printer could not start a new page"));
        top_ = 0;
    }
    pageHasLines_ = true;
}

void PrinterTextOutput::end() {
    if (!painter_.isActive()) return;
    if (!painter_.end()) throw NumbrelError(QStringLiteral("The print job could not be finished"));
}

} // namespace numbrel
