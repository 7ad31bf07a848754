/*
 * Relays bytes between clients of a Unix socket of its own and a server's Unix socket, and can
 * lose, delay or cut off parts of the traffic on request. start() opens the socket and a thread;
 * serve() on that thread polls every connection, queues what it reads and writes it on when the
 * other side can take it. fromClient() follows the requests as they pass, so that a fault can
 * strike at a chosen operation or at a document's end. The connections are touched on that thread
 * alone, while the chosen fault and the time it first struck are shared with other threads as
 * atomics. The destructor wakes and joins the thread before it closes the descriptors the thread
 * polls.
 */
#include "CupsProxy.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Beyond this much waiting to be written to one side, the other side is not read.
constexpr qsizetype kMaxWaiting = 256 * 1024;
// Compared with the operation number that fromClient() takes from the third and fourth bytes of a
// request's body.
constexpr int kCreateJob = 0x0005;
constexpr int kSendDocument = 0x0006;
constexpr int kCancelJob = 0x0008;
constexpr int kGetJobAttributes = 0x0009;

// A name that exactly fills sun_path is refused too: the zeroed address must keep one zero byte
// after it to end the name.
bool socketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), address.sun_path);
    return true;
}

// Connects while the socket still blocks, so success or failure is known on return, and only then
// makes it non-blocking for the poll loop. Gives -1 on failure, with nothing left open.
int connectTo(const QString& path) {
    sockaddr_un address;
    if (!socketAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Writes what it can of `waiting` without blocking; false when the peer is gone.
bool writeSome(int fd, QByteArray& waiting) {
    while (!waiting.isEmpty()) {
        const ssize_t count = ::send(fd, waiting.constData(), waiting.size(), MSG_NOSIGNAL);
        // A full socket or an interrupted call keeps the rest in `waiting` for a later round.
        // MSG_NOSIGNAL turns a closed peer into an error here, where SIGPIPE would end the whole
        // test program.
        if (count < 0) return errno == EAGAIN || errno == EINTR;
        waiting.remove(0, count);
    }
    return true;
}

} // namespace

// One client's connection and the proxy's own connection to the server for it. The client's
// requests are followed as they pass: headers, then a body of a given length or in chunks.
struct CupsProxy::Connection {
    // Headers lead to Body or, for a chunked request, to ChunkSize. Each chunk goes ChunkSize,
    // ChunkData, ChunkEnd and back; the chunk of size zero leads to Trailer. Both ways end in
    // Headers again, for the next request on the same connection.
    enum class Part { Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailer };

    using Clock = std::chrono::steady_clock;

    int client = -1;
    int server = -1; // -1: a silent connection
    QByteArray toServer;
    QByteArray toClient;
    // What the server said, held back until it is due (LateAnswers).
    std::deque<std::pair<Clock::time_point, QByteArray>> late;
    // What the client sends is held back until then (a Cancel-Job, by the cancel delay).
    Clock::time_point heldUntil{};
    // Set when the server has closed or failed; the connection stays until the client has been
    // given all that is queued or late.
    bool serverGone = false;

    Part part = Part::Headers;
    QByteArray line;      // the headers, or the chunk-size or trailer line, read so far
    qint64 left = 0;      // bytes of the body or chunk still to come
    QByteArray bodyStart; // the first bytes of the request's body, up to its operation
    // -1 until four bytes of the current request's body have come.
    int operation = -1;
    qint64 documentBytes = 0; // of a Send-Document, passed on so far

    // These faults hold for this connection alone. Dropped answers are still read from the server
    // and then thrown away, so the server is not blocked by them.
    bool answersDropped = false;
    bool holdingEnd = false;
    bool stopAfterLimit = false;
    bool clientNotRead = false;
    bool requestsDropped = false;

    // Owns both sockets, so taking a connection off the list is what ends it for the client and
    // the server.
    ~Connection() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }
};

CupsProxy::CupsProxy(const QString& serverSocket)
    : folder_(QStringLiteral("/tmp/numbrel-proxy-XXXXXX")), serverSocket_(serverSocket) {
    socket_ = folder_.filePath(QStringLiteral("proxy.sock"));
}

