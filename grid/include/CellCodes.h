#pragma once

#include <array>
#include <cstddef>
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

// A cell's text as a row line holds it, followed by ",": the number of a number code, nothing
// for any other code. Padded to four bytes so that it is copied in one move.
struct CellText {
    char bytes[4];
    std::uint32_t length;
};

namespace detail {
constexpr std::array<CellText, 256> makeCellTexts() {
    std::array<CellText, 256> texts{};
    for (std::size_t code = 0; code < texts.size(); ++code) {
        CellText& text = texts[code];
        std::uint32_t length = 0;
        if (isNumberCode(static_cast<std::uint8_t>(code))) {
            const int value = static_cast<int>(code) - 1;
            if (value >= 10) text.bytes[length++] = static_cast<char>('0' + value / 10);
            text.bytes[length++] = static_cast<char>('0' + value % 10);
        }
        text.bytes[length++] = ',';
        text.length = length;
    }
    return texts;
}
} // namespace detail

// The text of every code's cell: the one place a number code becomes text.
inline constexpr std::array<CellText, 256> kCellTexts = detail::makeCellTexts();

constexpr const CellText& cellText(std::uint8_t code) {
    return kCellTexts[code];
}

} // namespace numbrel::cellcodes
