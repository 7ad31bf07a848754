#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace numbrel {

// The longest a wait of the window thread goes without letting the window's events through.
inline constexpr std::chrono::milliseconds kWindowLiveInterval{25};

// Work on a thread of its own, for a wait on something outside the program that the window
// thread must not sit in. The window thread looks in on it and may stop waiting at any time:
// the work is then asked to stop (its `stop` turns true, and its own waits look at that at
// least every kWindowLiveInterval) and is left to end by itself. So the work owns all it uses,
// and hands what it found over through state it shares with the waiting side, which reads it
// only once the work has ended.
class BackgroundWork {
public:
    using Stop = std::atomic<bool>;
    explicit BackgroundWork(std::function<void(const Stop& stop)> work);
    // Asks a work still running to stop; never waits for it.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // True once the work has ended, waiting for it up to `wait`.
    bool waitFor(std::chrono::milliseconds wait);
    void requestStop();
    // Passes on what the work threw, once it has ended.
    void rethrowFailure() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

enum class WaitEnd { Done, TimedOut, Cancelled };

// Waits for `work` on the window thread, calling `live` at least every kWindowLiveInterval to
// let the window's events through, until the work has ended (Done), `live` says the user has
// cancelled (Cancelled) or `deadline` has passed (TimedOut); in the last two cases the work is
// asked to stop and left to end by itself.
//
// `livedAt` is when the window's events were last let through, and is kept up to date. Waits
// that follow one another share it: each lets the events through as soon as the interval has
// passed since then, on entry if it has passed already, so that a run of short waits, none of
// them as long as the interval, does not keep the window waiting for the whole run.
WaitEnd WaitWithWindowLive(BackgroundWork& work, const std::function<bool()>& live,
                           std::chrono::steady_clock::time_point deadline,
                           std::chrono::steady_clock::time_point& livedAt);
// A wait on its own: the events are first let through an interval after it starts.
WaitEnd WaitWithWindowLive(
    BackgroundWork& work, const std::function<bool()>& live,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

} // namespace numbrel
