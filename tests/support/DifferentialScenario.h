#pragma once

// Differential scenarios: the same script of commands, nested in each other as an Extra Slow
// run lets them be, played once against the program (the grid store with its ranges, Start,
// Quick Pick, Open and Save as they are) and once against a reference that follows the rules
// row by row on a grid that keeps every cell (ReferenceGrid.h). Each side writes a trace of
// what it showed: every event dispatch with the counts of the moment, each command's failure,
// the grid (every row as Save writes it, some cells as the view reads them), the fields, the
// list, the speed boxes, the messages and every saved file. The traces must be the same.
//
// A script's choices come from a seeded generator (the differential test) or from the bytes of
// a fuzz input (the fuzz target); played twice from the start, it makes the same choices for
// both sides as long as both behave alike.

#include "CombinationRank.h"
#include "FakeRunWindow.h"
#include "GenerationRun.h"
#include "GridRowReader.h"
#include "MemoAppender.h"
#include "NumbrelError.h"
#include "QuickPick.h"
#include "ReferenceGrid.h"
#include "ResultsGrid.h"
#include "SelectionFile.h"
#include "SelectionFileRules.h"
#include "SelectionParser.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <random>
#include <vector>

namespace differential {

using numbrel::CombinationRow;
using numbrel::MessageAnswer;
using numbrel::SelectionNumbers;
using numbrel::SpeedBox;

// Where a scenario's choices come from.
class Script {
public:
    explicit Script(std::uint32_t seed) : random_(seed) {}
    Script(const std::uint8_t* data, std::size_t size) : bytes_(data), size_(size) {}

    // A choice from 0 to bound - 1; 0 once a fuzz input's bytes are used up.
    int pick(int bound) {
        if (bound <= 1) return 0;
        if (!bytes_) return static_cast<int>(random_() % static_cast<std::uint32_t>(bound));
        std::uint32_t value = 0;
        for (int width = 1; width < bound; width <<= 8) {
            if (used_ == size_) {
                exhausted_ = true;
                return 0;
            }
            value = value << 8 | bytes_[used_++];
        }
        return static_cast<int>(value % static_cast<std::uint32_t>(bound));
    }
    // Never once a fuzz input's bytes are used up: a pick of 0 would otherwise say yes to every
    // chance, and an Extra Slow run would start a nested command at each of its rows.
    bool chance(int percent) { return pick(100) < percent && !exhausted_; }
    bool exhausted() const { return exhausted_; }

private:
    std::mt19937 random_;
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
    bool exhausted_ = false;
};

// Quick pick's draws: the same on both sides for the same seed.
class SeededDraws : public numbrel::RandomSource {
public:
    explicit SeededDraws(std::uint32_t seed) : seed_(seed) {}
    void reseed() override { engine_.seed(seed_); }
    int draw() override {
        return numbrel::kQuickPickLowest +
               static_cast<int>(engine_() %
                                (numbrel::kQuickPickHighest - numbrel::kQuickPickLowest + 1));
    }

private:
    std::uint32_t seed_;
    std::mt19937 engine_;
};

// One line of what a side shows besides its grid.
struct Shows {
    int rowCount;
    QString combination;
    QString money;
    int running;
    const SelectionNumbers& numberList;
    bool fast;
    bool slow;
    bool generating;
    bool busy;
    QStringList memo;
    QStringList shown; // the message boxes, as "kind/buttons/text"
};

inline QByteArray describe(const Shows& shows) {
    QStringList list;
    for (const std::int32_t number : shows.numberList)
        list << QString::number(number);
    return QStringLiteral("rows %1 | %2 | %3 | running %4 | list %5 | fast %6 slow %7 | "
                          "generating %8 | busy %9 | memo %10 | shown %11")
        .arg(shows.rowCount)
        .arg(shows.combination, shows.money)
        .arg(shows.running)
        .arg(list.join(QLatin1Char(',')))
        .arg(shows.fast)
        .arg(shows.slow)
        .arg(shows.generating)
        .arg(shows.busy)
        .arg(shows.memo.join(QLatin1Char('|')), shows.shown.join(QLatin1Char('|')))
        .toLatin1();
}

inline QString boxText(numbrel::MessageKind kind, numbrel::MessageButtons buttons,
                       const QString& text) {
    return QStringLiteral("%1/%2/%3").arg(static_cast<int>(kind)).arg(static_cast<int>(buttons)).arg(text);
}

inline QString failureText() {
    return QStringLiteral("failed: ") + numbrel::FailureMessage(std::current_exception());
}

// Where a side's rows go for its trace: every row as a line of its own, to show where two
// traces part, or only a hash of them all, which is what makes thousands of scenarios quick.
class RowSink {
public:
    RowSink(QByteArrayList& trace, bool everyRow) : trace_(trace), everyRow_(everyRow) {}
    void add(int row, std::string_view text) {
        if (everyRow_) {
            trace_ << QByteArray::number(row) + ": " +
                          QByteArray(text.data(), static_cast<qsizetype>(text.size()));
            return;
        }
        for (const char c : text)
            hash_ = (hash_ ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        hash_ = (hash_ ^ static_cast<unsigned>(row)) * 1099511628211ull;
    }
    // Ends a stretch of rows.
    void end(const char* what) {
        if (!everyRow_) trace_ << QByteArray(what) + " hash " + QByteArray::number(hash_, 16);
        hash_ = kStart;
    }

private:
    static constexpr std::uint64_t kStart = 14695981039346656037ull;
    QByteArrayList& trace_;
    bool everyRow_;
    std::uint64_t hash_ = kStart;
};

// ---- The program ----

class RealSide {
public:
    explicit RealSide(QString folder) : folder_(std::move(folder)) {}

