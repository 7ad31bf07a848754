/*
 * Takes the second field of /proc/self/statm, a count of resident pages, and multiplies it by the
 * page size.
 */
#include "ResidentMemory.h"

#include <cstdio>
#include <unistd.h>

qint64 residentBytes() {
    long pages = 0;
    long resident = -1;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
        std::fclose(statm);
    }
    return resident < 0 ? -1 : static_cast<qint64>(resident) * sysconf(_SC_PAGESIZE);
}
