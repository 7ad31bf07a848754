/*
 * Asks Windows for this process's memory counters and gives the current working set size.
 */
#include "ResidentMemory.h"

#include <windows.h>
#include <psapi.h>

qint64 residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<qint64>(counters.WorkingSetSize);
}
