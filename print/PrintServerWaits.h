#pragma once

#include "BackgroundWork.h"

#include <chrono>

namespace numbrel {

class PrintProgress;

// How long Print waits for the print server: for the whole look-up of the printers before the
// dialog, and then at any one step (to answer, or to take more of the document).
inline constexpr std::chrono::milliseconds kPrintServerTimeLimit{30000};

// The waits of one Print on the print server before its job is handed over: the look-up of
// the printers, and the questions Qt's printing asks the server for the dialog. None of them
// runs on the window thread: the window thread lets the window's events through meanwhile
// (through the print's progress, which also offers Cancel), at least every
// kWindowLiveInterval, counted from the Print's start and across one wait and the next: Qt's
// questions come one after another, each answered quickly. Until the dialog has listed the
// printers, all of them together have one time limit; after that each has the limit to itself.
//
// Made on the window thread by the Print command, for as long as the command runs; the waits
// of that thread that no request reaches (Qt's questions) find it through ofThisThread().
class PrintServerWaits {
public:
    using Clock = std::chrono::steady_clock;

    // `progress` may be null: no events are let through then.
    PrintServerWaits(std::chrono::milliseconds limit, PrintProgress* progress);
    ~PrintServerWaits();
    PrintServerWaits(const PrintServerWaits&) = delete;
    PrintServerWaits& operator=(const PrintServerWaits&) = delete;

    // The Print running on the calling thread, or null.
    static PrintServerWaits* ofThisThread();

    std::chrono::milliseconds limit() const { return limit_; }
    // The printers have been listed: from here on each wait has the time limit to itself.
    void lookUpDone() { lookingUp_ = false; }
    // The time by which a wait that starts now must have ended.
    Clock::time_point deadlineFromNow() const;

    // False, without waiting, when the user has cancelled the print or `deadline` has passed
    // (a wait given up on, then).
    bool mayWait(Clock::time_point deadline);
    // Waits for `work` with the window live until it has ended, the user has cancelled the
    // print or `deadline` has passed; in the last two cases the work is left to end by itself.
    WaitEnd wait(BackgroundWork& work, Clock::time_point deadline);
    // Lets the window's events through; false once the user has cancelled the print.
    bool keepWindowLive();
    // A wait the server did not answer in time.
    void noteGaveUp() { gaveUp_ = true; }

    bool cancelled() const { return cancelled_; }
    // True when a wait was given up on: what was learnt of the printers is incomplete.
    bool gaveUp() const { return gaveUp_; }

private:
    std::chrono::milliseconds limit_;
    PrintProgress* progress_;
    Clock::time_point lookUpDeadline_;
    bool lookingUp_ = true;
    bool cancelled_ = false;
    bool gaveUp_ = false;
    // When the window's events were last let through by one of the waits.
    Clock::time_point livedAt_;
    PrintServerWaits* previous_;
};

} // namespace numbrel
