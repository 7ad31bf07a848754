#include "SelectionMemo.h"

#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace numbrel {

namespace {

// A line feed inside a line from a file is a character of that line. The box would take it
// for a line break, so it shows as this mark, and the box's lines read it back as a line feed.
constexpr QChar kLineFeedMark(0x240A);
// The state of a block that appendLine() added empty: a line of its own, not a typed empty
// last line.
constexpr int kAddedEmptyLine = 1;

} // namespace

SelectionMemo::SelectionMemo(QWidget* parent) : QPlainTextEdit(parent) {
    connect(document(), &QTextDocument::contentsChange, this, &SelectionMemo::fitWrapMode);
}

bool SelectionMemo::hasLongWord(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongWord) return true;
    }
    return false;
}

void SelectionMemo::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText() && hasLongWord(source->text()))
        setWordWrapMode(QTextOption::WrapAnywhere);
    QPlainTextEdit::insertFromMimeData(source);
}

void SelectionMemo::fitWrapMode(int from, int removed, int added) {
    // Only the blocks changed can bring a long word in; one can only go away when text is
    // removed, and then the whole text is looked at.
    QTextDocument* text = document();
    auto longWordIn = [](const QTextBlock& block) {
        return block.length() > kLongWord && hasLongWord(block.text());
    };
    bool longWord = false;
    if (wordWrapMode() == QTextOption::WrapAnywhere && removed > 0) {
        for (QTextBlock block = text->begin(); block.isValid() && !longWord; block = block.next())
            longWord = longWordIn(block);
    } else {
        const QTextBlock last = text->findBlock(from + added);
        for (QTextBlock block = text->findBlock(from); block.isValid() && !longWord;
             block = block.next()) {
            longWord = longWordIn(block);
            if (block == last) break;
        }
        if (!longWord) return; // nothing new to wrap anywhere; the mode stays as it is
    }
    const auto mode =
        longWord ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode) setWordWrapMode(mode);
}

const QStringList& SelectionMemo::shownLines() const {
    QTextDocument* text = document();
    if (lineCacheRevision_ == text->revision()) return lineCache_;
    lineCache_.clear();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(text->documentLayout());
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        const QString blockText = block.text();
        if (!block.next().isValid() && blockText.isEmpty()) break;
        if (layout) layout->ensureBlockLayout(block);
        QTextLayout* lines = block.layout();
        if (!lines || lines->lineCount() <= 1) {
            lineCache_ << blockText;
        } else {
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                lineCache_ << blockText.mid(line.textStart(), line.textLength());
            }
        }
    }
    for (QString& line : lineCache_)
        line.replace(kLineFeedMark, QLatin1Char('\n'));
    lineCacheRevision_ = text->revision();
    return lineCache_;
}

int SelectionMemo::shownLineCount() const {
    return static_cast<int>(shownLines().size());
}

QString SelectionMemo::shownLine(int index) const {
    const QStringList& lines = shownLines();
    return index >= 0 && index < lines.size() ? lines.at(index) : QString();
}

void SelectionMemo::appendLine(const QString& line) {
    // A file's line can be megabytes without a space: a long one wraps anywhere before it is
    // laid out.
    if (line.size() > kLongWord) setWordWrapMode(QTextOption::WrapAnywhere);
    QString shown = line;
    shown.replace(QLatin1Char('\n'), kLineFeedMark);
    QTextDocument* text = document();
    const QTextBlock last = text->lastBlock();
    const bool addedEmptyLine = last.userState() == kAddedEmptyLine;
    if (!text->isEmpty() && !(last.text().isEmpty() && !addedEmptyLine)) {
        appendPlainText(shown);
    } else {
        QTextCursor cursor(text);
        cursor.movePosition(QTextCursor::End);
        if (addedEmptyLine) cursor.insertBlock(); // the box's only line, an empty one
        cursor.insertText(shown);
    }
    if (line.isEmpty()) text->lastBlock().setUserState(kAddedEmptyLine);
}

void SelectionMemo::clearLines() {
    clear();
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

} // namespace numbrel
