// Print to a PDF file through the Print command, and through the real main window, offscreen:
// how soon the window is drawn again while the print runs, and how soon Cancel in the progress
// dialog ends the print.
#include "BenchInputs.h"
#include "CupsServer.h"
#include "FakeBusyPointer.h"
#include "FakeMemo.h"
#include "FakePrintDialog.h"
#include "MainU.h"
#include "PeakMemory.h"
#include "PrintCommand.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

class QuietBoxes : public MessageBoxes {
public:
    numbrel::MessageAnswer message(QWidget*, numbrel::MessageKind, const QString&,
                                   numbrel::MessageButtons buttons) override {
        return buttons == numbrel::MessageButtons::Ok ? numbrel::MessageAnswer::Ok
                                                      : numbrel::MessageAnswer::Yes;
    }
    void failure(QWidget*, const QString&, const QString& text) override {
        qFatal("failure report during a benchmark: %s", qPrintable(text));
    }
};

// The time from asking the window to draw itself again to its paint event.
class RedrawProbe : public QObject {
public:
    explicit RedrawProbe(QWidget& window) : window_(window) { window.installEventFilter(this); }
    void ask() {
        if (asked_.isValid()) return;
        asked_.start();
        window_.update();
    }
    double maxMs = 0;
    double totalMs = 0;
    int count = 0;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && asked_.isValid()) {
            const double ms = asked_.nsecsElapsed() / 1e6;
            maxMs = std::max(maxMs, ms);
            totalMs += ms;
            ++count;
            asked_.invalidate();
        }
        return false;
    }

private:
    QWidget& window_;
    QElapsedTimer asked_;
};

void clickAsTheUser(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(window, widget->rect().center()));
}

// Ten redraws asked for a tenth of a second apart once the progress dialog shows, then Cancel.
void BM_PrintWindowRedrawAndCancel(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    QuietBoxes boxes;
    QTemporaryDir folder;
    FakePrintDialog dialog;
    dialog.pdf = folder.filePath(QStringLiteral("listing.pdf"));
    double redrawMax = 0, redrawTotal = 0, cancelTotal = 0, shownTotal = 0;
    int redraws = 0, prints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<TForm1>();
        form->setMessageBoxes(&boxes);
        form->setPrintDialog(&dialog);
        form->show();
        form->QueryMemo->setPlainText(SelectionText(n));
        form->FastCb->setChecked(true);
        form->StartBtn->click();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        RedrawProbe probe(*form);
        QElapsedTimer sinceClick;
        QElapsedTimer sinceCancel;
        QElapsedTimer sinceProbe;
        double shownMs = -1;
        int asked = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (!progress || !progress->isVisible() || sinceCancel.isValid()) return;
            if (shownMs < 0) {
                shownMs = sinceClick.nsecsElapsed() / 1e6;
                sinceProbe.start();
                probe.ask();
                asked = 1;
            } else if (asked < 10 && sinceProbe.elapsed() >= 100) {
                sinceProbe.start();
                probe.ask();
                ++asked;
            } else if (asked == 10 && sinceProbe.elapsed() >= 100) {
                sinceCancel.start();
                clickAsTheUser(progress->findChild<QPushButton*>());
            }
        });
        watch.start(1);
        sinceClick.start();
        form->PrintBtn->click();
        if (!sinceCancel.isValid()) state.SkipWithError("the progress dialog never showed");
        cancelTotal += sinceCancel.nsecsElapsed() / 1e6;
        watch.stop();

        state.PauseTiming();
        shownTotal += shownMs;
        redrawMax = std::max(redrawMax, probe.maxMs);
        redrawTotal += probe.totalMs;
        redraws += probe.count;
        ++prints;
        form.reset();
        state.ResumeTiming();
    }
    state.counters["dialog_shown_ms"] = shownTotal / prints;
    state.counters["redraw_mean_ms"] = redraws ? redrawTotal / redraws : -1;
    state.counters["redraw_max_ms"] = redrawMax;
    state.counters["redraws"] = redraws;
    state.counters["cancel_ms"] = cancelTotal / prints;
}
BENCHMARK(BM_PrintWindowRedrawAndCancel)
    ->Arg(35)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The command's whole Print to File of an n-number run: the listing laid out into the
// temporary document, then saved under the chosen name as Save saves. Beside BM_PrintRows (the
// engine writing the file itself), what the hand-over costs.
void BM_PrintToFile(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const FakeMemo memo({SelectionText(n)});
    const std::unique_ptr<numbrel::ResultsGrid> run = RunGrid(FirstNumbers(n));
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(11);
    font.setBold(true);
    QTemporaryDir folder;
    FakePrintDialog dialog;
    dialog.pdf = folder.filePath(QStringLiteral("listing.pdf"));
    FakeBusyPointer pointer;
    for (auto _ : state) {
        std::unique_ptr<QPrinter> printer;
        numbrel::PrintListingOnChosenPrinter({.dialog = dialog,
                                              .printer = printer,
                                              .window = pointer,
                                              .memo = memo,
                                              .grid = *run,
                                              .font = font,
                                              .textColour = QColor(0, 0, 128)});
    }
    state.counters["rows"] = run->rowCount() - 1;
    state.counters["pdf_MB"] = static_cast<double>(QFile(dialog.pdf).size()) / 1e6;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_PrintToFile)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Print asks the print server first: a private one, so that no system server is asked.
    CupsServer cups(false);
    if (!cups.start()) {
        std::fprintf(stderr, "no print server: %s\n", qPrintable(cups.error()));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
