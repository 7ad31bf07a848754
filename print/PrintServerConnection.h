#pragma once

#include <QByteArray>
#include <QString>

#include <cups/cups.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace numbrel {

// Where the print server is and who asks it, as the calling thread's settings of the server's
// library have them. The library keeps those per thread, and the program's waits on the server
// run on threads of their own: each takes them from the window thread.
struct PrintServerAddress {
    QByteArray server; // a host name, or the path of a local socket
    int port = 0;
    http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
    QByteArray user;

    static PrintServerAddress ofThisThread();
    // Makes them the calling thread's, which asks for no password: no one answers on a thread
    // of the program's own.
    void useOnThisThread() const;
};

// A connection to the print server on which every step has a deadline for the server to answer
// or to take more of what is sent, and which gives up at once when it is asked to stop: a step
// that would wait longer is failed instead, and the connection remembers why.
class PrintServerConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Connects, waiting no later than `deadline`; from then on each step waits no later than
    // `deadline` either until startStep() says otherwise. `stop`, where given, lives as long
    // as the connection.
    PrintServerConnection(const PrintServerAddress& address, Clock::time_point deadline,
                          const std::atomic<bool>* stop = nullptr);
    ~PrintServerConnection() { close(); }
    PrintServerConnection(const PrintServerConnection&) = delete;
    PrintServerConnection& operator=(const PrintServerConnection&) = delete;

    explicit operator bool() const { return http_ != nullptr; }
    http_t* get() const { return http_; }
    // The next step may wait until `deadline`.
    void startStep(Clock::time_point deadline) { deadline_ = deadline; }
    // A step waited past its deadline.
    bool stoppedAnswering() const { return stoppedAnswering_; }
    // A step was given up on because the connection was asked to stop.
    bool stopped() const { return stopped_; }
    // Drops the connection, and with it a request halfway through.
    void close();

    // Why a step that gave `status` failed. The library's own last error text is no guide
    // here: after a step that timed out or lost its connection it is stale, often "Success".
    QString failure(http_status_t status) const;

private:
    static int tick(http_t*, void* connection);

    http_t* http_ = nullptr;
    Clock::time_point deadline_;
    const std::atomic<bool>* stop_;
    bool stoppedAnswering_ = false;
    bool stopped_ = false;
};

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
// An answer of the server, freed with it.
using IppAnswer = std::unique_ptr<ipp_t, IppDeleter>;

} // namespace numbrel
