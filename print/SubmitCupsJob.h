#pragma once

#include "CupsJob.h"
#include "PrintServerCheck.h"

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace numbrel {

// Told how many bytes of the document's total have been sent, before each block; what it
// throws ends the hand-over.
using SendProgress = std::function<void(qint64 sent, qint64 total)>;

// Hands the PDF document read from `fd`, from its start, to the print server as `job`, and
// throws NumbrelError with the server's own words when the server does not take it. A job the
// server made is cancelled when the hand-over fails or is ended by `progress`; a job whose
// number the server never gave is left alone, and the failure says it may still be queued.
// The job counts as printed only when the server, asked once it has the document, has it
// neither cancelled nor aborted.
void SubmitCupsJob(const CupsJob& job, int fd,
                   std::chrono::milliseconds timeLimit = kPrintServerTimeLimit,
                   const SendProgress& progress = {});

} // namespace numbrel
