#include "SelectionMemo.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

SelectionMemo::SelectionMemo(QWidget* parent) : QPlainTextEdit(parent) {
    connect(document(), &QTextDocument::contentsChange, this, &SelectionMemo::fitWrapMode);
}

bool SelectionMemo::HasLongWord(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongWord) return true;
    }
    return false;
}

void SelectionMemo::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText() && HasLongWord(source->text()))
        setWordWrapMode(QTextOption::WrapAnywhere);
    QPlainTextEdit::insertFromMimeData(source);
}

void SelectionMemo::fitWrapMode(int from, int removed, int added) {
    // Only the blocks changed can bring a long word in; one can only go away when text is
    // removed, and then the whole text is looked at.
    QTextDocument* text = document();
    auto longWordIn = [](const QTextBlock& block) {
        return block.length() > kLongWord && HasLongWord(block.text());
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
