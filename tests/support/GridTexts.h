#pragma once

#include "ResultsGrid.h"

#include <QStringList>

// Rows [0, rows) of a grid store, one "a,b,c,d,e,f," text each; every row it has without `rows`.
QStringList rowTexts(const numbrel::ResultsGrid& grid, int rows);
QStringList rowTexts(const numbrel::ResultsGrid& grid);
