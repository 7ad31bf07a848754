#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace numbrel {

// The selection box (QueryMemo): a plain text box that keeps its text quick to lay out, and
// gives its text as the lines it shows.
//
// Wrapping at word boundaries takes time that grows with the square of a word's length, and a
// selection pasted from elsewhere is one long word: while the box holds a run of more than
// kLongWord characters without a space it wraps anywhere, and at word boundaries otherwise, so
// the lines of ordinary text (the help text, short selections) stay where they are.
class SelectionMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype kLongWord = 10'000;

    explicit SelectionMemo(QWidget* parent = nullptr);

    static bool hasLongWord(const QString& text);

    // The lines as the box shows them: every wrapped piece is a line; an empty last line is
    // not. A line feed that came in with a line from a file reads back as a line feed.
    int shownLineCount() const;
    QString shownLine(int index) const;

    // A new last line, as Open adds a file's selection line. An empty last line of the box
    // (typed text ending in a line end, or no text at all) is not a line of its own, so the
    // new one takes its place; an empty line added here is one, and stays.
    void appendLine(const QString& line);
    // Removes every line; the box wraps at word boundaries again.
    void clearLines();

protected:
    // A paste, a drop or a middle click: the wrap mode is set before the text comes in, so
    // the box lays it out once, the cheap way.
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Any other change (typing, undo, text set by the program) is looked at before the box
    // lays it out.
    void fitWrapMode(int from, int removed, int added);
    const QStringList& shownLines() const;

    mutable QStringList lineCache_;
    mutable int lineCacheRevision_ = -1;
};

} // namespace numbrel
