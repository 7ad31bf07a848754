#pragma once

#include "PageMemory.h"

#include <cstddef>
#include <utility>

namespace numbrel {

// Bytes that grow at their end, in memory of their own pages: growing moves the pages (Linux)
// or commits more of the room reserved after them (Windows) rather than copying bytes, and the
// room beyond the bytes in use is never touched, so it costs address space only.
class ByteArena {
public:
    ByteArena() = default;
    ~ByteArena() { pages::release(data_, capacity_); }
    ByteArena(ByteArena&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ByteArena& operator=(ByteArena&& other) noexcept {
        if (this != &other) {
            pages::release(data_, capacity_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }

    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Makes room for `bytes` in all. Throws std::bad_alloc, changing nothing.
    void reserve(std::size_t bytes) {
        if (bytes > capacity_) grow(bytes);
    }
    // Bytes added are left for the caller to write; fewer bytes keep the room.
    void resize(std::size_t bytes) {
        reserve(bytes);
        size_ = bytes;
    }
    // Gives back the pages beyond the bytes in use, keeping the room.
    void discardUnused();

private:
    void grow(std::size_t bytes);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace numbrel
