#pragma once

#include <chrono>

namespace numbrel {

// How long Print waits for the print server, in any one exchange, to answer or to take more of
// the document before it gives up on the job.
inline constexpr std::chrono::milliseconds kPrintServerTimeLimit{30000};

enum class PrintServerState {
    Answers,
    // Nothing listens where the server should be: there are no queues, and files can still be
    // printed to.
    Unreachable,
    // It takes the connection but does not answer within the time limit.
    Silent,
};

// Asks the print server for its default printer over a connection of its own, waiting no
// longer than `limit` for the answer.
PrintServerState CheckPrintServer(std::chrono::milliseconds limit);

// Qt's printing asks the print server through the library's shared connection, which by
// itself waits a minute for each answer and tries again. From here on, on that connection, a
// wait for the server is given up after `limit`, and once one has been given up, the waits
// that follow are given up after a moment: a server that stopped answering costs the window
// one time limit, not one per question Qt asks. Called afresh for each print.
void BoundSharedConnectionWaits(std::chrono::milliseconds limit);
// True when a wait on the shared connection has been given up since the last
// BoundSharedConnectionWaits(): what Qt found of the printers since then is not to be trusted.
bool SharedConnectionGaveUp();

} // namespace numbrel
