#pragma once

#include "GridRowReader.h"
#include "ResultsGrid.h"

#include <QString>
#include <QStringList>

// A grid row as Save writes it and Print prints it, through the program's own row reader: the
// six cells, each followed by ",".
inline QString rowText(const numbrel::ResultsGrid& grid, int row) {
    numbrel::GridRowReader reader(grid, row, row + 1);
    const std::string_view text = reader.next();
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Rows [0, rows) of a grid store, one "a,b,c,d,e,f," text each; every row it has without `rows`.
inline QStringList rowTexts(const numbrel::ResultsGrid& grid, int rows) {
    QStringList texts;
    numbrel::GridRowReader reader(grid, 0, rows);
    while (!reader.atEnd()) {
        const std::string_view text = reader.next();
        texts << QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    return texts;
}
inline QStringList rowTexts(const numbrel::ResultsGrid& grid) {
    return rowTexts(grid, grid.rowCount());
}
