#pragma once

#include "CupsJob.h"

#include <chrono>

namespace numbrel {

// How long Print waits for the print server, in any one exchange, to answer or to take more of
// the document before it gives up on the job.
inline constexpr std::chrono::milliseconds kPrintServerTimeLimit{30000};

// Hands the PDF document read from `fd`, from its start, to the print server as `job`, and
// throws NumbrelError with the server's own words when the server does not take it. A job the
// server created before it refused the document is cancelled.
void SubmitCupsJob(const CupsJob& job, int fd,
                   std::chrono::milliseconds timeLimit = kPrintServerTimeLimit);

} // namespace numbrel
