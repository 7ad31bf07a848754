// Start at Extra Fast through the real window (offscreen), Save and Open of a 49-number run, timed
// with the plain clock: the same figures as BM_StartExtraFast/49, BM_SaveRows/49 and
// BM_OpenRows/49, from a program that needs no benchmark library, so that the Windows build
// (for which Google Benchmark is not packaged) can be timed under Wine beside Linux. Prints
// each one's median over its runs, in milliseconds; fails when a step does not do its work.
#include "BenchInputs.h"
#include "FakeMemo.h"
#include "GridModel.h"
#include "MainU.h"
#include "QuietBoxes.h"
#include "SelectionFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Runs `prepare` (untimed) and `step` (timed) `runs` times; `step` says whether it did its work.
bool timeMedian(const char* name, int runs, const std::function<void()>& prepare,
                const std::function<bool()>& step) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        const bool done = step();
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (!done) {
            std::fprintf(stderr, "%s: the step did not do its work\n", name);
            return false;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-24s %10.1f ms (median of %d)\n", name, times[times.size() / 2], runs);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    constexpr int n = 49;
    const numbrel::SelectionNumbers numberList = FirstNumbers(n);
    bool ok = true;

    QuietBoxes boxes;
    std::unique_ptr<numbrel::TForm1> form;
    ok &= timeMedian(
        "StartExtraFast/49", 20,
        [&] {
            form = std::make_unique<numbrel::TForm1>();
            form->setMessageBoxes(&boxes);
            form->show();
            form->QueryMemo->setPlainText(SelectionText(n));
            form->FastCb->setChecked(true);
            QCoreApplication::processEvents();
        },
        [&] {
            form->StartBtn->click();
            return form->gridModel()->rowCount() == form->grid().rowCount() &&
                   form->grid().rowCount() == 13983817;
        });
    form.reset();

    const QString path = QDir::temp().filePath(
        QStringLiteral("numbrel-timings-%1.txt").arg(QCoreApplication::applicationPid()));
    const std::unique_ptr<numbrel::ResultsGrid> grid = RunGrid(numberList);
    ok &= timeMedian(
        "SaveRows/49", 5, [] {},
        [&] {
            numbrel::WriteSelectionFile(path, numberList, *grid);
            return QFile(path).size() > 0;
        });

    std::unique_ptr<numbrel::ResultsGrid> opened;
    ok &= timeMedian(
        "OpenRows/49", 5,
        [&] { opened = std::make_unique<numbrel::ResultsGrid>(grid->rowCount()); },
        [&] {
            FakeMemo memo;
            numbrel::ReadSelectionFile(path, memo, *opened);
            return !memo.lines.isEmpty() &&
                   opened->cell(5, grid->rowCount() - 1) == QString::number(n);
        });
    QFile::remove(path);
    return ok ? 0 : 1;
}
