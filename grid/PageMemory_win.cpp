#include "PageMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <windows.h>

// Memory reserved and committed with VirtualAlloc: committed pages read zero and take no
// physical memory until they are touched. A block that grows reserves address space far
// ahead of what it commits, so that growing commits the next pages in place; a decommit
// followed by a commit gives pages back and makes them read zero again.
namespace numbrel::pages {

namespace {

// A block that grows reserves eight times what it commits, and at least this much, which a
// block of the grid's text seldom outgrows: it grows in place for three doublings at least.
// Reserved address space costs nothing else, and 64-bit Windows has 128 TiB of it (Wine keeps
// a byte for every page reserved, which is why it is not more).
constexpr std::size_t kLeastGrowReserveBytes = std::size_t{256} << 20;

void* reserveAndCommit(std::size_t reserve, std::size_t commit) {
    void* const p = ::VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_NOACCESS);
    if (!p) throw std::bad_alloc();
    if (!::VirtualAlloc(p, commit, MEM_COMMIT, PAGE_READWRITE)) {
        ::VirtualFree(p, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

void* allocateZeroed(std::size_t bytes) {
    void* const p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) throw std::bad_alloc();
    return p;
}

void* grow(void* data, std::size_t bytes, std::size_t newBytes) {
    char* const old = static_cast<char*>(data);
    if (old) {
        // The pages after the committed ones are still reserved: they are committed in place.
        MEMORY_BASIC_INFORMATION after{};
        if (::VirtualQuery(old + bytes, &after, sizeof after) == sizeof after &&
            after.AllocationBase == old && after.State == MEM_RESERVE &&
            after.RegionSize >= newBytes - bytes &&
            ::VirtualAlloc(old + bytes, newBytes - bytes, MEM_COMMIT, PAGE_READWRITE))
            return old;
    }
    void* const p = reserveAndCommit(std::max(newBytes * 8, kLeastGrowReserveBytes), newBytes);
    if (old) {
        std::memcpy(p, old, bytes);
        release(old, bytes);
    }
    return p;
}

void release(void* data, std::size_t) {
    if (data) ::VirtualFree(data, 0, MEM_RELEASE);
}

bool discardPages(void* pages, std::size_t bytes) {
    if (!::VirtualFree(pages, bytes, MEM_DECOMMIT)) return false;
    // Committed again at once, the pages read zero and take no memory until touched. This
    // takes back the commit just given back, which the system can have handed to another
    // process in between only when it is out of memory altogether: it is asked again for a
    // while, and the program ends if the pages it must be able to read never come back.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::VirtualAlloc(pages, bytes, MEM_COMMIT, PAGE_READWRITE)) return true;
        ::Sleep(10);
    }
    std::abort();
}

} // namespace numbrel::pages
