#pragma once

#include <cstddef>
#include <utility>

namespace numbrel {

// Memory taken from the system in whole pages, for the grid's large tables: fresh pages read
// as zero without being touched, so what is resident is what has been written, and zero()
// gives the whole pages it covers back to the system. Each platform has its own file
// (PageMemory_linux.cpp, PageMemory_win.cpp) for the calls below other than zero().
namespace pages {

inline constexpr std::size_t kPageBytes = 4096;

// Zero-filled memory of `bytes`. Throws std::bad_alloc.
void* allocateZeroed(std::size_t bytes);
// Grows `data` (`bytes` long, or nullptr with 0) to `newBytes`, keeping its content; it may
// move. Bytes past the old end are for the caller to write. Throws std::bad_alloc, leaving
// `data` as it was.
void* grow(void* data, std::size_t bytes, std::size_t newBytes);
// Gives back memory of allocateZeroed or grow; nullptr does nothing.
void release(void* data, std::size_t bytes);
// Makes `bytes` from `data` read as zero again, giving whole pages back to the system.
void zero(void* data, std::size_t bytes);
// zero()'s step for whole pages (`pages` on a page boundary, `bytes` a multiple of a page):
// they go back to the system and read as zero again. False, changing nothing, when the
// system will not do it.
bool discardPages(void* pages, std::size_t bytes);

} // namespace pages

// Zero-filled memory of a fixed size, owned from the moment it was obtained: a failed
// allocation throws std::bad_alloc and leaves nothing to give back.
class ZeroedPages {
public:
    ZeroedPages() = default;
    explicit ZeroedPages(std::size_t bytes) : data_(pages::allocateZeroed(bytes)), bytes_(bytes) {}
    ~ZeroedPages() { pages::release(data_, bytes_); }
    ZeroedPages(ZeroedPages&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    ZeroedPages& operator=(ZeroedPages&& other) noexcept {
        if (this != &other) {
            pages::release(data_, bytes_);
            data_ = std::exchange(other.data_, nullptr);
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }

    void* data() const { return data_; }
    std::size_t size() const { return bytes_; }
    // Makes `bytes` from `offset` read as zero again; the pages they cover whole go back.
    void zero(std::size_t offset, std::size_t bytes) {
        if (data_) pages::zero(static_cast<char*>(data_) + offset, bytes);
    }

private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
};

} // namespace numbrel