    void type(const QStringList& lines) { window_.lines = lines; }
    void answer(std::deque<MessageAnswer> answers) { window_.answers = std::move(answers); }
    void onDispatch(std::function<void()> hook) { window_.onDispatch = std::move(hook); }

    void start() { numbrel::RunGeneration(window_, runState()); }
    void stop() { numbrel::StopGeneration(runState()); }
    void click(SpeedBox box) {
        bool& checked = box == SpeedBox::Fast ? window_.fast : window_.slow;
        window_.setChecked(box, !checked);
    }
    void clear() {
        const auto busy = numbrel::BusyPointerScope(window_);
        window_.clearMemo();
        grid().clearRows(0, grid().rowCount());
        window_.setCombinationText(QString());
        window_.setMoneyText(QString());
    }
    void quickPick(std::uint32_t seed) {
        SeededDraws draws(seed);
        numbrel::MakeQuickPicks(window_, draws);
    }
    void open(const QByteArray& bytes) {
        const QString path = folder_ + QStringLiteral("/open.txt");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write the file to open");
        file.close();
        numbrel::ReadSelectionFile(path, window_, grid());
    }
    QByteArray save() {
        const QString path = folder_ + QStringLiteral("/save.txt");
        numbrel::WriteSelectionFile(path, numberList_, grid());
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the saved file");
        return file.readAll();
    }
    void setCell(int column, int row, const QString& text) { grid().setCell(column, row, text); }
    void setRowCount(int count) { grid().setRowCount(count); }
    void clearRows(int first, int last) { grid().clearRows(first, last); }
    void setCombinationRows(int first, int count, const SelectionNumbers& numbers,
                            std::uint32_t rank) {
        grid().setCombinationRows(first, count, numbers, rank);
    }

