#include "PrintServerCheck.h"

#include "PrintServerConnection.h"

// The library's own: the shared connection that calls given no connection of their own use
// (CUPS_HTTP_DEFAULT), made or remade as needed. It is exported by the library, though its
// declaration is not in the public headers.
extern "C" http_t* _cupsConnect(void);

namespace numbrel {

namespace {

// After one wait on the shared connection has been given up, the server is taken as silent
// for the rest of the print, and each further question only gets this long.
constexpr double kAfterSilenceSeconds = 0.05;

bool sharedConnectionGaveUp = false;

int giveUpOnSharedConnection(http_t* http, void*) {
    sharedConnectionGaveUp = true;
    httpSetTimeout(http, kAfterSilenceSeconds, &giveUpOnSharedConnection, nullptr);
    return 0;
}

} // namespace

PrintServerState CheckPrintServer(std::chrono::milliseconds limit) {
    const PrintServerConnection server(limit);
    if (!server) return PrintServerState::Unreachable;
    const IppAnswer answer(
        cupsDoRequest(server.get(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/"));
    if (answer) return PrintServerState::Answers;
    return server.stoppedAnswering() ? PrintServerState::Silent : PrintServerState::Unreachable;
}

void BoundSharedConnectionWaits(std::chrono::milliseconds limit) {
    sharedConnectionGaveUp = false;
    if (http_t* shared = _cupsConnect())
        httpSetTimeout(shared, limit.count() / 1000.0, &giveUpOnSharedConnection, nullptr);
}

bool SharedConnectionGaveUp() {
    return sharedConnectionGaveUp;
}

} // namespace numbrel
