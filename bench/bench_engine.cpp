#include "BenchInputs.h"
#include "CombinationEnumerator.h"
#include "GenerationRun.h"
#include "PeakMemory.h"
#include "ResultsGrid.h"

#include <benchmark/benchmark.h>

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
        StartBtnClick(*window, RunState{generating, numberList});
        rows += window->resultsGrid.rowCount() - 1;
        state.PauseTiming();
        window.reset(); // the grid's memory goes back before the next round
        state.ResumeTiming();
    }
    state.SetItemsProcessed(rows);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_RunIntoGrid)->Arg(30)->Arg(49)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
