#include "AnonymousFile.h"
#include "BenchInputs.h"
#include "CupsServer.h"
#include "FakeBusyPointer.h"
#include "FakeMemo.h"
#include "FakePrintDialog.h"
#include "NumbrelFonts.h"
#include "PeakMemory.h"
#include "PrintCommand.h"
#include "PrinterTextOutput.h"
#include "ResultsGrid.h"
#include "SubmitCupsJob.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPrinter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace numbrel;

namespace {

// Prints rows 1 to row count - 1 of an n-number run to a PDF file as the program does: in the
// grid's font, at the printer's high resolution, lines drawn `drawing`.
void PrintRows(benchmark::State& state, PrinterTextOutput::LineDrawing drawing) {
    const int n = static_cast<int>(state.range(0));
    const FakeMemo memo({SelectionText(n)});
    const std::unique_ptr<ResultsGrid> run = RunGrid(FirstNumbers(n));
    const ResultsGrid& grid = *run;

    const QFont font = SansFont(11, true);
    // A file of this process's own, so that two runs at the same time never share one.
    const QString file = QDir::temp().filePath(
        QStringLiteral("numbrel_bench_print_%1.pdf").arg(QCoreApplication::applicationPid()));

    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        PrinterTextOutput output(printer);
        output.setLineDrawing(drawing);
        PrintListing(output, memo, grid, font, QColor(0, 0, 128));
    }
    const int rows = grid.rowCount() - 1;
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows"] = rows;
    state.counters["pdf_MB"] = static_cast<double>(QFile(file).size()) / 1e6;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
    if (qEnvironmentVariableIsEmpty("KEEP_PDF")) // KEEP_PDF=1 keeps the file to look at
        QFile::remove(file);
}

// Row lines and headings drawn from the glyphs cached for the font, as the program prints.
void BM_PrintRows(benchmark::State& state) {
    PrintRows(state, PrinterTextOutput::LineDrawing::CachedGlyphs);
}
// Every line shaped as it is drawn: what printing cost before the glyphs were cached.
void BM_PrintRowsShaped(benchmark::State& state) {
    PrintRows(state, PrinterTextOutput::LineDrawing::Shaped);
}
// 593,775 rows at 30 numbers, 1,623,160 at 35, 13,983,816 at 49. The CTest smoke run leaves
// out the 35- and 49-number cases (bench/CMakeLists.txt): they take half a minute to minutes.
BENCHMARK(BM_PrintRows)->Arg(30)->Arg(35)->Arg(49)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintRowsShaped)->Arg(30)->Arg(35)->Arg(49)->Unit(benchmark::kMillisecond);

// The queue of the private print server main() starts, for the benchmarks that print to it.
const QString kQueue = QStringLiteral("numbrel-bench");

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double StatusMegabytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key) && line.at(qstrlen(key)) == ':')
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toDouble() * 1024 / 1e6;
    return -1;
}

// Starts the peak resident memory over from the present resident memory.
void ResetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The whole Print of an n-number run to a queue of the print server: the listing laid out for
// the printer into a temporary PDF document, which is then handed to the server.
void BM_PrintRowsToCups(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const FakeMemo memo({SelectionText(n)});
    const std::unique_ptr<ResultsGrid> run = RunGrid(FirstNumbers(n));
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(11);
    font.setBold(true);
    FakePrintDialog dialog;
    dialog.setUp = [](QPrinter& printer) { printer.setPrinterName(kQueue); };
    FakeBusyPointer pointer;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        PrintBtnClick(dialog, printer, pointer, memo, *run, font, QColor(0, 0, 128));
    }
    state.counters["rows"] = run->rowCount() - 1;
    state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_PrintRowsToCups)->Arg(30)->Unit(benchmark::kMillisecond);

// Handing the PDF document of an n-number listing to the print server, alone: what printing to
// a queue adds to laying the listing out. extra_peak_MB is the most resident memory the
// handing over took beyond what the process held before it.
void BM_SubmitCupsJob(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const FakeMemo memo({SelectionText(n)});
    const std::unique_ptr<ResultsGrid> run = RunGrid(FirstNumbers(n));
    AnonymousFile document;
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(document.path());
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(11);
        font.setBold(true);
        PrinterTextOutput output(printer);
        PrintListing(output, memo, *run, font, QColor(0, 0, 128));
    }
    const CupsJob job{kQueue, QString::fromLatin1(kPrintJobTitle), {{"media", "A4"}}};
    ResetPeakMemory();
    const double before = StatusMegabytes("VmRSS");
    for (auto _ : state)
        SubmitCupsJob(job, document.descriptor());
    state.counters["pdf_MB"] = static_cast<double>(document.size()) / 1e6;
    state.counters["extra_peak_MB"] = StatusMegabytes("VmHWM") - before;
    state.SetBytesProcessed(state.iterations() * document.size());
}
BENCHMARK(BM_SubmitCupsJob)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CupsServer cups(false);
    if (!cups.start() || !cups.addQueue(kQueue)) {
        std::fprintf(stderr, "no print server: %s\n", qPrintable(cups.error()));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