    int rowCount() const { return window_.resultsGrid.rowCount(); }
    bool fast() const { return window_.fast; }
    bool slow() const { return window_.slow; }
    bool generating() const { return generating_; }
    int dispatches() const { return window_.dispatches; }
    // Rows [first, last) as Save writes them, and the cell of column row % 6 of every
    // seventh row as the view reads it.
    void rows(int first, int last, RowSink& out) const {
        numbrel::GridRowReader reader(window_.resultsGrid, first, last);
        for (int row = first; row < last; ++row) {
            out.add(row, reader.next());
            if (row % 7 == 0) {
                const QByteArray cell = window_.resultsGrid.cell(row % 6, row).toLatin1();
                out.add(row, std::string_view(cell.constData(), static_cast<std::size_t>(cell.size())));
            }
        }
    }
    QByteArray state() const {
        QStringList shown;
        for (const auto& box : window_.shown)
            shown << boxText(box.kind, box.buttons, box.text);
        return describe({rowCount(), window_.combinationText, window_.moneyText,
                         window_.runningCount, numberList_, window_.fast, window_.slow,
                         generating_, window_.busy, window_.lines, shown});
    }

private:
    class Window : public FakeRunWindow,
                   public numbrel::QuickPickWindow,
                   public numbrel::MemoAppender {
    public:
        numbrel::ResultsGrid& grid() override { return resultsGrid; }
        void clearMemo() override { lines.clear(); }
        // The box keeps no empty last line, so an empty line from a file is none.
        void appendMemoLine(const QString& line) override {
            if (!line.isEmpty()) lines << line;
        }
    };

    numbrel::RunState runState() { return {generating_, numberList_}; }
    numbrel::ResultsGrid& grid() { return window_.resultsGrid; }

    QString folder_;
    Window window_;
    bool generating_ = false;
    SelectionNumbers numberList_;
};

// ---- The reference: the rules, row by row, on a grid that keeps every cell ----

class ReferenceSide {
public:
    void type(const QStringList& lines) { memo_ = lines; }
    void answer(std::deque<MessageAnswer> answers) { answers_ = std::move(answers); }
    void onDispatch(std::function<void()> hook) { onDispatch_ = std::move(hook); }

    void start() {
        busy_ = true;
        struct Idle {
            bool& busy;
            ~Idle() { busy = false; }
        } idle{busy_};
        grid_.clearRows(0, grid_.rowCount()); // every cell of every row
        combination_.clear();
        money_.clear();
        Parser parser(*this);
        if (numbrel::ParseSelection(parser, numberList_) == numbrel::ParseOutcome::Stop) return;
        grid_.setRowCount(0);
        Run run{*this};
        try {
            enumerate(run);
        } catch (...) {
            generating_ = false;
            combination_ = QString::number(run.written);
            money_ = numbrel::CostText(run.written);
            throw;
        }
        combination_ = QString::number(run.count);
        money_ = numbrel::CostText(run.count);
    }
    void stop() { generating_ = false; }
    void click(SpeedBox box) { setChecked(box, !(box == SpeedBox::Fast ? fast_ : slow_)); }
    void clear() {
        memo_.clear();
        grid_.clearRows(0, grid_.rowCount());
        combination_.clear();
        money_.clear();
        busy_ = false; // the pointer goes back to its default shape
    }
    void quickPick(std::uint32_t seed) {
        SeededDraws draws(seed);
        memo_.clear();
        const int rows = grid_.rowCount();
        grid_.clearRows(0, rows);
        draws.reseed();
        for (int row = 0; row < numbrel::kQuickPickRows; ++row) {
            CombinationRow pick;
            for (std::int32_t& value : pick)
                value = draws.draw();
            numbrel::RepairDuplicates(pick, draws);
            grid_.setRowCount(numbrel::kQuickPickRows);
            for (int column = 0; column < ReferenceGrid::kColumns; ++column)
                grid_.setCell(column, row, QString::number(pick[static_cast<std::size_t>(column)]));
        }
    }
    // The file's rules (SelectionFileRules.h): the first line goes to the memo, each later
    // one fills all six cells of rows 1, 2, ...
    void open(const QByteArray& bytes) {
        const ExpectedFile file = ExpectFile(bytes);
        if (!file.firstLine.isEmpty()) memo_ << QString::fromLatin1(file.firstLine);
        for (std::size_t index = 0; index < file.rows.size(); ++index)
            for (int column = 0; column < ReferenceGrid::kColumns; ++column)
                grid_.setCell(column, static_cast<int>(index) + 1,
                              file.rows[index][static_cast<std::size_t>(column)]);
    }
    QByteArray save() const {
        QByteArray file;
        for (const std::int32_t number : numberList_)
            file += QByteArray::number(number) + ',';
        file += "\r\n";
        for (int row = 1; row < grid_.rowCount(); ++row)
            file += grid_.rowText(row) + "\r\n";
        return file;
    }
    void setCell(int column, int row, const QString& text) { grid_.setCell(column, row, text); }
    void setRowCount(int count) { grid_.setRowCount(count); }
    void clearRows(int first, int last) { grid_.clearRows(first, last); }
    // Each row in turn, as a run would write it.
    void setCombinationRows(int first, int count, const SelectionNumbers& numbers,
                            std::uint32_t rank) {
        if (static_cast<std::int64_t>(first) + count > ReferenceGrid::kCapacity)
            grid_.setCell(0, ReferenceGrid::kCapacity, QByteArray()); // the row limit's failure
        const int n = static_cast<int>(numbers.size());
        for (int k = 0; k < count; ++k) {
            const numbrel::ranks::Positions p =
                numbrel::ranks::unrank(n, rank + static_cast<std::uint32_t>(k));
            for (int column = 0; column < ReferenceGrid::kColumns; ++column)
                grid_.setCell(column, first + k,
                              QString::number(numbers[static_cast<std::size_t>(p[column])]));
        }
    }

