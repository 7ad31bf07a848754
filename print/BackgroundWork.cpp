/*
 * Runs a function on a detached thread and lets the window thread wait for it in short slices.
 * Both sides hold one shared state: the stop flag is atomic, while the end and the failure are
 * guarded by the mutex. The waiting loop alternates between letting window events through and
 * sleeping on the condition variable.
 */
#include "BackgroundWork.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace numbrel {

struct BackgroundWork::Shared {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    Stop stop{false};
};

BackgroundWork::BackgroundWork(std::function<void(const Stop& stop)> work)
    : shared_(std::make_shared<Shared>()) {
    // Detached: a work the window thread stopped waiting for ends by itself, and the state it
    // shares lives as long as either side holds it.
    std::thread([shared = shared_, work = std::move(work)] {
        // An exception that left the thread function would end the program, so it is carried over
        // in the shared state instead.
        std::exception_ptr failure;
        try {
            work(shared->stop);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(shared->mutex);
        shared->failure = failure;
        shared->done = true;
        shared->ended.notify_all();
    }).detach();
}

BackgroundWork::~BackgroundWork() {
    requestStop();
}

bool BackgroundWork::waitFor(std::chrono::milliseconds wait) {
    std::unique_lock lock(shared_->mutex);
    // The predicate covers a work that ended before the wait began, as well as spurious wakeups.
    return shared_->ended.wait_for(lock, wait, [this] { return shared_->done; });
}

void BackgroundWork::requestStop() {
    shared_->stop.store(true);
}

void BackgroundWork::rethrowFailure() const {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->done && shared_->failure) std::rethrow_exception(shared_->failure);
}

WaitEnd WaitWithWindowLive(BackgroundWork& work, const std::function<bool()>& live,
                           std::chrono::steady_clock::time_point deadline,
                           std::chrono::steady_clock::time_point& livedAt) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        if (Clock::now() >= livedAt + kWindowLiveInterval) {
            const bool goOn = !live || live();
            // Read again after `live`, so that the time its events took does not count towards the
            // next interval.
            livedAt = Clock::now();
            if (!goOn) {
                work.requestStop();
                return WaitEnd::Cancelled;
            }
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            // A work that has ended by now has an outcome of its own.
            if (work.waitFor(std::chrono::milliseconds(0))) return WaitEnd::Done;
            work.requestStop();
            return WaitEnd::TimedOut;
        }
        const auto until = std::min(deadline, livedAt + kWindowLiveInterval);
        // Rounded up: 0.4 ms left waits 1 ms, where cutting it to 0 would make the loop spin. The
        // inner min keeps the wait from going negative when `until` has passed already.
        if (work.waitFor(
                std::chrono::ceil<std::chrono::milliseconds>(until - std::min(until, now))))
            return WaitEnd::Done;
    }
}

WaitEnd WaitWithWindowLive(BackgroundWork& work, const std::function<bool()>& live,
                           std::chrono::steady_clock::time_point deadline) {
    auto livedAt = std::chrono::steady_clock::now();
    return WaitWithWindowLive(work, live, deadline, livedAt);
}

} // namespace numbrel
