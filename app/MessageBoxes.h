#pragma once

#include "WindowSeams.h"

#include <QString>

class QWidget;

namespace numbrel {

// The modal boxes the main window shows: the seam between the window and its message boxes,
// so tests can answer them. QtMessageBoxes shows the real ones.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // A warning ("Warning", exclamation icon) or information ("Information", information icon)
    // box with OK, or with "&Yes" (default, Enter) and "&No" (Escape). Closing it from its
    // title bar answers neither.
    virtual numbrel::MessageAnswer message(QWidget* owner, numbrel::MessageKind kind,
                                           const QString& text,
                                           numbrel::MessageButtons buttons) = 0;
    // The failure report: error icon, one OK button, titled with the program's title.
    virtual void failure(QWidget* owner, const QString& title, const QString& text) = 0;
};

} // namespace numbrel
