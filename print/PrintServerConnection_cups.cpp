#include "PrintServerConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace numbrel {

namespace {

// How often a step looks at its deadline and at the request to stop while it waits: well within
// the window's own interval, so that a stop the user asked for leaves time to cancel the job.
constexpr double kTickSeconds = 0.01;

const char* noPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

} // namespace

PrintServerAddress PrintServerAddress::ofThisThread() {
    PrintServerAddress address;
    address.server = cupsServer();
    address.port = ippPort();
    address.encryption = cupsEncryption();
    address.user = cupsUser();
    return address;
}

void PrintServerAddress::useOnThisThread() const {
    cupsSetServer(server.constData());
    ippSetPort(port);
    cupsSetEncryption(encryption);
    cupsSetUser(user.constData());
    cupsSetPasswordCB2(&noPassword, nullptr);
}

PrintServerConnection::PrintServerConnection(const PrintServerAddress& address,
                                             Clock::time_point deadline,
                                             const std::atomic<bool>* stop)
    : deadline_(deadline), stop_(stop) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || (stop && stop->load())) {
        stoppedAnswering_ = left <= 0;
        stopped_ = !stoppedAnswering_;
        return;
    }
    http_ = httpConnect2(address.server.constData(), address.port, nullptr, AF_UNSPEC,
                         address.encryption, 1,
                         static_cast<int>(std::min<long long>(left, 1 << 30)), nullptr);
    if (!http_) {
        stoppedAnswering_ = Clock::now() >= deadline;
        return;
    }
    // Without this a step waits for good on a server that stops reading, and a minute for an
    // answer that never comes.
    httpSetTimeout(http_, kTickSeconds, &PrintServerConnection::tick, this);
}

void PrintServerConnection::close() {
    if (http_) httpClose(http_);
    http_ = nullptr;
}

int PrintServerConnection::tick(http_t*, void* data) {
    auto* connection = static_cast<PrintServerConnection*>(data);
    if (connection->stop_ && connection->stop_->load()) {
        connection->stopped_ = true;
        return 0;
    }
    if (Clock::now() >= connection->deadline_) {
        connection->stoppedAnswering_ = true;
        return 0;
    }
    return 1;
}

QString PrintServerConnection::failure(http_status_t status) const {
    if (stoppedAnswering_) return QStringLiteral("the print server stopped answering");
    if (status >= HTTP_STATUS_MULTIPLE_CHOICES) return QString::fromUtf8(httpStatus(status));
    switch (const int error = http_ ? httpError(http_) : 0) {
    case 0:
    case EPIPE:
    case ECONNRESET:
        return QStringLiteral("the print server ended the connection without an answer");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace numbrel
