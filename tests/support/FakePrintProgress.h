#pragma once

#include "PrintProgress.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A print's progress as the command reports it: every step, in order, with the user's Cancel
// pressed at a chosen step, and how long the window went without a step (the longest the
// window went without its events being let through).
//
// Its times are the window thread's own (windowTime()): the time the thread was ready to run
// and waited for the machine to give it a processor is left out, so that a loaded machine is
// not taken for a window the program kept waiting. Time the thread was blocked (on the print
// server, on a disk) is counted, as it is the program's.
class FakePrintProgress : public numbrel::PrintProgress {
public:
    using Clock = std::chrono::steady_clock;

    // Now, less the time the calling thread has spent ready to run but not running (Linux's
    // count of it; none counted where the system does not give it).
    static Clock::time_point windowTime() {
        const auto now = Clock::now();
        unsigned long long running = 0, waiting = 0;
        if (std::FILE* stat = std::fopen("/proc/thread-self/schedstat", "r")) {
            if (std::fscanf(stat, "%llu %llu", &running, &waiting) != 2) waiting = 0;
            std::fclose(stat);
        }
        return now - std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(waiting));
    }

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
    // In windowTime().
    Clock::time_point cancelledAt{};
    Clock::time_point firstStep{};
    Clock::time_point lastStep{};
    // The longest time from the end of one step to the start of the next, from the first step
    // to finish().
    Clock::duration longestGap{};
    // The steps on either side of it, as "waiting for the server 12 -> laying out page 0".
    std::string longestGapBetween;

    bool waitingForServer() override {
        ++serverWaits;
        return step("waiting for the server " + std::to_string(serverWaits));
    }
    bool layingOut(int page, int total) override {
        pages.emplace_back(page, total);
        return step("laying out page " + std::to_string(page)) &&
               (cancelAtPage == 0 || page < cancelAtPage);
    }
    bool handingOver(qint64 bytes, qint64) override {
        ++blocks;
        sent.push_back(bytes);
        return step("handing over block " + std::to_string(blocks));
    }
    void hide() override { ++hides; }
    void finish() override {
        ++finishes;
        step("finish");
    }

private:
    std::string lastStepWas;

    bool step(std::string what) {
        const auto start = windowTime();
        if (firstStep == Clock::time_point{}) firstStep = start;
        if (lastStep != Clock::time_point{} && start - lastStep > longestGap) {
            longestGap = start - lastStep;
            longestGapBetween = lastStepWas + " -> " + what;
        }
        if (cancelledAt == Clock::time_point{} && cancelWhen && cancelWhen()) cancelledAt = start;
        lastStep = windowTime();
        lastStepWas = std::move(what);
        return cancelledAt == Clock::time_point{};
    }
};
