#include "PageMemory.h"

#include <new>

#include <sys/mman.h>

// Anonymous private mappings: the kernel hands out zero pages on first touch, mremap moves
// pages to grow a mapping, and MADV_DONTNEED drops pages so that they read zero again.
namespace numbrel::pages {

namespace {

void* map(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

} // namespace

void* allocateZeroed(std::size_t bytes) {
    return map(bytes);
}

void* grow(void* data, std::size_t bytes, std::size_t newBytes) {
    // The kernel moves the pages instead of copying them.
    if (!data) return map(newBytes);
    void* p = ::mremap(data, bytes, newBytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

void release(void* data, std::size_t bytes) {
    if (data) ::munmap(data, bytes);
}

bool discardPages(void* pages, std::size_t bytes) {
    return ::madvise(pages, bytes, MADV_DONTNEED) == 0;
}

} // namespace numbrel::pages
