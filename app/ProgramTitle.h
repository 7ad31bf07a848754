#pragma once

#include <QString>

namespace numbrel {

// The program's title: the executable's file name without folder, cut at the first full
// stop, with every letter after the first in lower case.
QString ProgramTitle(const QString& executablePath);

} // namespace numbrel
