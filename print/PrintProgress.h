#pragma once

#include <QtGlobal>

namespace numbrel {

// What the user sees of a print while it runs: how far it has come, and a way to cancel it.
// Each step also lets the window's pending events through, so the window stays drawn; input
// to the window is the progress's to block while the print runs.
class PrintProgress {
public:
    virtual ~PrintProgress() = default;
    // The print waits for the print server (to list its printers, or to answer about the
    // job); called again at least every kWindowLiveInterval while it waits. False once the user
    // has cancelled the print.
    virtual bool waitingForServer() = 0;
    // `page` pages of the listing are laid out, of about `pages`; false once the user has
    // cancelled the print.
    virtual bool layingOut(int page, int pages) = 0;
    // `sent` bytes of the document's `total` are with the print server; called again at least
    // every kWindowLiveInterval while the server takes it. False once the user has cancelled.
    virtual bool handingOver(qint64 sent, qint64 total) = 0;
    // The print dialog is about to show: the progress leaves the screen until its next step.
    virtual void hide() = 0;
    // The print has ended, however it ended.
    virtual void finish() = 0;
};

// Thrown out of a print that the user cancelled; the command ends quietly on it.
struct PrintCancelled {};

} // namespace numbrel
