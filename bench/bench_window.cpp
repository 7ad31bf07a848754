// The real main window, offscreen: a Start from the click to the totals shown.
#include "BenchInputs.h"
#include "GridModel.h"
#include "MainU.h"
#include "PeakMemory.h"
#include "SelectionParser.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Answers Yes to go on with a large selection, and `answer` to "Extra Fast" when it is offered
// at "Extra Slow" (Yes to take it, No to keep the slow speed).
class YesBoxes : public numbrel::MessageBoxes {
public:
    numbrel::MessageAnswer answer = numbrel::MessageAnswer::Yes;
    numbrel::MessageAnswer message(QWidget*, numbrel::MessageKind, const QString& text,
                                   numbrel::MessageButtons buttons) override {
        if (buttons == numbrel::MessageButtons::Ok) return numbrel::MessageAnswer::Ok;
        return text == QLatin1String(numbrel::messages::kMoreThan30) ? numbrel::MessageAnswer::Yes
                                                                     : answer;
    }
    void failure(QWidget*, const QString&, const QString& text) override {
        qFatal("failure report during a benchmark: %s", qPrintable(text));
    }
};

std::unique_ptr<numbrel::TForm1> shownWindow(YesBoxes& boxes, int n, bool fast) {
    auto form = std::make_unique<numbrel::TForm1>();
    form->setMessageBoxes(&boxes);
    form->show();
    form->QueryMemo->setPlainText(SelectionText(n));
    form->FastCb->setChecked(fast);
    QCoreApplication::processEvents();
    return form;
}

void BM_StartExtraFast(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    YesBoxes boxes;
    long long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = shownWindow(boxes, n, true);
        state.ResumeTiming();
        form->StartBtn->click();
        // The totals are shown and the view knows every row once the click has returned.
        if (form->gridModel()->rowCount() != form->grid().rowCount() || !form->FastCb->isChecked())
            state.SkipWithError("the view does not know every row");
        rows += form->gridModel()->rowCount() - 1;
        state.PauseTiming();
        QCoreApplication::processEvents(); // let the view paint what it now shows
        form.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(rows);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
// A fixed count: the run takes milliseconds, and the clock would otherwise ask for thousands
// of windows.
BENCHMARK(BM_StartExtraFast)->Arg(49)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_StartExtraSlow(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    YesBoxes boxes;
    long long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = shownWindow(boxes, n, false);
        boxes.answer = numbrel::MessageAnswer::No;
        state.ResumeTiming();
        form->StartBtn->click();
        rows += form->gridModel()->rowCount() - 1;
        state.PauseTiming();
        if (!form->SlowCb->isChecked()) state.SkipWithError("the run did not stay at Extra Slow");
        if (form->grid().rowCount() - 1 != static_cast<int>(numbrel::ranks::combinationCount(n)))
            state.SkipWithError("the run did not list every combination");
        form.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(rows);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
// "Extra Fast" is declined when offered: the run stays slow and stores every row (at 49
// numbers, in the grid's fourteen chunks).
BENCHMARK(BM_StartExtraSlow)->Arg(30)->Arg(49)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a Stop click posted 50 ms into an Extra Slow run to the run's end. The run lists the
// 593,775 rows of 30 numbers, which takes far longer than that, so the click always comes
// while it runs; an iteration whose run ended before the click fails the benchmark.
void BM_StopDelay(benchmark::State& state) {
    constexpr int kAllRows = 593'775;
    YesBoxes boxes;
    boxes.answer = numbrel::MessageAnswer::No;
    double totalMs = 0;
    for (auto _ : state) {
        auto form = shownWindow(boxes, 30, false);
        QElapsedTimer sincePosted;
        QTimer::singleShot(50, form.get(), [&] {
            sincePosted.start();
            QMetaObject::invokeMethod(form->StopBtn, &QAbstractButton::click, Qt::QueuedConnection);
        });
        form->StartBtn->click();
        if (!sincePosted.isValid() || form->grid().rowCount() - 1 >= kAllRows) {
            state.SkipWithError("the run ended before Stop was clicked");
            break;
        }
        const double ms = static_cast<double>(sincePosted.nsecsElapsed()) / 1e6;
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["stop_delay_ms"] =
        benchmark::Counter(totalMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StopDelay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A selection of `bytes` characters ("1,2,...,49,1,2,..."), one long line as copied from
// elsewhere, pasted over the whole box of the shown window; timed until the box has laid it
// out and knows its lines.
void BM_PasteSelection(benchmark::State& state) {
    const auto bytes = static_cast<qsizetype>(state.range(0));
    QString selection;
    selection.reserve(bytes + 3);
    const QString round = SelectionText(49);
    while (selection.size() < bytes)
        selection += round;
    selection.truncate(bytes);
    QGuiApplication::clipboard()->setText(selection);

    YesBoxes boxes;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = shownWindow(boxes, 6, false);
        form->QueryMemo->setFocus();
        form->QueryMemo->selectAll();
        state.ResumeTiming();
        form->QueryMemo->paste();
        QCoreApplication::processEvents();
        QTextDocument* document = form->QueryMemo->document();
        auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            layout->ensureBlockLayout(block);
        const int lines = form->memoLineCount();
        state.PauseTiming();
        if (form->QueryMemo->toPlainText().size() != bytes || lines < 2)
            state.SkipWithError("the paste did not arrive whole");
        form.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PasteSelection)
    ->Arg(100'000)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
