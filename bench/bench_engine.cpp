#include "BenchInputs.h"
#include "CombinationEnumerator.h"
#include "GenerationRun.h"
#include "GridRowReader.h"
#include "PeakMemory.h"
#include "ResultsGrid.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace numbrel;

namespace {

// The run's window with nothing behind it: no events to dispatch, nothing to paint.
class HeadlessWindow : public RunWindow {
public:
    QString text;
    ResultsGrid resultsGrid;
    QString combination, money;
    int memoLineCount() const override { return 1; }
    QString memoLine(int) const override { return text; }
    MessageAnswer showMessage(MessageKind, const QString&, MessageButtons) override {
        return MessageAnswer::Yes;
    }
    bool isChecked(SpeedBox box) const override { return box == SpeedBox::Fast; }
    void setChecked(SpeedBox, bool) override {}
    void setBusyPointer(bool) override {}
    void repaintNow() override {}
    void processPendingEvents() override {}
    ResultsGrid& grid() override { return resultsGrid; }
    void setCombinationText(const QString& t) override { combination = t; }
    void setMoneyText(const QString& t) override { money = t; }
    void showRunningCount(int) override {}
};

void BM_Enumerate(benchmark::State& state) {
    const SelectionNumbers list = FirstNumbers(static_cast<int>(state.range(0)));
    long long rows = 0;
    for (auto _ : state) {
        bool generating = false;
        long long count = 0;
        EnumerateCombinations(list, generating, [&count](const CombinationRow& row) {
            benchmark::DoNotOptimize(row);
            ++count;
        });
        benchmark::DoNotOptimize(count);
        rows += count;
    }
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_Enumerate)->Arg(30)->Arg(49)->Unit(benchmark::kMillisecond);

void BM_RunIntoGrid(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    bool generating = false;
    SelectionNumbers numberList;
    long long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<HeadlessWindow>();
        window->text = SelectionText(n);
        state.ResumeTiming();
        RunGeneration(*window, RunState{generating, numberList});
        rows += window->resultsGrid.rowCount() - 1;
        state.PauseTiming();
        window.reset(); // the grid's memory goes back before the next round
        state.ResumeTiming();
    }
    state.SetItemsProcessed(rows);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
// A fixed count: an Extra Fast run takes a fraction of a millisecond, and the clock would
// otherwise ask for thousands of rounds.
BENCHMARK(BM_RunIntoGrid)->Arg(30)->Arg(49)->Unit(benchmark::kMillisecond)->Iterations(50);

// The rows of an n-number run stored one by one, as an Extra Slow run stores them (the grid's
// part of it: no window), into a fresh grid; peak_rss_MB is the peak resident memory of the
// storing alone.
void BM_StoreRunRows(benchmark::State& state) {
    const SelectionNumbers list = FirstNumbers(static_cast<int>(state.range(0)));
    long long rows = 0;
    double peak = -1;
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<ResultsGrid>(1);
        if (!RestartPeakResident()) state.SkipWithError("the peak memory cannot be restarted");
        const double start = PeakResidentSinceRestartMegabytes();
        state.ResumeTiming();
        int row = 0;
        bool generating = false;
        EnumerateCombinations(list, generating, [&](const CombinationRow& values) {
            grid->setRowCount(row + 2);
            grid->setRowNumbers(++row, values);
        });
        state.PauseTiming();
        peak = PeakResidentSinceRestartMegabytes() - start;
        if (grid->cell(5, row) != QString::number(list.back()))
            state.SkipWithError("the last row is not the run's");
        rows += row;
        grid.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(rows);
    state.counters["peak_rss_MB"] = peak;
}
BENCHMARK(BM_StoreRunRows)->Arg(49)->Unit(benchmark::kMillisecond)->Iterations(10);

// Clear after an n-number Extra Slow run: every row of the grid emptied, its memory given back.
void BM_ClearStoredRun(benchmark::State& state) {
    const SelectionNumbers list = FirstNumbers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const std::unique_ptr<ResultsGrid> grid = StoredRunGrid(list);
        state.ResumeTiming();
        grid->clearRows(0, grid->rowCount());
        state.PauseTiming();
        if (!grid->cell(0, grid->rowCount() - 1).isEmpty()) state.SkipWithError("a row stayed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClearStoredRun)->Arg(49)->Unit(benchmark::kMillisecond)->Iterations(10);

// Every row of an n-number run read in order through a row reader into a buffer of a
// megabyte, each row followed by CR LF, as Save writes its file: the text of the rows without
// the writing. The rows as an Extra Fast run keeps them (a range, second argument 0) or as an
// Extra Slow run does (stored, 1).
void BM_ReadRunRows(benchmark::State& state) {
    const SelectionNumbers list = FirstNumbers(static_cast<int>(state.range(0)));
    const std::unique_ptr<ResultsGrid> run = state.range(1) ? StoredRunGrid(list) : RunGrid(list);
    const ResultsGrid& grid = *run;
    const int rows = grid.rowCount() - 1;
    std::vector<char> buffer(std::size_t{1} << 20);
    long long bytes = 0;
    for (auto _ : state) {
        GridRowReader reader(grid, 1, grid.rowCount());
        char* out = buffer.data();
        char* const end = out + buffer.size();
        const auto writeOut = [&] { // where Save would write the buffer to the file
            benchmark::DoNotOptimize(buffer.data());
            bytes += out - buffer.data();
            out = buffer.data();
        };
        while (!reader.atEnd()) {
            if (static_cast<std::size_t>(end - out) < GridRowReader::kNumberRowRoom + 2) writeOut();
            char* const rowEnd = reader.nextInto(out, static_cast<std::size_t>(end - out) - 2);
            if (!rowEnd) { // only a row of long texts: none in a run
                writeOut();
                bytes += static_cast<long long>(reader.next().size()) + 2;
                continue;
            }
            out = rowEnd;
            *out++ = '\r';
            *out++ = '\n';
        }
        writeOut();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadRunRows)->Args({49, 0})->Args({49, 1})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
