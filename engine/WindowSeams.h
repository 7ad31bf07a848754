#pragma once

#include <QScopeGuard>
#include <QString>

namespace numbrel {

class ResultsGrid;

enum class MessageKind { Warning, Information };
enum class MessageButtons { Ok, YesNo };
// None: the box was closed by its title-bar close button.
enum class MessageAnswer { Ok, Yes, No, None };
enum class SpeedBox { Fast, Slow };

// The selection text box as it shows its lines (wrapped pieces count as lines).
class MemoLines {
public:
    virtual ~MemoLines() = default;
    virtual int memoLineCount() const = 0;
    virtual QString memoLine(int index) const = 0;
};

// What the selection parser needs of the window.
class ParserWindow : public MemoLines {
public:
    virtual MessageAnswer showMessage(MessageKind kind, const QString& text,
                                      MessageButtons buttons) = 0;
    virtual bool isChecked(SpeedBox box) const = 0;
    // Sets a box from code; a change of state runs the box's click handler, as a click would.
    virtual void setChecked(SpeedBox box, bool checked) = 0;
};

// The main window's own pointer: busy while a command works, the default shape otherwise.
class BusyPointer {
public:
    virtual ~BusyPointer() = default;
    virtual void setBusyPointer(bool busy) = 0;
};

// What the Start command needs of the window beyond the parser's needs.
class RunWindow : public ParserWindow, public BusyPointer {
public:
    // Repaint the main window's own surface now (the window may do so at display rate).
    virtual void repaintNow() = 0;
    // Dispatch every pending event and return once none is left.
    virtual void processPendingEvents() = 0;
    virtual ResultsGrid& grid() = 0;
    virtual void setCombinationText(const QString& text) = 0;
    virtual void setMoneyText(const QString& text) = 0;
    // The running count of a run; the window may show it at display rate, but the latest
    // value is what it shows once events are dispatched.
    virtual void showRunningCount(int count) = 0;
};

// Shows the busy pointer until the returned guard goes out of scope, whatever the way out (a
// failure included, so the pointer is back to its default shape before the failure report).
[[nodiscard]] inline auto BusyPointerScope(BusyPointer& window) {
    window.setBusyPointer(true);
    return qScopeGuard([&window] { window.setBusyPointer(false); });
}

} // namespace numbrel
