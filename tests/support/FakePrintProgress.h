#pragma once

#include "PrintProgress.h"

#include <utility>
#include <vector>

// A print's progress as the command reports it: every step, in order, with the user's Cancel
// pressed at a chosen step.
class FakePrintProgress : public numbrel::PrintProgress {
public:
    // Cancelled once the command reports this many full pages (0: never).
    int cancelAtPage = 0;
    // Cancelled at this step of the hand-over, counted from 1 (0: never).
    int cancelAtBlock = 0;

    std::vector<std::pair<int, int>> pages; // (page, of about) at each step of laying out
    int blocks = 0;                         // steps of the hand-over
    int finishes = 0;

    bool layingOut(int page, int total) override {
        pages.emplace_back(page, total);
        return cancelAtPage == 0 || page < cancelAtPage;
    }
    bool handingOver(qint64, qint64) override {
        ++blocks;
        return cancelAtBlock == 0 || blocks < cancelAtBlock;
    }
    void finish() override { ++finishes; }
};
