#pragma once

// The main() of a benchmark program that prints: offscreen unless told otherwise, with a
// private print server of its own (and `queue` on it, unless empty), so that no system print
// server is ever asked.

#include "CupsServer.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>

// The print server main() started, for a benchmark that puts something in front of it.
inline const CupsServer* gPrivatePrintServer = nullptr;

template <class Application>
int RunWithPrivatePrintServer(int argc, char** argv, const QString& queue) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CupsServer cups(false);
    if (!cups.start() || (!queue.isEmpty() && !cups.addQueue(queue))) {
        std::fprintf(stderr, "no print server: %s\n", qPrintable(cups.error()));
        return 1;
    }
    gPrivatePrintServer = &cups;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
