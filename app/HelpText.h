#pragma once

#include <QStringList>

namespace numbrel {

// The 22 lines the selection box holds when the program starts, exactly as shown (some
// begin or end with a space).
QStringList StartupHelpText();

} // namespace numbrel
