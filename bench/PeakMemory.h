#pragma once

#include <sys/resource.h>

// The process's peak resident memory so far, in megabytes (1,000,000 bytes).
inline double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
}
