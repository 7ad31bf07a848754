#include "BenchInputs.h"
#include "FakeMemo.h"
#include "GridTexts.h"
#include "PeakMemory.h"
#include "ResultsGrid.h"
#include "SelectionFile.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace numbrel;

namespace {

QString benchFile() {
    return QStringLiteral("/tmp/numbrel-bench-storage-%1.txt").arg(::getpid());
}

double fileMegabytes(const QString& path) {
    struct stat info {};
    ::stat(path.toLocal8Bit().constData(), &info);
    return static_cast<double>(info.st_size) / 1e6;
}

// Times Open of `path` into a fresh grid of `rows` rows, each iteration; making and freeing the
// grid are not timed. A grid `cameBack` refuses, or an empty memo, is reported as an error.
void timeOpen(benchmark::State& state, const QString& path, int rows,
              const std::function<bool(const ResultsGrid&)>& cameBack) {
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<ResultsGrid>(rows);
        FakeMemo memo;
        state.ResumeTiming();
        ReadSelectionFile(path, memo, *grid);
        state.PauseTiming();
        if (!cameBack(*grid) || memo.lines.isEmpty())
            state.SkipWithError("the file did not come back as written");
        grid.reset();
        state.ResumeTiming();
    }
}

void BM_SaveRows(benchmark::State& state) {
    const SelectionNumbers numberList = FirstNumbers(static_cast<int>(state.range(0)));
    const std::unique_ptr<ResultsGrid> grid = RunGrid(numberList);
    const QString path = benchFile();
    for (auto _ : state)
        WriteSelectionFile(path, numberList, *grid);
    const double megabytes = fileMegabytes(path);
    ::unlink(path.toLocal8Bit().constData());
    state.SetItemsProcessed(state.iterations() * (grid->rowCount() - 1));
    state.counters["file_MB"] = megabytes;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_SaveRows)->Arg(49)->Unit(benchmark::kMillisecond)->UseRealTime();

// Save to /dev/null: making the file's text and handing it to the system, without the file
// system's part (the page cache, the copy kept beside, fsync).
void BM_SaveRowsToNull(benchmark::State& state) {
    const SelectionNumbers numberList = FirstNumbers(static_cast<int>(state.range(0)));
    const std::unique_ptr<ResultsGrid> grid = RunGrid(numberList);
    for (auto _ : state)
        WriteSelectionFile(QStringLiteral("/dev/null"), numberList, *grid);
    state.SetItemsProcessed(state.iterations() * (grid->rowCount() - 1));
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_SaveRowsToNull)->Arg(49)->Unit(benchmark::kMillisecond)->UseRealTime();

