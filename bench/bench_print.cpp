#include "BenchInputs.h"
#include "PeakMemory.h"
#include "PrintCommand.h"
#include "PrinterTextOutput.h"
#include "ResultsGrid.h"
#include "WindowSeams.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPrinter>

#include <benchmark/benchmark.h>

using namespace numbrel;

namespace {

class SelectionMemo : public MemoLines {
public:
    QString text;
    int memoLineCount() const override { return 1; }
    QString memoLine(int) const override { return text; }
};

// Prints rows 1 to row count - 1 of an n-number run to a PDF file in the grid's font.
void BM_PrintRows(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SelectionMemo memo;
    memo.text = SelectionText(n);
    const std::unique_ptr<ResultsGrid> run = RunGrid(FirstNumbers(n));
    const ResultsGrid& grid = *run;

    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(11);
    font.setBold(true);
    const QString file = QStringLiteral("/tmp/numbrel_bench_print.pdf");

    for (auto _ : state) {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        PrinterTextOutput output(printer);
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
BENCHMARK(BM_PrintRows)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
