#pragma once

#include <QString>

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace numbrel {

// A connection to the print server on which no step waits longer than the time limit for the
// server to answer or to take more of what is sent: a step that would is failed instead, and
// the connection remembers that the server stopped answering.
class PrintServerConnection {
public:
    explicit PrintServerConnection(std::chrono::milliseconds limit)
        : http_(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             std::max(1, static_cast<int>(limit.count())), nullptr)) {
        // Without a time limit a step waits for good on a server that stops reading, and 60 s
        // for an answer that never comes.
        if (http_)
            httpSetTimeout(http_, limit.count() / 1000.0, &PrintServerConnection::giveUp, this);
    }
    ~PrintServerConnection() { close(); }
    PrintServerConnection(const PrintServerConnection&) = delete;
    PrintServerConnection& operator=(const PrintServerConnection&) = delete;

    explicit operator bool() const { return http_ != nullptr; }
    http_t* get() const { return http_; }
    bool stoppedAnswering() const { return stoppedAnswering_; }
    // Drops the connection, and with it a request halfway through: the server never takes it
    // as finished.
    void close() {
        if (http_) httpClose(http_);
        http_ = nullptr;
    }

    // Why a step that gave `status` failed. The library's own last error text is no guide
    // here: after a step that timed out or lost its connection it is stale, often "Success".
    QString failure(http_status_t status) const {
        if (stoppedAnswering_) return QStringLiteral("the print server stopped answering");
        if (status >= HTTP_STATUS_MULTIPLE_CHOICES) return QString::fromUtf8(httpStatus(status));
        if (const int error = http_ ? httpError(http_) : 0)
            return QString::fromLocal8Bit(std::strerror(error));
        return QStringLiteral("the print server ended the connection without an answer");
    }

private:
    static int giveUp(http_t*, void* connection) {
        static_cast<PrintServerConnection*>(connection)->stoppedAnswering_ = true;
        return 0;
    }

    http_t* http_;
    bool stoppedAnswering_ = false;
};

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
// An answer of the server, freed with it.
using IppAnswer = std::unique_ptr<ipp_t, IppDeleter>;

} // namespace numbrel
