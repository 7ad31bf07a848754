#pragma once

#include "CellCodes.h"
#include "CombinationRank.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace numbrel {

// The text of a combination row as Save writes it and Print prints it: the cells of the six
// numbers at a combination's positions, each followed by ",". The one maker of that text: the
// row reader writes a range's rows with it and Open compares a file's row lines with it. Made
// from the combination before, of which only the cells from the first moved position on are
// written anew.
class CombinationText {
public:
    // "99," six times, and room for the last cell's four-byte copy.
    static constexpr std::size_t kRoom = 3 * ranks::kChoose + 4;

    // Writes the cells from column `from` on of the combination at `positions` of numbers
    // whose cell codes are `codes`; the cells before are those of the text made last.
    void make(const std::uint8_t* codes, const ranks::Positions& positions, int from) {
        std::size_t length = from == 0 ? 0 : ends_[from - 1];
        for (int column = from; column < ranks::kChoose; ++column) {
            const cellcodes::CellText& cell =
                cellcodes::cellText(codes[static_cast<std::size_t>(positions[column])]);
            std::memcpy(text_ + length, cell.bytes, sizeof cell.bytes);
            length += cell.length;
            ends_[column] = length;
        }
    }

    // The text, with kRoom bytes readable.
    const char* data() const { return text_; }
    std::size_t size() const { return ends_[ranks::kChoose - 1]; }
    // Where the cell of `column` ends in the text, its "," included.
    std::size_t cellEnd(int column) const { return ends_[column]; }

private:
    char text_[kRoom] = {};
    std::size_t ends_[ranks::kChoose] = {};
};

} // namespace numbrel
