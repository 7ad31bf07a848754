#include "PrintServerCheck.h"

// On Windows the printers are the spooler's on this machine: Qt lists them and hands jobs over
// through it, with no connection to a print server of the program's own to wait on.

namespace numbrel {

PrintServerState CheckPrintServer(std::chrono::milliseconds) {
    return PrintServerState::Answers;
}

void BoundSharedConnectionWaits(std::chrono::milliseconds) {}

bool SharedConnectionGaveUp() {
    return false;
}

} // namespace numbrel