CupsProxy::~CupsProxy() {
    if (thread_.joinable()) {
        const char stop = 1;
        // One byte in the pipe ends a poll that may have no timeout. The join must come before the
        // closing below, as the thread uses these descriptors until it returns.
        while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (const int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

bool CupsProxy::start() {
    sockaddr_un address;
    if (!folder_.isValid() || !socketAddress(socket_, address)) {
        error_ = QStringLiteral("no folder for the proxy's socket");
        return false;
    }
    // Non-blocking, because accept() takes clients until none is left and would otherwise hang the
    // loop on the last call.
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("the proxy cannot listen on %1: %2")
                     .arg(socket_, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Every socket may reach it, whoever runs the client.
    ::chmod(QFile::encodeName(socket_).constData(), 0777);
    ::chmod(QFile::encodeName(folder_.path()).constData(), 0755);
    // Started last: serve() polls the listener and the pipe from its first round.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void CupsProxy::serve() {
    std::list<Connection>& connections = connections_;
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // Late answers that are due pass on; the next one due wakes the poll.
        int timeout = -1;
        // One reading of the clock serves the whole preparation, so that what is not yet released
        // here is counted in the timeout.
        const auto now = Clock::now();
        for (Connection& c : connections) {
            while (!c.late.empty() && c.late.front().first <= now) {
                c.toClient.append(c.late.front().second);
                c.late.pop_front();
            }
            // And what the client sent, once it is no longer held back.
            for (const auto due : {c.late.empty() ? now : c.late.front().first, c.heldUntil}) {
                if (due <= now) continue;
                // Rounded up: 0.4 ms left gives 1, where 0 would make the poll return at once,
                // over and over, until the time came.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
                timeout = timeout < 0 ? int(wait) : std::min(timeout, int(wait));
            }
        }
        // The loop below relies on this order: the pipe, the listener, then client and server of
        // each connection, so connection n (from 0) is at 2 + 2n and 3 + 2n.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (Connection& c : connections) {
            short clientEvents = c.toClient.isEmpty() ? 0 : POLLOUT;
            // The limit is checked before a read, so one read of up to 64 KiB may still go beyond
            // it.
            if (!c.clientNotRead && c.toServer.size() < kMaxWaiting) clientEvents |= POLLIN;
            fds.push_back({c.client, clientEvents, 0});
            const bool held = c.heldUntil > now;
            // While the request is held, POLLOUT is not asked for: a writable socket would end
            // every poll immediately.
            short serverEvents = c.toServer.isEmpty() || held ? 0 : POLLOUT;
            if (!c.serverGone && c.toClient.size() < kMaxWaiting) serverEvents |= POLLIN;
            fds.push_back({c.server, serverEvents, 0}); // a negative fd is left out by poll
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;

        std::size_t index = 2;
        // The index moves on by two even when a connection is erased, since `fds` still has the
        // entries of all that were polled.
        for (auto it = connections.begin(); it != connections.end(); index += 2) {
            Connection& c = *it;
            const short clientSaw = fds[index].revents;
            const short serverSaw = fds[index + 1].revents;
            bool open = true;
            char buffer[64 * 1024];
            if (clientSaw & POLLIN) {
                const ssize_t count = ::recv(c.client, buffer, sizeof buffer, 0);
                if (count > 0)
                    fromClient(c, buffer, count);
                else if (count == 0 || errno != EAGAIN)
                    open = false;
            } else if (clientSaw & (POLLHUP | POLLERR)) {
                open = false;
            }
            // A hang-up is read as well: recv gives what the server still had to say, and only
            // then 0.
            if (open && (serverSaw & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t count = ::recv(c.server, buffer, sizeof buffer, 0);
                if (count > 0 && (c.answersDropped || answersWithheld_.load())) {
                    // lost on the way
                } else if (count > 0 && fault_.load() == Fault::LateAnswers) {
                    noteWentWrong();
                    // Only the front of the queue is ever released, so the pieces keep their order
                    // even if the delay is shortened meanwhile.
                    c.late.emplace_back(Clock::now() +
                                            std::chrono::milliseconds(answerDelay_.load()),
                                        QByteArray(buffer, count));
                } else if (count > 0) {
                    c.toClient.append(buffer, count);
                } else if (count == 0 || errno != EAGAIN) {
                    c.serverGone = true;
                }
            }
            // Tried without asking what poll saw, so bytes just received go on in the same round.
            // A failed write does not end the connection once the server is gone, as its answers
            // may still be due to the client.
            if (open && c.server >= 0 && c.heldUntil <= Clock::now())
                open = writeSome(c.server, c.toServer) || c.serverGone;
            if (open) open = writeSome(c.client, c.toClient);
            // The server closed its side: the client gets what the server said, then the end.
            if (open && c.serverGone && c.toClient.isEmpty() && c.late.empty()) open = false;
            it = open ? std::next(it) : connections.erase(it);
        }
        // After the connections polled, so that the new ones join the next round.
        if (fds[1].revents & POLLIN) accept();
    }
}

void CupsProxy::accept() {
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) return;
        Connection& c = connections_.emplace_back();
        c.client = client;
        // A silent client is accepted but gets no server socket: poll skips the -1 and
        // fromClient() discards what it sends.
        if (fault_.load() == Fault::Silent) {
            c.answersDropped = true;
            noteWentWrong();
            continue;
        }
        c.server = connectTo(serverSocket_);
        if (c.server < 0) connections_.pop_back(); // no server: the client sees its connection end
    }
}

void CupsProxy::noteWentWrong() {
    // Only the first fault's time is stored. The exchange overwrites its first argument when it
    // fails, hence a local copy of kNever.
    auto never = kNever;
    wentWrongAt_.compare_exchange_strong(
        never, std::chrono::steady_clock::now().time_since_epoch().count());
}

std::optional<std::chrono::steady_clock::time_point> CupsProxy::wentWrongAt() const {
    const auto at = wentWrongAt_.load();
    if (at == kNever) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
}

void CupsProxy::documentPassed(const Connection& c) {
    if (c.operation != kSendDocument || c.holdingEnd) return;
    // The exchange lets only the first document note the time; from then on the answers on every
    // connection are dropped, not just on this one.
    if (fault_.load() == Fault::WithholdAnswersAfterDocument && !answersWithheld_.exchange(true))
        noteWentWrong();
}

// The data may be cut anywhere, even inside a header or a chunk size, so all progress is kept in
// the connection between calls. One call may also hold the end of one request and the start of the
// next.
void CupsProxy::fromClient(Connection& c, const char* data, qsizetype size) {
    using Part = Connection::Part;
    if (c.server < 0) return; // silent: nothing is passed on
    const auto noteBody = [this, &c](const char* bytes, qsizetype count) {
        if (c.bodyStart.size() < 4) {
            c.bodyStart.append(bytes, std::min<qsizetype>(count, 4 - c.bodyStart.size()));
            if (c.bodyStart.size() < 4) return;
            // The operation is the high byte, then the low one: a body that begins 02 00 00 06
            // gives 0x0006, a Send-Document.
            c.operation =
                (static_cast<uchar>(c.bodyStart[2]) << 8) | static_cast<uchar>(c.bodyStart[3]);
            const Fault fault = fault_.load();
            // The exchange gives false for the first request, which passes, and true for each
            // later one, on whichever connection it comes.
            if (fault == Fault::SilentAfterOneRequest && oneRequestPassed_.exchange(true)) {
                c.requestsDropped = c.answersDropped = true;
                noteWentWrong();
            }
            if (c.operation == kCancelJob && cancelDelay_.load() > 0)
                c.heldUntil =
                    Connection::Clock::now() + std::chrono::milliseconds(cancelDelay_.load());
            if (c.operation == kGetJobAttributes) {
                // Runs on the proxy's own thread before this piece of the request is queued, so
                // all connections wait until the hook returns.
                const std::lock_guard lock(hookMutex_);
                if (jobLookHook_) jobLookHook_();
            }
            if (fault == Fault::DropCreateJobAnswer && c.operation == kCreateJob) {
                c.answersDropped = true;
                noteWentWrong();
            }
            if (c.operation == kSendDocument) {
                c.holdingEnd = c.answersDropped = fault == Fault::HoldDocumentEnd;
                c.stopAfterLimit = fault == Fault::StopReadingDocument;
                if (c.holdingEnd) noteWentWrong();
            }
        }
        if (c.operation == kSendDocument) c.documentBytes += count;
    };
    qsizetype at = 0;
    while (at < size) {
        const char* here = data + at;
        const qsizetype rest = size - at;
        switch (c.part) {
        case Part::Headers: {
            // Headers pass on byte by byte as they come; the copy in `line` serves only to find
            // their end and the length of the body.
            c.line.append(*here);
            c.toServer.append(*here);
            ++at;
            if (!c.line.endsWith("\r\n\r\n")) break;
            const QByteArray headers = c.line.toLower();
            c.line.clear();
            c.bodyStart.clear();
            c.operation = -1;
            c.documentBytes = 0;
            if (headers.contains("transfer-encoding: chunked")) {
                c.part = Part::ChunkSize;
                break;
            }
            // The 15 skips "content-length:" itself: "content-length: 120" leaves " 120", trimmed
            // to 120. Without the header the body is empty and the next byte begins new headers.
            const qsizetype length = headers.indexOf("content-length:");
            c.left = length < 0
                         ? 0
                         : headers.mid(length + 15, headers.indexOf('\r', length) - length - 15)
                               .trimmed()
                               .toLongLong();
            c.part = c.left > 0 ? Part::Body : Part::Headers;
            break;
        }
        case Part::Body:
        case Part::ChunkData: {
            // Never beyond the current body or chunk: what follows it in the buffer belongs to the
            // next part.
            qsizetype count = std::min<qint64>(c.left, rest);
            // Stops in the middle of a block of the document: what came after is never read.
            const bool stopping = c.stopAfterLimit && c.operation == kSendDocument &&
                                  c.documentBytes + count >= kStopReadingAfter;
            // With a limit of 1000, 900 bytes passed and 300 at hand, 100 more go on. The piece
            // that first reveals the operation is not cut, so the count may already be past the
            // limit; then nothing more passes.
            if (stopping) count = std::max<qint64>(0, kStopReadingAfter - c.documentBytes);
            // Must come before the append: it may decide that this very piece is dropped, and it
            // sets the faults before the server can answer.
            noteBody(here, count);
            if (!c.requestsDropped) c.toServer.append(here, count);
            at += count;
            c.left -= count;
            if (stopping) {
                c.clientNotRead = true;
                noteWentWrong();
                return;
            }
            if (c.left == 0 && c.part == Part::Body) documentPassed(c);
            if (c.left == 0) c.part = c.part == Part::Body ? Part::Headers : Part::ChunkEnd;
            break;
        }
        case Part::ChunkEnd:
            c.toServer.append(*here);
            ++at;
            // The line end after a chunk's data is not part of its size, so it is passed on here
            // uncounted.
            if (*here == '\n') c.part = Part::ChunkSize;
            break;
        case Part::ChunkSize:
        case Part::Trailer: {
            // Held back until the line is whole: the last chunk is held back for good.
            c.line.append(*here);
            ++at;
            if (!c.line.endsWith("\r\n")) break;
            if (c.part == Part::Trailer) {
                if (!c.holdingEnd) c.toServer.append(c.line);
                // An empty line ends the trailer and with it the request; other trailer lines are
                // passed and the state stays.
                if (c.line == "\r\n") {
                    c.part = Part::Headers;
                    documentPassed(c);
                }
                c.line.clear();
                break;
            }
            // The size is hexadecimal and an extension after ';' is ignored: "1a;x" gives 26, and
            // "400" gives 1024.
            c.left = c.line.left(c.line.indexOf(';') < 0 ? c.line.size() - 2 : c.line.indexOf(';'))
                         .trimmed()
                         .toLongLong(nullptr, 16);
            // A size of zero would tell the server that the document is complete; when the end is
            // held, the server goes on waiting for more.
            if (c.left > 0 || !c.holdingEnd) c.toServer.append(c.line);
            c.line.clear();
            c.part = c.left > 0 ? Part::ChunkData : Part::Trailer;
            break;
        }
        }
    }
}
