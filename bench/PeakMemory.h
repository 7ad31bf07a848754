#pragma once

#include <cstdio>
#include <sys/resource.h>

// The process's peak resident memory so far, in megabytes (1,000,000 bytes).
inline double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
}

// Starts the peak resident memory the kernel keeps (VmHWM) over from what is resident now, so
// that one step's peak can be read after it; false where the system does not allow it.
inline bool RestartPeakResident() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear) return false;
    const bool written = std::fputs("5", clear) >= 0;
    return std::fclose(clear) == 0 && written;
}

// The peak resident memory since the last RestartPeakResident(), in megabytes; -1 when it
// cannot be read.
inline double PeakResidentSinceRestartMegabytes() {
    long long kilobytes = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %lld kB", &kilobytes) == 1) break;
        std::fclose(status);
    }
    return kilobytes < 0 ? -1 : static_cast<double>(kilobytes) * 1024.0 / 1e6;
}
