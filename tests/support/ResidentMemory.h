#pragma once

#include <QtGlobal>

// The process's resident memory (on Windows its working set) in bytes; -1 when it cannot be
// read.
qint64 residentBytes();
