/*
 * Keeps one print's deadline, cancelled and given-up state, updated by the waits themselves, and
 * lets code on the same thread find it without being handed it.
 */
#include "PrintServerWaits.h"

#include "PrintProgress.h"

namespace numbrel {

namespace {

thread_local PrintServerWaits* runningPrint = nullptr;

} // namespace

PrintServerWaits::PrintServerWaits(std::chrono::milliseconds limit, PrintProgress* progress)
    : limit_(limit), progress_(progress), lookUpDeadline_(Clock::now() + limit),
      livedAt_(Clock::now()), previous_(runningPrint) {
    runningPrint = this;
}

PrintServerWaits::~PrintServerWaits() {
    // Puts back the enclosing print, so nested ones must end in reverse order on the thread that
    // made them.
    runningPrint = previous_;
}

PrintServerWaits* PrintServerWaits::ofThisThread() {
    return runningPrint;
}

PrintServerWaits::Clock::time_point PrintServerWaits::deadlineFromNow() const {
    // With a 30 s limit, a wait starting 20 s into the look-up gets 10 s; after lookUpDone(), 30
    // s.
    return lookingUp_ ? lookUpDeadline_ : Clock::now() + limit_;
}

bool PrintServerWaits::mayWait(Clock::time_point deadline) {
    // Tested before the deadline, so a cancelled print is not marked as given up here.
    if (cancelled_) return false;
    if (Clock::now() < deadline) return true;
    gaveUp_ = true;
    return false;
}

WaitEnd PrintServerWaits::wait(BackgroundWork& work, Clock::time_point deadline) {
    const WaitEnd end = WaitWithWindowLive(
        work, [this] { return keepWindowLive(); }, deadline, livedAt_);
    if (end == WaitEnd::TimedOut) gaveUp_ = true;
    return end;
}

bool PrintServerWaits::keepWindowLive() {
    // Cancelling sticks: the progress is not asked again.
    if (!cancelled_ && progress_ && !progress_->waitingForServer()) cancelled_ = true;
    return !cancelled_;
}

} // namespace numbrel
