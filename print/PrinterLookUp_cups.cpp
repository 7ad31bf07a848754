#include "PrinterLookUp.h"

#include "PrintServerConnection.h"
#include "PrintServerWaits.h"

#include <cups/ppd.h>

#include <dlfcn.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// The print server's printers, asked for the way the print dialog asks: through the server's
// library, whose calls wait for the answer on the thread that makes them. So the program asks
// on threads of its own, over connections of its own, within the Print's time limits, while
// the window thread keeps the window live.

namespace numbrel {

namespace {

using Stop = BackgroundWork::Stop;

// Asks the print server through `ask`, on a thread of its own and over a connection of its
// own, with the window live; the answer once the server gave it in time, else null (and the
// wait is noted as given up on, unless the user cancelled it).
template <typename Answer>
std::shared_ptr<Answer> askOffWindowThread(PrintServerWaits& waits,
                                           std::function<void(http_t*, Answer&)> ask) {
    struct Asked {
        Answer answer;
        bool inTime = false;
    };
    const auto deadline = waits.deadlineFromNow();
    if (!waits.mayWait(deadline)) return nullptr;
    auto asked = std::make_shared<Asked>();
    BackgroundWork work([asked, ask = std::move(ask), address = PrintServerAddress::ofThisThread(),
                         deadline](const Stop& stop) {
        address.useOnThisThread();
        PrintServerConnection server(address, deadline, &stop);
        if (server) ask(server.get(), asked->answer);
        asked->inTime = !server.stoppedAnswering() && !server.stopped();
    });
    if (waits.wait(work, deadline) != WaitEnd::Done) return nullptr;
    work.rethrowFailure();
    if (!asked->inTime) {
        waits.noteGaveUp();
        return nullptr;
    }
    // The answer alone, sharing the rest's lifetime.
    return std::shared_ptr<Answer>(asked, &asked->answer);
}

} // namespace

PrinterLookUp LookUpPrinters(PrintServerWaits& waits) {
    using Outcome = PrinterLookUp::Outcome;
    const auto deadline = waits.deadlineFromNow();
    auto found = std::make_shared<PrinterLookUp>();
    BackgroundWork work(
        [found, address = PrintServerAddress::ofThisThread(), deadline](const Stop& stop) {
            address.useOnThisThread();
            PrintServerConnection server(address, deadline, &stop);
            if (!server) {
                found->outcome = server.stoppedAnswering() ? Outcome::Silent : Outcome::Unreachable;
                return;
            }
            cups_dest_t* dests = nullptr;
            // The printers the dialog lists: the server's queues, and the printers it finds on the
            // network.
            found->printers = cupsGetDests2(server.get(), &dests);
            cupsFreeDests(found->printers, dests);
            const ipp_status_t status = cupsLastError();
            if (server.stoppedAnswering())
                found->outcome = Outcome::Silent;
            else if (found->printers > 0 || status <= IPP_STATUS_OK_CONFLICTING ||
                     status == IPP_STATUS_ERROR_NOT_FOUND)
                found->outcome = Outcome::Found;
            else if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
                found->outcome = Outcome::Unreachable;
            else {
                found->outcome = Outcome::Refused;
                found->words = QString::fromUtf8(cupsLastErrorString());
            }
        });
    switch (waits.wait(work, deadline)) {
    case WaitEnd::Done:
        work.rethrowFailure();
        return *found;
    case WaitEnd::TimedOut:
        return {Outcome::Silent, 0, {}};
    case WaitEnd::Cancelled:
        break;
    }
    return {Outcome::Cancelled, 0, {}};
}

} // namespace numbrel

// Qt's printing asks the print server through these three calls of its library, on the window
// thread, for the printers it lists, the default one and a printer's description, and waits
// for each answer there: minutes, on a server that has stopped answering, with the window
// frozen. The program defines them itself, so that during a Print they are asked as
// LookUpPrinters() asks, within the Print's time limits; a question not answered in time is
// answered with nothing, as the library answers when it finds nothing. Anywhere else (outside
// a Print, on any other thread) they are the library's own.

namespace {

template <typename Function> Function* libraryOwn(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

struct Destinations {
    int count = 0;
    cups_dest_t* dests = nullptr;
    ~Destinations() { cupsFreeDests(count, dests); }
};

struct Destination {
    cups_dest_t* dest = nullptr;
    ~Destination() { cupsFreeDests(dest ? 1 : 0, dest); }
};

// A printer description in a temporary file, removed unless it is taken.
struct DescriptionFile {
    std::string path;
    ~DescriptionFile() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

} // namespace

extern "C" int cupsGetDests(cups_dest_t** dests) {
    static auto* const own = libraryOwn<int(cups_dest_t**)>("cupsGetDests");
    numbrel::PrintServerWaits* waits = numbrel::PrintServerWaits::ofThisThread();
    if (!waits) return own(dests);
    const auto answer =
        numbrel::askOffWindowThread<Destinations>(*waits, [](http_t* http, Destinations& found) {
            found.count = cupsGetDests2(http, &found.dests);
        });
    *dests = answer ? std::exchange(answer->dests, nullptr) : nullptr;
    return answer ? std::exchange(answer->count, 0) : 0;
}

extern "C" cups_dest_t* cupsGetNamedDest(http_t* http, const char* name, const char* instance) {
    static auto* const own =
        libraryOwn<cups_dest_t*(http_t*, const char*, const char*)>("cupsGetNamedDest");
    numbrel::PrintServerWaits* waits = numbrel::PrintServerWaits::ofThisThread();
    if (!waits || http != CUPS_HTTP_DEFAULT) return own(http, name, instance);
    // Copied: the question may outlive the call.
    const std::optional<std::string> printer =
        name ? std::optional<std::string>(name) : std::nullopt;
    const std::optional<std::string> copy =
        instance ? std::optional<std::string>(instance) : std::nullopt;
    const auto answer = numbrel::askOffWindowThread<Destination>(
        *waits, [printer, copy](http_t* connection, Destination& found) {
            found.dest = own(connection, printer ? printer->c_str() : nullptr,
                             copy ? copy->c_str() : nullptr);
        });
    return answer ? std::exchange(answer->dest, nullptr) : nullptr;
}

extern "C" const char* cupsGetPPD(const char* name) {
    static auto* const own = libraryOwn<const char*(const char*)>("cupsGetPPD");
    numbrel::PrintServerWaits* waits = numbrel::PrintServerWaits::ofThisThread();
    if (!waits || !name) return own(name);
    // The library gives the file's name in storage of the asking thread.
    thread_local std::string taken;
    const std::string printer = name;
    const auto answer = numbrel::askOffWindowThread<DescriptionFile>(
        *waits, [printer](http_t* http, DescriptionFile& found) {
// The library's printer descriptions are deprecated for its newer interfaces, but they are what
// Qt's printing asks for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            if (const char* path = cupsGetPPD2(http, printer.c_str())) found.path = path;
#pragma GCC diagnostic pop
        });
    if (!answer || answer->path.empty()) return nullptr;
    taken = std::exchange(answer->path, std::string());
    return taken.c_str();
}