    int rowCount() const { return grid_.rowCount(); }
    bool fast() const { return fast_; }
    bool slow() const { return slow_; }
    bool generating() const { return generating_; }
    int dispatches() const { return dispatches_; }
    void rows(int first, int last, RowSink& out) const {
        std::string text;
        for (int row = first; row < last; ++row) {
            text.clear();
            grid_.appendRowText(row, text);
            out.add(row, text);
            if (row % 7 == 0) {
                const std::string* cell = grid_.cellText(row % 6, row);
                out.add(row, cell ? std::string_view(*cell) : std::string_view());
            }
        }
    }
    QByteArray state() const {
        return describe({rowCount(), combination_, money_, running_, numberList_, fast_, slow_,
                         generating_, busy_, memo_, shown_});
    }

private:
    // What the parser reads and asks.
    class Parser : public numbrel::ParserWindow {
    public:
        explicit Parser(ReferenceSide& side) : side_(side) {}
        int memoLineCount() const override { return static_cast<int>(side_.memo_.size()); }
        QString memoLine(int index) const override { return side_.memo_.at(index); }
        MessageAnswer showMessage(numbrel::MessageKind kind, const QString& text,
                                  numbrel::MessageButtons buttons) override {
            side_.shown_ << boxText(kind, buttons, text);
            if (buttons == numbrel::MessageButtons::Ok) return MessageAnswer::Ok;
            if (side_.answers_.empty()) return MessageAnswer::No;
            const MessageAnswer answer = side_.answers_.front();
            side_.answers_.pop_front();
            return answer;
        }
        bool isChecked(SpeedBox box) const override {
            return box == SpeedBox::Fast ? side_.fast_ : side_.slow_;
        }
        void setChecked(SpeedBox box, bool checked) override { side_.setChecked(box, checked); }

    private:
        ReferenceSide& side_;
    };

