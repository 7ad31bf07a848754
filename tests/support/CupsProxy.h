#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

// A print server that misbehaves on request: a proxy on a Unix socket of its own in front of a
// real server's socket (CupsServer), passing everything on both ways until it is told to go
// wrong. It reads the requests as they pass (HTTP, with the IPP operation at the start of each
// body), so it can go wrong at the one request a case is about. It runs on a thread of its own:
// the test's thread is inside Print while the proxy misbehaves.
class CupsProxy {
public:
    enum class Fault {
        None,
        // Takes connections made from now on and reads what comes on them, but passes nothing on
        // and answers nothing: a server that has stopped answering.
        Silent,
        // Passes the first request made from now on, and its answer; every later request is
        // read and dropped, and nothing more comes back on its connection: a server that
        // answered one look and then stopped answering.
        SilentAfterOneRequest,
        // Passes a Create-Job on, so the server makes the job, but nothing the server says on
        // that connection from then on comes back.
        DropCreateJobAnswer,
        // Passes a Send-Document on but for its closing bytes, and nothing comes back: the client
        // has sent the whole document, and the server still waits for its end.
        HoldDocumentEnd,
        // Stops reading a Send-Document once kStopReadingAfter bytes of it have passed, in the
        // middle of one of its blocks: what the client sends after them is never read.
        StopReadingDocument,
        // Passes everything on, but holds each part of every answer back for the answer delay
        // (setAnswerDelay) before it passes it on: a server that answers, late.
        LateAnswers,
        // Passes everything on, but once a Send-Document has passed whole, nothing more the
        // server says comes back, on any connection: the server has the job, and its answers
        // are lost on the way.
        WithholdAnswersAfterDocument,
    };
    static constexpr qint64 kStopReadingAfter = 100 * 1024;

    explicit CupsProxy(const QString& serverSocket);
    ~CupsProxy();
    CupsProxy(const CupsProxy&) = delete;
    CupsProxy& operator=(const CupsProxy&) = delete;

    // Listens and starts passing on; false, with the reason in error(), when it cannot.
    bool start();
    QString socketPath() const { return socket_; }
    QString error() const { return error_; }
    // The fault for requests (and for Silent, connections) from now on.
    void setFault(Fault fault) {
        wentWrongAt_.store(kNever);
        oneRequestPassed_.store(false);
        answersWithheld_.store(false);
        fault_.store(fault);
    }
    // How late LateAnswers passes each part of an answer on.
    void setAnswerDelay(std::chrono::milliseconds delay) { answerDelay_.store(delay.count()); }
    // Whatever the fault, a Cancel-Job request reaches the server this much later than it comes.
    void setCancelDelay(std::chrono::milliseconds delay) { cancelDelay_.store(delay.count()); }
    // Runs `hook` on the proxy's thread as each Get-Job-Attributes request starts to pass, before
    // the server has it: what the hook has the server do comes before the server's answer.
    void setJobLookHook(std::function<void()> hook) {
        const std::lock_guard lock(hookMutex_);
        jobLookHook_ = std::move(hook);
    }
    // When the fault set last first took effect on a connection (the client's wait for the
    // server starts there, whatever came before it, such as laying a listing out); none if it
    // has not yet.
    std::optional<std::chrono::steady_clock::time_point> wentWrongAt() const;

private:
    struct Connection;
    void serve();
    void accept();
    // Passes what the client sent on, or holds it back, as the fault wants.
    void fromClient(Connection& connection, const char* data, qsizetype size);
    // A Send-Document has passed to the server whole.
    void documentPassed(const Connection& connection);
    void noteWentWrong();

    static constexpr std::chrono::steady_clock::rep kNever = 0;

    QTemporaryDir folder_;
    QString serverSocket_;
    QString socket_;
    QString error_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};            // written to stop the thread
    std::list<Connection> connections_; // the thread's own
    std::atomic<Fault> fault_{Fault::None};
    std::atomic<bool> oneRequestPassed_{false};
    std::atomic<bool> answersWithheld_{false};
    std::atomic<std::chrono::milliseconds::rep> answerDelay_{0};
    std::atomic<std::chrono::milliseconds::rep> cancelDelay_{0};
    std::mutex hookMutex_;
    std::function<void()> jobLookHook_;
    std::atomic<std::chrono::steady_clock::rep> wentWrongAt_{kNever};
    std::thread thread_;
};
