#include "PageMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace numbrel::pages {

namespace {

// Below this a clear writes zeros; above it the whole pages inside go back to the system.
constexpr std::size_t kDiscardFromBytes = 16 * kPageBytes;

#ifdef __linux__
void* map(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}
#endif

} // namespace

void* allocateZeroed(std::size_t bytes, bool hugePages) {
#ifdef __linux__
    if (!hugePages) return map(bytes);
    // A huge page needs an aligned stretch of 2 MB: map that much more and cut the ends off.
    char* const mapped = static_cast<char*>(map(bytes + kHugePageBytes));
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::size_t head = (kHugePageBytes - address % kHugePageBytes) % kHugePageBytes;
    char* const aligned = mapped + head;
    if (head > 0) ::munmap(mapped, head);
    if (head < kHugePageBytes) ::munmap(aligned + bytes, kHugePageBytes - head);
    ::madvise(aligned, bytes, MADV_HUGEPAGE); // a system without huge pages ignores it
    return aligned;
#else
    (void)hugePages;
    void* p = std::calloc(bytes, 1);
    if (!p) throw std::bad_alloc();
    return p;
#endif
}

void* grow(void* data, std::size_t bytes, std::size_t newBytes) {
#ifdef __linux__
    // The kernel moves the pages instead of copying them.
    if (!data) return map(newBytes);
    void* p = ::mremap(data, bytes, newBytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
#else
    (void)bytes;
    void* p = std::realloc(data, newBytes);
    if (!p) throw std::bad_alloc();
    return p;
#endif
}

void release(void* data, std::size_t bytes) {
    if (!data) return;
#ifdef __linux__
    ::munmap(data, bytes);
#else
    (void)bytes;
    std::free(data);
#endif
}

void zero(void* data, std::size_t bytes) {
    char* begin = static_cast<char*>(data);
    char* const end = begin + bytes;
#ifdef __linux__
    if (bytes >= kDiscardFromBytes) {
        const auto pageUp = [](char* p) {
            const auto address = reinterpret_cast<std::uintptr_t>(p);
            return p + (kPageBytes - address % kPageBytes) % kPageBytes;
        };
        char* const first = pageUp(begin);
        char* const last = end - reinterpret_cast<std::uintptr_t>(end) % kPageBytes;
        if (::madvise(first, static_cast<std::size_t>(last - first), MADV_DONTNEED) == 0) {
            std::memset(begin, 0, static_cast<std::size_t>(first - begin));
            std::memset(last, 0, static_cast<std::size_t>(end - last));
            return;
        }
    }
#endif
    std::memset(begin, 0, static_cast<std::size_t>(end - begin));
}

} // namespace numbrel::pages
