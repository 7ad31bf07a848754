#include "PageMemory.h"

#include <cstdint>
#include <cstring>

namespace numbrel::pages {

namespace {

// Below this a clear writes zeros; above it the whole pages inside go back to the system.
constexpr std::size_t kDiscardFromBytes = 16 * kPageBytes;

char* pageDown(char* p) {
    return p - reinterpret_cast<std::uintptr_t>(p) % kPageBytes;
}

} // namespace

void zero(void* data, std::size_t bytes) {
    char* const begin = static_cast<char*>(data);
    char* const end = begin + bytes;
    if (bytes >= kDiscardFromBytes) {
        char* const first = pageDown(begin + kPageBytes - 1);
        char* const last = pageDown(end);
        if (discardPages(first, static_cast<std::size_t>(last - first))) {
            std::memset(begin, 0, static_cast<std::size_t>(first - begin));
            std::memset(last, 0, static_cast<std::size_t>(end - last));
            return;
        }
    }
    std::memset(begin, 0, bytes);
}

} // namespace numbrel::pages