    // The row handler's state: the row number, the count, and the rows written whole.
    struct Run {
        ReferenceSide& side;
        int rowNumber = 0;
        int count = 0;
        int written = 0;
        void add(const CombinationRow& row) {
            ++rowNumber;
            side.grid_.setRowCount(side.grid_.rowCount() + 1);
            ++count;
            if (side.slow_) {
                ++side.dispatches_;
                if (side.onDispatch_) side.onDispatch_();
            }
            side.running_ = count;
            for (int column = 0; column < ReferenceGrid::kColumns; ++column)
                side.grid_.setCell(column, rowNumber,
                                   std::to_string(row[static_cast<std::size_t>(column)]));
            ++written;
        }
    };

    // The enumeration as its rules give it: positions P1 to P5, the inner run from S, the
    // cascade from the deepest position. The list is looked at as it is at each read, and the
    // enumeration ends where it has become too short.
    void enumerate(Run& run) {
        generating_ = true;
        const int n = static_cast<int>(numberList_.size());
        if (n < 6) {
            generating_ = false;
            return;
        }
        const auto fits = [&](int index) { return index < static_cast<int>(numberList_.size()); };
        int P[6] = {0, 0, 1, 2, 3, 4};
        int S = 5;
        CombinationRow row{};
        for (int k = 1; k <= 5; ++k)
            row[static_cast<std::size_t>(k - 1)] = numberList_[static_cast<std::size_t>(P[k])];
        while (generating_) {
            for (int p = S; p <= n - 1; ++p) {
                if (!fits(p)) {
                    generating_ = false;
                    return;
                }
                row[5] = numberList_[static_cast<std::size_t>(p)];
                run.add(row);
            }
            for (int k = 5;; --k) {
                if (P[k] < n - 7 + k) {
                    ++P[k];
                    for (int j = k + 1; j <= 5; ++j)
                        P[j] = P[j - 1] + 1;
                    if (!fits(P[5])) {
                        generating_ = false;
                        return;
                    }
                    for (int j = k; j <= 5; ++j)
                        row[static_cast<std::size_t>(j - 1)] = numberList_[static_cast<std::size_t>(P[j])];
                    S = P[5] + 1;
                    break;
                }
                if (k == 1) { // every position is exhausted
                    generating_ = false;
                    break;
                }
            }
        }
    }

    void setChecked(SpeedBox box, bool checked) {
        bool& state = box == SpeedBox::Fast ? fast_ : slow_;
        if (state == checked) return;
        state = checked;
        // The box's handler sets the other box to the opposite state.
        if (box == SpeedBox::Fast)
            setChecked(SpeedBox::Slow, !fast_);
        else
            setChecked(SpeedBox::Fast, !slow_);
    }

