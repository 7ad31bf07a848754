#pragma once

#include <QPlainTextEdit>

// The selection box (QueryMemo): a plain text box that keeps its text quick to lay out.
// Wrapping at word boundaries takes time that grows with the square of a word's length, and a
// selection pasted from elsewhere is one long word: while the box holds a run of more than
// kLongWord characters without a space it wraps anywhere, and at word boundaries otherwise, so
// the lines of ordinary text (the help text, short selections) stay where they are.
class SelectionMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype kLongWord = 10'000;

    explicit SelectionMemo(QWidget* parent = nullptr);

    static bool HasLongWord(const QString& text);

protected:
    // A paste, a drop or a middle click: the wrap mode is set before the text comes in, so
    // the box lays it out once, the cheap way.
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Any other change (typing, undo, text set by the program) is looked at before the box
    // lays it out.
    void fitWrapMode(int from, int removed, int added);
};
