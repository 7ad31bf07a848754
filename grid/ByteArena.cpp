/*
 * Sizes the arena in whole pages, at least doubling it at each growth so that repeated appends
 * rarely move it, and gives unused pages back.
 */
#include "ByteArena.h"

#include <algorithm>

namespace numbrel {

void ByteArena::grow(std::size_t bytes) {
    const std::size_t page = pages::kPageBytes;
    const std::size_t capacity = (std::max(bytes, capacity_ * 2) + page - 1) / page * page;
    data_ = static_cast<char*>(pages::grow(data_, capacity_, capacity));
    capacity_ = capacity;
}

void ByteArena::discardUnused() {
    const std::size_t page = pages::kPageBytes;
    // 5,000 bytes in use keep 8,192.
    const std::size_t keep = (size_ + page - 1) / page * page;
    if (keep < capacity_) pages::zero(data_ + keep, capacity_ - keep);
}

} // namespace numbrel