    ReferenceGrid grid_;
    QStringList memo_;
    std::deque<MessageAnswer> answers_;
    QStringList shown_;
    std::function<void()> onDispatch_;
    bool fast_ = false;
    bool slow_ = true;
    bool generating_ = false;
    bool busy_ = false;
    SelectionNumbers numberList_;
    QString combination_;
    QString money_;
    int running_ = -1;
    int dispatches_ = 0;
};

// ---- The scenario ----

// Plays a script's commands on one side and gives the trace.
template <class Side> class Scenario {
public:
    // A grid of more rows (a row count set near the grid's capacity) is saved and looked at in
    // part only.
    static constexpr int kLargestSave = 100'000;

    // With `everyRow`, the trace holds every row and saved file whole; otherwise hashes.
    Scenario(Side& side, Script& script, bool everyRow)
        : side_(side), script_(script), everyRow_(everyRow) {
        side_.onDispatch([this] { dispatched(); });
    }

    QByteArrayList play() {
        const int commands = 1 + script_.pick(10);
        for (int k = 0; k < commands && !script_.exhausted(); ++k)
            command();
        trace_ << "end";
        snapshot(true);
        return trace_;
    }

private:
    void dispatched() {
        trace_ << QStringLiteral("dispatch %1 at depth %2: %3")
                      .arg(side_.dispatches())
                      .arg(depth_)
                      .arg(QString::fromLatin1(side_.state()))
                      .toLatin1();
        if (depth_ < 3 && script_.chance(depth_ == 1 ? 5 : 2)) command();
    }

    // One command, chosen by the script; nested ones favour Stop and the speed boxes.
    void command() {
        ++depth_;
        const int kind = script_.pick(depth_ > 1 ? 120 : 100);
        QByteArray name;
        try {
            if (kind < 28) {
                name = "start";
                typeSelection();
                trace_ << name;
                side_.start();
            } else if (kind < 34) {
                name = "fast";
                trace_ << name;
                side_.click(SpeedBox::Fast);
            } else if (kind < 38) {
                name = "slow";
                trace_ << name;
                side_.click(SpeedBox::Slow);
            } else if (kind < 43) {
                name = "clear";
                trace_ << name;
                side_.clear();
            } else if (kind < 48) {
                name = "quick pick";
                const auto seed = static_cast<std::uint32_t>(script_.pick(1 << 30));
                trace_ << name;
                side_.quickPick(seed);
            } else if (kind < 56) {
                name = "open";
                const QByteArray file = fileToOpen();
                trace_ << name + ' ' + file.toPercentEncoding();
                side_.open(file);
            } else if (kind < 62 && side_.rowCount() <= kLargestSave) {
                name = "save";
                trace_ << name;
                lastSaved_ = side_.save();
                RowSink file(trace_, everyRow_);
                file.add(0, std::string_view(lastSaved_.constData(),
                                             static_cast<std::size_t>(lastSaved_.size())));
                file.end("saved");
            } else if (kind < 72) {
                const int row = someRow();
                const int column = script_.pick(6);
                const QString text = someText();
                name = QStringLiteral("cell %1 %2 '%3'").arg(column).arg(row).arg(text).toLatin1();
                trace_ << name;
                side_.setCell(column, row, text);
            } else if (kind < 77) {
                const int count = someRowCount();
                name = "row count " + QByteArray::number(count);
                trace_ << name;
                side_.setRowCount(count);
            } else if (kind < 81) {
                const int first = someRow();
                const int last = first + script_.pick(40);
                name = "clear rows " + QByteArray::number(first) + ' ' + QByteArray::number(last);
                trace_ << name;
                side_.clearRows(first, last);
            } else if (kind < 90) {
                SelectionNumbers numbers(static_cast<std::size_t>(6 + script_.pick(7)));
                for (std::int32_t& number : numbers)
                    number = script_.pick(100);
                const auto total = numbrel::ranks::combinationCount(static_cast<int>(numbers.size()));
                const auto rank = static_cast<std::uint32_t>(script_.pick(static_cast<int>(total)));
                const int count = 1 + script_.pick(std::min<int>(60, static_cast<int>(total - rank)));
                const int first = script_.chance(10) ? numbrel::ResultsGrid::kCapacity - script_.pick(50)
                                                     : someRow();
                name = QStringLiteral("combinations %1 %2 %3 of %4")
                           .arg(first)
                           .arg(count)
                           .arg(rank)
                           .arg(numbers.size())
                           .toLatin1();
                probes_.push_back(first);
                trace_ << name;
                side_.setCombinationRows(first, count, numbers, rank);
            } else {
                name = "stop";
                trace_ << name;
                side_.stop();
            }
        } catch (...) {
            trace_ << failureText().toLatin1();
        }
        trace_ << "done " + name;
        snapshot(depth_ == 1);
        --depth_;
    }

    // A selection typed into the box, and the answers to the parser's questions: mostly a
    // list that runs, now and then one that the parser stops or fails on after resizing the
    // list (a letter, a three-digit number, an empty number), over two lines, or without its
    // last comma. The reference keeps every cell, so runs stay below a hundred thousand rows,
    // and mostly below a few thousand: up to 22 numbers, and at Extra Slow up to 12, or 21
    // when the offer of Extra Fast is taken; more than 49 numbers are refused.
    void typeSelection() {
        int n = 0;
        std::deque<MessageAnswer> answers{answer(), answer()};
        const int which = script_.pick(100);
        if (which < 80 || side_.slow()) {
            n = script_.pick(side_.slow() ? 13 : 15);
        } else if (which < 88) {
            n = 15 + script_.pick(6);
        } else if (which < 90) {
            n = 21 + script_.pick(2);
        } else {
            n = 50 + script_.pick(6);
        }
        if (side_.slow() && script_.chance(3)) {
            n = 21;
            answers = {MessageAnswer::Yes};
        }
        if (side_.slow() && script_.chance(5)) n = 50 + script_.pick(6);
        side_.answer(answers);
        QString text;
        for (int k = 0; k < n; ++k)
            text += QString::number(script_.chance(80) ? 1 + script_.pick(49) : script_.pick(100)) +
                    QLatin1Char(',');
        if (script_.chance(12) && !text.isEmpty()) {
            const int at = script_.pick(static_cast<int>(text.size()));
            // (Without its last comma a list of 50 would run 49 numbers.)
            switch (script_.pick(n >= 50 ? 3 : 4)) {
            case 0:
                text.insert(at, QLatin1Char('x'));
                break;
            case 1:
                text.insert(at, QStringLiteral("123"));
                break;
            case 2:
                text.insert(at, QLatin1Char(','));
                break;
            default:
                text.chop(1);
            }
        }
        QStringList lines{text};
        if (script_.chance(10) && text.size() > 2) {
            const int at = 1 + script_.pick(static_cast<int>(text.size()) - 1);
            lines = {text.left(at), text.mid(at)};
        }
        side_.type(lines);
    }

    MessageAnswer answer() {
        switch (script_.pick(4)) {
        case 0:
            return MessageAnswer::No;
        case 1:
            return MessageAnswer::None;
        default:
            return MessageAnswer::Yes;
        }
    }

    // A row to write: mostly near the top, now and then by a chunk's border, far out, or past
    // the grid's capacity.
    int someRow() {
        const int which = script_.pick(20);
        int row = 0;
        if (which < 15)
            row = script_.pick(side_.rowCount() + 10);
        else if (which < 18)
            row = (1 << 20) - 30 + script_.pick(60);
        else if (which < 19)
            row = numbrel::ResultsGrid::kCapacity - 2 + script_.pick(3);
        else
            row = 5'000'000 + script_.pick(100);
        probes_.push_back(row);
        return row;
    }

    int someRowCount() {
        switch (script_.pick(10)) {
        case 0:
            return -2 + script_.pick(4);
        case 1:
            return numbrel::ResultsGrid::kCapacity + script_.pick(2);
        default:
            return script_.pick(side_.rowCount() + 30);
        }
    }

    QString someText() {
        switch (script_.pick(6)) {
        case 0:
            return QString();
        case 1:
            return QStringLiteral("07");
        case 2:
            return QStringLiteral(" 5");
        case 3:
            return QStringLiteral("text");
        default:
            return QString::number(script_.pick(100));
        }
    }

    // The last file this side saved, or one made up: a selection line, then row lines that
    // are mostly consecutive combinations of it, some other cells, lines of more or fewer
    // fields, with now and then a bare line feed, a bare carriage return or a Ctrl-Z.
    QByteArray fileToOpen() {
        if (!lastSaved_.isEmpty() && script_.chance(40)) return lastSaved_;
        const int n = script_.pick(14);
        SelectionNumbers numbers;
        QByteArray file;
        for (int k = 0; k < n; ++k) {
            numbers.push_back(script_.pick(100));
            file += QByteArray::number(numbers.back()) + ',';
        }
        const int total = static_cast<int>(numbrel::ranks::combinationCount(n));
        auto rank = static_cast<std::uint32_t>(total > 0 ? script_.pick(total) : 0);
        const int rows = script_.pick(30);
        for (int row = 0; row < rows; ++row) {
            file += lineEnd();
            if (total > 0 && rank < static_cast<std::uint32_t>(total) && script_.chance(75)) {
                const numbrel::ranks::Positions p = numbrel::ranks::unrank(n, rank++);
                for (const int position : p)
                    file += QByteArray::number(numbers[static_cast<std::size_t>(position)]) + ',';
            } else {
                const int fields = script_.pick(9);
                for (int field = 0; field < fields; ++field)
                    file += someText().toLatin1() + ',';
            }
        }
        if (script_.chance(70)) file += "\r\n";
        return file;
    }

    QByteArray lineEnd() {
        switch (script_.pick(30)) {
        case 0:
            return "\n";
        case 1:
            return "\r";
        case 2:
            return "\x1a";
        default:
            return "\r\n";
        }
    }

    // The state, and the grid's rows: every shown row and a few beyond, and those near every
    // row a command wrote to directly. Nested commands run in runs of few rows; the rows of a
    // large grid are looked at after top-level commands only.
    void snapshot(bool everyRow) {
        trace_ << side_.state();
        const int shown = side_.rowCount();
        if (!everyRow && shown > 2000) return;
        RowSink rows(trace_, everyRow_);
        side_.rows(0, std::min(shown + 40, kLargestSave), rows);
        if (shown > kLargestSave)
            side_.rows(shown - 40, std::min(shown + 40, numbrel::ResultsGrid::kCapacity), rows);
        for (const int probe : probes_) {
            const int first = std::clamp(probe - 3, 0, numbrel::ResultsGrid::kCapacity);
            side_.rows(first, std::min(first + 70, numbrel::ResultsGrid::kCapacity), rows);
        }
        rows.end("rows");
    }

    Side& side_;
    Script& script_;
    bool everyRow_;
    QByteArrayList trace_;
    QByteArray lastSaved_;
    std::vector<int> probes_;
    int depth_ = 0;
};

// Where two traces first differ, with what comes before it; empty when they are the same.
inline QString firstDifference(const QByteArrayList& program, const QByteArrayList& reference) {
    const qsizetype common = std::min(program.size(), reference.size());
    qsizetype at = 0;
    while (at < common && program[at] == reference[at])
        ++at;
    if (at == common && program.size() == reference.size()) return QString();
    QString report = QStringLiteral("the traces differ at line %1 of %2:\n").arg(at).arg(program.size());
    for (qsizetype line = std::max<qsizetype>(0, at - 4); line < at; ++line)
        report += QStringLiteral("      %1\n").arg(QString::fromLatin1(program[line].left(300)));
    report += QStringLiteral("  program:   %1\n")
                  .arg(at < program.size() ? QString::fromLatin1(program[at].left(300)) : "(ended)");
    report += QStringLiteral("  reference: %1")
                  .arg(at < reference.size() ? QString::fromLatin1(reference[at].left(300)) : "(ended)");
    return report;
}

// Plays the script from `makeScript` on both sides; gives where their traces differ, or an
// empty text. The program's files go to `folder`. The traces hold hashes of the rows; where
// they differ, both sides play again with every row in the trace, to show the row.
template <class MakeScript>
QString compareSides(MakeScript&& makeScript, const QString& folder) {
    const auto play = [&](bool everyRow) {
        RealSide program(folder);
        Script programScript = makeScript();
        const QByteArrayList programTrace =
            Scenario<RealSide>(program, programScript, everyRow).play();
        ReferenceSide reference;
        Script referenceScript = makeScript();
        const QByteArrayList referenceTrace =
            Scenario<ReferenceSide>(reference, referenceScript, everyRow).play();
        return firstDifference(programTrace, referenceTrace);
    };
    const QString difference = play(false);
    if (difference.isEmpty()) return difference;
    const QString shown = play(true);
    return shown.isEmpty() ? difference : shown;
}

} // namespace differential
