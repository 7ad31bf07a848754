#pragma once

// What Open must take from a selection file's bytes, read straight from the file's rules: a
// line ends at CR (an LF right after it belongs to the end), Ctrl-Z ends the data, a last line
// without an end counts; the first line is the selection line, each later one splits at its
// commas into six fields (text after the sixth comma is dropped). For the fuzz targets and the
// differential test to compare with.

#include <QByteArray>

#include <array>
#include <cstddef>
#include <vector>

struct ExpectedFile {
    bool hasFirstLine = false;
    QByteArray firstLine;
    std::vector<std::array<QByteArray, 6>> rows; // row lines in order: grid rows 1, 2, ...
};

inline ExpectedFile ExpectFile(const QByteArray& bytes) {
    std::vector<QByteArray> lines;
    QByteArray current;
    bool inLine = false;
    bool afterCr = false;
    for (const char c : bytes) {
        if (afterCr) {
            afterCr = false;
            if (c == '\n') continue;
        }
        if (c == '\x1a') break;
        if (c == '\r') {
            lines.push_back(current);
            current.clear();
            inLine = false;
            afterCr = true;
            continue;
        }
        current += c;
        inLine = true;
    }
    if (inLine) lines.push_back(current);

    ExpectedFile expected;
    if (lines.empty()) return expected;
    expected.hasFirstLine = true;
    expected.firstLine = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::array<QByteArray, 6> fields;
        std::size_t field = 0;
        for (const char c : lines[i]) {
            if (c == ',')
                ++field;
            else if (field < fields.size())
                fields[field] += c;
        }
        expected.rows.push_back(fields);
    }
    return expected;
}
