// The real main window, offscreen, printing to a queue of a private print server: how soon the
// window is drawn again while the print runs, and how soon Cancel in the progress dialog ends
// the print, while the listing is laid out and while the server has stopped reading it.
#include "BenchInputs.h"
#include "CupsProxy.h"
#include "FakePrintDialog.h"
#include "MainU.h"
#include "PrintServerMain.h"
#include "QuietBoxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cups/cups.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using numbrel::TForm1;

// The queue of the private print server main() starts.
const QString kQueue = QStringLiteral("numbrel-bench");

// The time from asking the window to draw itself again to its paint event.
class RedrawProbe : public QObject {
public:
    explicit RedrawProbe(QWidget& window) : window_(window) { window.installEventFilter(this); }
    // An ask made while an earlier one is still unpainted is dropped, so a slow redraw is timed
    // from its first request and counts once.
    void ask() {
        if (asked_.isValid()) return;
        asked_.start();
        window_.update();
    }
    double maxMs = 0;
    double totalMs = 0;
    int count = 0;

    // The filter sees the paint event before the window does, so the time ends where painting
    // begins. Returning false lets the window go on to paint. Paints that come with no ask pending
    // are not counted.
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
    // Valid only while a redraw has been asked for and not yet painted.
    QElapsedTimer asked_;
};

// The click goes to the top-level window's handle, at the widget's centre in that window's
// coordinates, so it takes the path of a real mouse click.
void clickAsTheUser(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(window, widget->rect().center()));
}

// What the prints of one benchmark showed.
struct PrintFigures {
    double shownTotal = 0;
    double redrawMax = 0;
    double redrawTotal = 0;
    double cancelTotal = 0;
    int redraws = 0;
    int prints = 0;

    void report(benchmark::State& state) const {
        state.counters["dialog_shown_ms"] = shownTotal / prints;
        state.counters["redraw_mean_ms"] = redraws ? redrawTotal / redraws : -1;
        state.counters["redraw_max_ms"] = redrawMax;
        state.counters["redraws"] = redraws;
        state.counters["cancel_ms"] = cancelTotal / prints;
    }
};

// One Print of an n-number run at Extra Fast through a window of its own: once the progress
// dialog shows and `ready` says so, `redraws` redraws asked for a tenth of a second apart, then
// Cancel. Timed from the click on Print to its end.
void printRedrawAndCancel(benchmark::State& state, int n, FakePrintDialog& dialog, int redraws,
                          const std::function<bool()>& ready, PrintFigures& figures) {
    state.PauseTiming();
    QuietBoxes boxes;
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
        if (shownMs < 0) shownMs = sinceClick.nsecsElapsed() / 1e6;
        if (!ready()) return;
        if (asked == 0 || (asked < redraws && sinceProbe.elapsed() >= 100)) {
            sinceProbe.start();
            probe.ask();
            ++asked;
        } else if (asked == redraws && sinceProbe.elapsed() >= 100) {
            sinceCancel.start();
            clickAsTheUser(progress->findChild<QPushButton*>());
        }
    });
    watch.start(1);
    sinceClick.start();
    form->PrintBtn->click();
    if (!sinceCancel.isValid()) state.SkipWithError("the print ended before its Cancel");
    figures.cancelTotal += sinceCancel.nsecsElapsed() / 1e6;
    watch.stop();

    state.PauseTiming();
    figures.shownTotal += shownMs;
    figures.redrawMax = std::max(figures.redrawMax, probe.maxMs);
    figures.redrawTotal += probe.totalMs;
    figures.redraws += probe.count;
    ++figures.prints;
    form.reset();
    state.ResumeTiming();
}

// Ten redraws asked for a tenth of a second apart once the progress dialog shows, then Cancel.
void BM_PrintWindowRedrawAndCancel(benchmark::State& state) {
    FakePrintDialog dialog;
    dialog.setUp = [](QPrinter& printer) { printer.setPrinterName(kQueue); };
    PrintFigures figures;
    for (auto _ : state)
        printRedrawAndCancel(
            state, static_cast<int>(state.range(0)), dialog, 10, [] { return true; }, figures);
    figures.report(state);
}
BENCHMARK(BM_PrintWindowRedrawAndCancel)
    ->Arg(35)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The server stops reading the document of an n-number listing partway; once the hand-over has
// stalled, five redraws asked for a tenth of a second apart, then Cancel.
void BM_PrintWindowStalledHandOver(benchmark::State& state) {
    CupsProxy proxy(gPrivatePrintServer->socketPath());
    if (!proxy.start()) return state.SkipWithError("the proxy does not start");
    cupsSetServer(QFile::encodeName(proxy.socketPath()).constData());
    FakePrintDialog dialog;
    dialog.setUp = [&proxy](QPrinter& printer) {
        printer.setPrinterName(kQueue);
        proxy.setFault(CupsProxy::Fault::StopReadingDocument);
    };
    PrintFigures figures;
    for (auto _ : state) {
        proxy.setFault(CupsProxy::Fault::None);
        printRedrawAndCancel(
            state, static_cast<int>(state.range(0)), dialog, 5,
            [&proxy] { return proxy.wentWrongAt().has_value(); }, figures);
    }
    cupsSetServer(QFile::encodeName(gPrivatePrintServer->socketPath()).constData());
    figures.report(state);
}
BENCHMARK(BM_PrintWindowStalledHandOver)
    ->Arg(22)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return RunWithPrivatePrintServer<QApplication>(argc, argv, kQueue);
}
