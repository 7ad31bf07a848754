#pragma once

#include <cstddef>

// A row's side texts are kept one after the other, each after its length: the length in
// seven-bit groups, low first, with the top bit set on every group but the last.
namespace numbrel::textlength {

// The bytes the length `length` takes.
inline std::size_t bytesFor(std::size_t length) {
    std::size_t bytes = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++bytes;
    }
    return bytes;
}

// Writes `length` at `p` and gives the end.
inline char* put(char* p, std::size_t length) {
    while (length >= 0x80) {
        *p++ = static_cast<char>(0x80 | (length & 0x7F));
        length >>= 7;
    }
    *p++ = static_cast<char>(length);
    return p;
}

// Reads a length at `p` into `length` and gives the end.
inline const char* get(const char* p, std::size_t& length) {
    length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return p;
    }
}

} // namespace numbrel::textlength
