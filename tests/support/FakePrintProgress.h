#pragma once

#include "PrintProgress.h"

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

// A print's progress as the command reports it: every step, in order, with the user's Cancel
// pressed at a chosen step, and how long the window went without a step (the longest the
// window went without its events being let through).
class FakePrintProgress : public numbrel::PrintProgress {
public:
    using Clock = std::chrono::steady_clock;

    // Cancelled once the command reports this many full pages (0: never).
    int cancelAtPage = 0;
    // Run at each step, which it may take its time over (a test's own doings); the user
    // cancels at the first step at which it says so, kept in `cancelledAt`.
    std::function<bool()> cancelWhen;

    std::vector<std::pair<int, int>> pages; // (page, of about) at each step of laying out
    int serverWaits = 0;                    // steps while waiting for the print server
    int blocks = 0;                         // steps of the hand-over
    std::vector<qint64> sent;               // the bytes sent at each step of the hand-over
    int hides = 0;
    int finishes = 0;
    Clock::time_point cancelledAt{};
    Clock::time_point firstStep{};
    Clock::time_point lastStep{};
    // The longest time from the end of one step to the start of the next, from the first step
    // to finish().
    Clock::duration longestGap{};

    bool waitingForServer() override {
        ++serverWaits;
        return step();
    }
    bool layingOut(int page, int total) override {
        pages.emplace_back(page, total);
        return step() && (cancelAtPage == 0 || page < cancelAtPage);
    }
    bool handingOver(qint64 bytes, qint64) override {
        ++blocks;
        sent.push_back(bytes);
        return step();
    }
    void hide() override { ++hides; }
    void finish() override {
        ++finishes;
        step();
    }

private:
    bool step() {
        const auto start = Clock::now();
        if (firstStep == Clock::time_point{}) firstStep = start;
        if (lastStep != Clock::time_point{}) longestGap = std::max(longestGap, start - lastStep);
        if (cancelledAt == Clock::time_point{} && cancelWhen && cancelWhen()) cancelledAt = start;
        lastStep = Clock::now();
        return cancelledAt == Clock::time_point{};
    }
};
