#pragma once

#include <cstdint>
#include <string_view>

// A stored cell of the grid is one byte. Zeroed memory reads as empty cells, the numbers 0 to
// 99 in their plain spelling have a code each, and any other text is marked as kept beside
// the row.
namespace numbrel::cellcodes {

inline constexpr std::uint8_t kEmpty = 0;
// The cell's text is kept with the row's other texts, outside the codes.
inline constexpr std::uint8_t kSideText = 0xFF;

// The code of a number from 0 to 99.
constexpr std::uint8_t numberCode(int value) {
    return static_cast<std::uint8_t>(value + 1);
}
constexpr bool isNumberCode(std::uint8_t code) {
    return code != kEmpty && code != kSideText;
}

// The code of a cell's text: a number's code for "0" to "99" as plainly spelt, kEmpty for
// empty text, kSideText for any other text ("07" keeps its exact text).
inline std::uint8_t encode(std::string_view text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty()) return kEmpty;
    if (text.size() > 2 || !digit(text[0])) return kSideText;
    if (text.size() == 1) return numberCode(text[0] - '0');
    if (text[0] == '0' || !digit(text[1])) return kSideText;
    return numberCode((text[0] - '0') * 10 + (text[1] - '0'));
}

// Writes the number of a number code as text at `p` and gives the end.
inline char* putNumber(char* p, std::uint8_t code) {
    const int value = code - 1;
    if (value >= 10) *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
}

} // namespace numbrel::cellcodes
