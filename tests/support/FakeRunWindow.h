/*
 * Serves a run from plain public fields: the lines, speed boxes and queued answers are set up
 * beforehand, and what the run shows or sets is kept for checking afterwards. Messages and pointer
 * changes are kept in order, while texts and the running count hold just the latest value. The
 * dispatch hook can change these same fields in the middle of a run.
 */
#pragma once

#include "GenerationRun.h"
#include "ResultsGrid.h"
#include "WindowSeams.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

// A scripted stand-in for the main window: memo lines, speed boxes paired as the real ones,
// message boxes answered from a queue and recorded, and a hook run at each event dispatch.
class FakeRunWindow : public numbrel::RunWindow {
public:
    struct Shown {
        numbrel::MessageKind kind;
        QString text;
        numbrel::MessageButtons buttons;
        bool operator==(const Shown&) const = default;
    };

    QStringList lines;
    // Writing these two directly skips the pairing that setChecked applies.
    bool fast = false;
    bool slow = true;
    std::deque<numbrel::MessageAnswer> answers; // for Yes/No boxes; empty means No
    std::vector<Shown> shown;
    numbrel::ResultsGrid resultsGrid;
    QString combinationText;
    QString moneyText;
    // Stays -1 until a count is shown, so a shown 0 can be told from none.
    int runningCount = -1;
    bool busy = false;
    std::vector<bool> busyChanges;
    int repaints = 0;
    int dispatches = 0;
    std::function<void()> onDispatch; // what the event loop would run between two rows

    int memoLineCount() const override { return static_cast<int>(lines.size()); }
    QString memoLine(int index) const override { return lines.at(index); }
    numbrel::MessageAnswer showMessage(numbrel::MessageKind kind, const QString& text,
                                       numbrel::MessageButtons buttons) override {
        shown.push_back({kind, text, buttons});
        // Returns before the queue is touched: with one answer queued, an Ok box followed by a
        // Yes/No box leaves that answer for the second.
        if (buttons == numbrel::MessageButtons::Ok)
            return numbrel::MessageAnswer::Ok;
        if (answers.empty())
            return numbrel::MessageAnswer::No;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool isChecked(numbrel::SpeedBox box) const override {
        return box == numbrel::SpeedBox::Fast ? fast : slow;
    }
    void setChecked(numbrel::SpeedBox box, bool checked) override {
        bool& state = box == numbrel::SpeedBox::Fast ? fast : slow;
        // An unchanged box ends here, so a follower setting a box to the state it already has
        // starts no further round.
        if (state == checked)
            return;
        // Stored before the follower runs, so its calls back into this window see the new state.
        state = checked;
        if (box == numbrel::SpeedBox::Fast)
            numbrel::FollowFastBox(*this);
        else
            numbrel::FollowSlowBox(*this);
    }
    void setBusyPointer(bool on) override {
        busy = on;
        busyChanges.push_back(on);
    }
    void repaintNow() override { ++repaints; }
    void processPendingEvents() override {
        // Counted before the hook, which therefore reads 1 on the first dispatch.
        ++dispatches;
        if (onDispatch)
            onDispatch();
    }
    numbrel::ResultsGrid& grid() override { return resultsGrid; }
    void setCombinationText(const QString& text) override { combinationText = text; }
    void setMoneyText(const QString& text) override { moneyText = text; }
    void showRunningCount(int count) override { runningCount = count; }
};
