/*
 * Rows are collected in order from 0; the shorter form stops at rowCount().
 */
#include "GridTexts.h"

QStringList rowTexts(const numbrel::ResultsGrid& grid, int rows) {
    QStringList texts;
    for (int row = 0; row < rows; ++row)
        texts << grid.rowText(row);
    return texts;
}

QStringList rowTexts(const numbrel::ResultsGrid& grid) {
    return rowTexts(grid, grid.rowCount());
}