// Save over a file that has a second name (a hard link): it is written in place, after a copy
// of its earlier content has been kept beside it, and the copy is removed again.
void BM_SaveRowsInPlace(benchmark::State& state) {
    const SelectionNumbers numberList = FirstNumbers(static_cast<int>(state.range(0)));
    const std::unique_ptr<ResultsGrid> grid = RunGrid(numberList);
    const QString path = benchFile();
    const QByteArray otherName = (path + QStringLiteral(".link")).toLocal8Bit();
    WriteSelectionFile(path, numberList, *grid);
    if (::link(path.toLocal8Bit().constData(), otherName.constData()) != 0)
        state.SkipWithError("no second name for the file");
    for (auto _ : state)
        WriteSelectionFile(path, numberList, *grid);
    struct stat info {};
    if (::stat(otherName.constData(), &info) != 0 || info.st_nlink != 2 ||
        fileMegabytes(path) != static_cast<double>(info.st_size) / 1e6)
        state.SkipWithError("the file was not written in place");
    state.counters["file_MB"] = fileMegabytes(path);
    ::unlink(otherName.constData());
    ::unlink(path.toLocal8Bit().constData());
    state.SetItemsProcessed(state.iterations() * (grid->rowCount() - 1));
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_SaveRowsInPlace)->Arg(49)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenRows(benchmark::State& state) {
    const SelectionNumbers numberList = FirstNumbers(static_cast<int>(state.range(0)));
    const QString path = benchFile();
    int rowCount = 0;
    CombinationRow lastRow{};
    {
        // The file comes from a run's grid, which is gone again before Open is timed.
        const std::unique_ptr<ResultsGrid> saved = RunGrid(numberList);
        rowCount = saved->rowCount();
        WriteSelectionFile(path, numberList, *saved);
    }
    for (int k = 0; k < 6; ++k)
        lastRow[static_cast<std::size_t>(k)] = numberList[numberList.size() - 6 + k];

    timeOpen(state, path, rowCount, [&](const ResultsGrid& grid) {
        return grid.cell(5, rowCount - 1) == QString::number(lastRow[5]);
    });
    state.counters["file_MB"] = fileMegabytes(path);
    ::unlink(path.toLocal8Bit().constData());
    state.SetItemsProcessed(state.iterations() * (rowCount - 1));
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_OpenRows)->Arg(49)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process's resident memory now, in megabytes (1,000,000 bytes).
double residentMegabytes() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// A file of `rows` row lines of six short texts ("a,b,c,d,e,f," with the letters turning), the
// kind of grid no run writes and that Open keeps as text; opened into a grid of that row count.
void BM_OpenTextRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const QString path = benchFile();
    {
        std::FILE* out = std::fopen(path.toLocal8Bit().constData(), "wb");
        std::fputs("1,2,3,4,5,6,7,\r\n", out);
        char line[] = "a,b,c,d,e,f,\r\n";
        for (int row = 0; row < rows; ++row) {
            for (int k = 0; k < ResultsGrid::kColumns; ++k)
                line[2 * k] = static_cast<char>('a' + (row + k) % 26);
            std::fputs(line, out);
        }
        std::fclose(out);
    }
    const double startMegabytes = residentMegabytes();
    timeOpen(state, path, rows, [&](const ResultsGrid& grid) {
        return rowText(grid, rows - 1) == rowText(grid, (rows - 1) % 26) &&
               grid.cell(0, 1) == QStringLiteral("a");
    });
    state.counters["file_MB"] = fileMegabytes(path);
    ::unlink(path.toLocal8Bit().constData());
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
    state.counters["peak_rss_above_start_MB"] = PeakResidentMegabytes() - startMegabytes;
}
BENCHMARK(BM_OpenTextRows)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file of text cells opened three times into one grid, as a user opening it again:
// each Open's peak resident memory, the peak started over before each. The rows are six
// ten-letter texts; the file is made through Save from a grid that is gone before the Opens.
void BM_OpenTextRowsAgain(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const QString path = benchFile();
    {
        ResultsGrid grid(rows + 1);
        std::string texts[ResultsGrid::kColumns];
        ResultsGrid::RowTexts views;
        for (int row = 1; row <= rows; ++row) {
            for (int k = 0; k < ResultsGrid::kColumns; ++k) {
                texts[k].assign(10, static_cast<char>('a' + (row + k) % 26));
                views[static_cast<std::size_t>(k)] = texts[k];
            }
            grid.setRowTexts(row, views);
        }
        WriteSelectionFile(path, FirstNumbers(7), grid);
    }
    double peaks[3] = {};
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<ResultsGrid>(rows + 1);
        FakeMemo memo;
        state.ResumeTiming();
        for (double& peak : peaks) {
            if (!RestartPeakResident()) state.SkipWithError("the peak memory cannot be restarted");
            ReadSelectionFile(path, memo, *grid);
            peak = PeakResidentSinceRestartMegabytes();
        }
        state.PauseTiming();
        if (grid->cell(0, rows) != QString(10, QLatin1Char('a' + rows % 26)) ||
            memo.lines.size() != 3)
            state.SkipWithError("the file did not come back as written");
        grid.reset();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = fileMegabytes(path);
    ::unlink(path.toLocal8Bit().constData());
    state.SetItemsProcessed(state.iterations() * 3 * rows);
    state.counters["first_peak_MB"] = peaks[0];
    state.counters["second_peak_MB"] = peaks[1];
    state.counters["third_peak_MB"] = peaks[2];
    state.counters["third_to_first"] = peaks[2] / peaks[0];
}
BENCHMARK(BM_OpenTextRowsAgain)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
