#pragma once

#include "CupsJob.h"
#include "PrintServerWaits.h"

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace numbrel {

// Called on the calling thread at least every kWindowLiveInterval while the job is handed
// over, with how many bytes of the document's total the server has taken; false when the user
// has cancelled the print.
using SendProgress = std::function<bool(qint64 sent, qint64 total)>;

// Hands the PDF document read from `fd`, from its start, to the print server as `job`, on a
// thread of its own: the calling thread only waits, telling `progress` (the window stays live
// there). Each step may wait `timeLimit` for the server. Throws NumbrelError with what became of
// the job when it was not printed, in the server's own words where it refused it:
// - a job whose document the server did not get whole is cancelled, by the number the server
//   gave it (a job whose number the server never gave is left alone, as every other job of its
//   name is: one may be another instance's);
// - where the server has the whole document but did not confirm it, the job may have printed
//   or still be queued, and the failure says so and names the queue and the job;
// - a job that the server, asked once it has the document, has cancelled or aborted is not
//   printed.
// When the user cancels, the job is cancelled, and PrintCancelled thrown once the server has
// confirmed that; where it does not confirm it at once, the failure says the job may still be
// queued, and the job is cancelled when the server gets to it.
void SubmitCupsJob(const CupsJob& job, int fd,
                   std::chrono::milliseconds timeLimit = kPrintServerTimeLimit,
                   const SendProgress& progress = {});

} // namespace numbrel
