#include "SubmitCupsJob.h"

#include "BackgroundWork.h"
#include "FileErrors.h"
#include "FileHandle.h"
#include "FileIo.h"
#include "NumbrelError.h"
#include "PrintProgress.h"
#include "PrintServerConnection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace numbrel {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using Stop = BackgroundWork::Stop;

// Blocks of the document sent per write: a small buffer whatever the document's size.
constexpr std::size_t kChunkBytes = 64 * 1024;
// A job given up on is cancelled over a connection of its own. A server that has just stopped
// answering is unlikely to answer that, and the user has waited long enough already.
constexpr Milliseconds kCancelLimit{5000};
// After the user's Cancel, how long the window thread waits for the server to confirm the job
// cancelled: with a wait's tick before it, the print ends within 100 ms of the click.
constexpr Milliseconds kCancelGrace{70};

QString refusal(const QString& queue, const QString& why) {
    return QStringLiteral("The printer \"%1\" did not take the job: %2").arg(queue, why);
}

QString unreadable(int error) {
    return QStringLiteral("The print job's document could not be read back: %1")
        .arg(FileErrorText(error));
}

// The server's own words for an answer that is not a success.
QString answerWords(ipp_t* answer) {
    if (ipp_attribute_t* message = ippFindAttribute(answer, "status-message", IPP_TAG_TEXT)) {
        const char* text = ippGetString(message, 0, nullptr);
        if (text && *text) return QString::fromUtf8(text);
    }
    return QString::fromUtf8(ippErrorString(ippGetStatusCode(answer)));
}

bool succeeded(ipp_t* answer) {
    return ippGetStatusCode(answer) <= IPP_STATUS_OK_CONFLICTING;
}

QByteArray printerUri(const QByteArray& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.constData());
    return QByteArray(uri);
}

ipp_t* newRequest(ipp_op_t operation, const QByteArray& queue) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(queue).constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

class OptionList {
public:
    explicit OptionList(const CupsOptions& options) {
        for (const auto& [name, value] : options)
            count_ = cupsAddOption(name.constData(), value.constData(), count_, &options_);
    }
    ~OptionList() { cupsFreeOptions(count_, options_); }
    OptionList(const OptionList&) = delete;
    OptionList& operator=(const OptionList&) = delete;
    int count() const { return count_; }
    cups_option_t* options() const { return options_; }

private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

// What the server says of a job: its state and how many documents it has; 0 and -1 where it
// does not say.
struct JobLook {
    int state = 0;
    int documents = -1;
};

JobLook lookAt(const PrintServerConnection& server, const QByteArray& queue, int jobId) {
    ipp_t* request = newRequest(IPP_OP_GET_JOB_ATTRIBUTES, queue);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    static const char* const kAsked[] = {"job-state", "number-of-documents"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  kAsked);
    const IppAnswer answer(cupsDoRequest(server.get(), request, "/"));
    JobLook look;
    if (!answer || !succeeded(answer.get())) return look;
    if (ipp_attribute_t* state = ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM))
        look.state = ippGetInteger(state, 0);
    if (ipp_attribute_t* count =
            ippFindAttribute(answer.get(), "number-of-documents", IPP_TAG_INTEGER))
        look.documents = ippGetInteger(count, 0);
    return look;
}

// The hand-over itself, on a thread of its own; the window thread reads `sent` and `jobId`
// while it runs, and the outcome once it has ended.
class HandOver {
public:
    HandOver(const CupsJob& job, FileHandle document, qint64 total, Milliseconds limit,
             PrintServerAddress address)
        : shown_(job.queue), queue_(job.queue.section(QLatin1Char('/'), 0, 0).toUtf8()),
          title_(job.title.toUtf8()), titleShown_(job.title), options_(job.options),
          document_(std::move(document)), total_(total), limit_(limit),
          address_(std::move(address)) {}

    void run(const Stop& stop);

    enum class Result { Printed, Failed, Cancelled };
    Result result() const { return result_; }
    const QString& failure() const { return failure_; }
    qint64 sent() const { return sent_.load(); }
    qint64 total() const { return total_; }
    // What to tell the user when the server has not yet confirmed the job cancelled.
    QString cancelNotConfirmed() const {
        const int id = jobId_.load();
        const QString start =
            QStringLiteral("The print was cancelled, but the print server did not confirm it: ");
        if (id == 0)
            return start + QStringLiteral("a job named \"%1\" may still be in the queue of the "
                                          "printer \"%2\"")
                               .arg(titleShown_, shown_);
        return start + QStringLiteral("it may still be in the queue of the printer \"%1\" as "
                                      "job %2")
                           .arg(shown_)
                           .arg(id);
    }

private:
    Clock::time_point stepDeadline() const { return Clock::now() + limit_; }
    void sendDocument(PrintServerConnection& server, const Stop& stop, int id);
    // The server's answer to the whole document did not come.
    void unanswered(PrintServerConnection& server, const Stop& stop, int id);
    // Whether a look at the job, once the whole document went out, settles what became of it:
    // printed, or cancelled or aborted on the server (a failure, then).
    bool settledBy(const JobLook& look);
    void notConfirmed(const QString& why, int id);
    // Cancels the job by its number over a connection of its own, then drops the document's
    // connection. True once the server has the job cancelled (or aborted).
    bool dropAndCancel(PrintServerConnection& server, int id) const;
    // The document did not reach the server whole: the job is cancelled, and the user told.
    void cutShort(PrintServerConnection& server, const QString& why, int id);
    void cancelledByUser(PrintServerConnection& server, int id);
    void fail(const QString& why) {
        result_ = Result::Failed;
        failure_ = why;
    }

    const QString shown_; // the queue as the dialog named it
    const QByteArray queue_;
    const QByteArray title_;
    const QString titleShown_;
    const CupsOptions options_;
    FileHandle document_;
    const qint64 total_;
    const Milliseconds limit_;
    const PrintServerAddress address_;
    std::atomic<qint64> sent_{0};
    std::atomic<int> jobId_{0};
    Result result_ = Result::Failed;
    QString failure_;
};

void HandOver::run(const Stop& stop) {
    address_.useOnThisThread();
    PrintServerConnection server(address_, stepDeadline(), &stop);
    if (!server) {
        if (server.stopped()) {
            result_ = Result::Cancelled;
            return;
        }
        return fail(refusal(shown_, server.stoppedAnswering()
                                        ? QStringLiteral("the print server stopped answering")
                                        : QStringLiteral("the print server is not running or "
                                                         "cannot be reached")));
    }
    // Asked directly, so that a refusal is in the server's own words: the library's
    // cupsCreateJob() looks the queue up first and says only "No such file or directory" for a
    // queue that has gone.
    const OptionList options(options_);
    ipp_t* request = newRequest(IPP_OP_CREATE_JOB, queue_);
    if (!title_.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                     title_.constData());
    cupsEncodeOptions2(request, options.count(), options.options(), IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, options.count(), options.options(), IPP_TAG_JOB);
    const IppAnswer made(cupsDoRequest(server.get(), request, "/")); // takes the request
    if (made && !succeeded(made.get()))                              // refused: no job was made
        return fail(refusal(shown_, answerWords(made.get())));
    int id = 0;
    if (made) {
        if (ipp_attribute_t* number = ippFindAttribute(made.get(), "job-id", IPP_TAG_INTEGER))
            id = std::max(0, ippGetInteger(number, 0));
    }
    if (id == 0) {
        // The server may have made the job without saying which it is. It is left alone, as
        // every other job of that name is: one of them may be another instance's.
        if (server.stopped()) return fail(cancelNotConfirmed());
        const QString why = made ? QStringLiteral("the print server did not number the job")
                                 : server.failure(httpGetStatus(server.get()));
        return fail(QStringLiteral("The print job for the printer \"%1\" was not confirmed: %2. "
                                   "A job named \"%3\" may still be in the printer's queue")
                        .arg(shown_, why, titleShown_));
    }
    jobId_.store(id);
    if (stop.load()) return cancelledByUser(server, id);
    sendDocument(server, stop, id);
}

void HandOver::sendDocument(PrintServerConnection& server, const Stop& stop, int id) {
    http_t* http = server.get();
    server.startStep(stepDeadline());
    const http_status_t started =
        cupsStartDocument(http, queue_.constData(), id, title_.constData(), CUPS_FORMAT_PDF, 1);
    if (server.stopped()) return cancelledByUser(server, id);
    if (started >= HTTP_STATUS_MULTIPLE_CHOICES) { // refused: too large, say
        dropAndCancel(server, id);
        return fail(refusal(shown_, server.failure(started)));
    }
    if (started != HTTP_STATUS_CONTINUE) return cutShort(server, server.failure(started), id);
    if (::lseek(document_.get(), 0, SEEK_SET) != 0) {
        const int error = errno;
        dropAndCancel(server, id);
        return fail(unreadable(error));
    }
    std::array<char, kChunkBytes> buffer;
    for (;;) {
        std::size_t count = 0;
        if (const int error = ReadSome(document_.get(), buffer.data(), buffer.size(), count)) {
            dropAndCancel(server, id);
            return fail(unreadable(error));
        }
        if (count == 0) break;
        server.startStep(stepDeadline());
        const http_status_t status = cupsWriteRequestData(http, buffer.data(), count);
        if (server.stopped() || stop.load()) return cancelledByUser(server, id);
        // The server may refuse the document before its end (one too large, say).
        if (status >= HTTP_STATUS_MULTIPLE_CHOICES) {
            dropAndCancel(server, id);
            return fail(refusal(shown_, server.failure(status)));
        }
        if (status != HTTP_STATUS_CONTINUE) return cutShort(server, server.failure(status), id);
        sent_ += static_cast<qint64>(count);
    }
    // Printed only once the server says so: no answer is no confirmation. (The library's
    // cupsFinishDocument() gives the earlier request's status when no answer comes.)
    server.startStep(stepDeadline());
    const IppAnswer answer(cupsGetResponse(http, "/"));
    if (!answer) return unanswered(server, stop, id);
    if (!succeeded(answer.get())) {
        dropAndCancel(server, id);
        return fail(refusal(shown_, answerWords(answer.get())));
    }
    // A job that was cancelled or aborted meanwhile, by whatever or whoever, is not printed.
    server.startStep(stepDeadline());
    JobLook look = lookAt(server, queue_, id);
    look.documents = std::max(1, look.documents); // as the server has just said
    if (!settledBy(look)) notConfirmed(server.failure(httpGetStatus(http)), id);
}

void HandOver::unanswered(PrintServerConnection& server, const Stop& stop, int id) {
    if (server.stopped() || stop.load()) return cancelledByUser(server, id);
    // An answer, but not one of the print protocol: the server refused the document.
    const http_status_t status = httpGetStatus(server.get());
    if (!server.stoppedAnswering() && status >= HTTP_STATUS_MULTIPLE_CHOICES) {
        dropAndCancel(server, id);
        return fail(refusal(shown_, server.failure(status)));
    }
    // The whole document went out, and the server may have all of it: a job that may be
    // printing is not cancelled on a guess. The server is asked about it afresh, while the
    // document's connection is still open: what it says is what it made of the document as
    // sent, not of one whose connection has since ended.
    const QString why = server.failure(status);
    const PrintServerConnection fresh(address_, stepDeadline());
    const JobLook look = fresh ? lookAt(fresh, queue_, id) : JobLook{};
    // It has none of the document, and never gets the rest now.
    if (look.state != 0 && look.documents == 0 && look.state != IPP_JSTATE_CANCELED &&
        look.state != IPP_JSTATE_ABORTED)
        return cutShort(server, why, id);
    server.close();
    if (!settledBy(look)) notConfirmed(why, id);
}

bool HandOver::settledBy(const JobLook& look) {
    switch (look.state) {
    case IPP_JSTATE_CANCELED:
        fail(refusal(shown_, QStringLiteral("the job was cancelled on the print server")));
        return true;
    case IPP_JSTATE_ABORTED:
        fail(refusal(shown_, QStringLiteral("the print server aborted the job")));
        return true;
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_HELD:
    case IPP_JSTATE_PROCESSING:
    case IPP_JSTATE_STOPPED:
    case IPP_JSTATE_COMPLETED:
        if (look.documents < 1) return false;
        result_ = Result::Printed;
        return true;
    default:
        return false;
    }
}

void HandOver::notConfirmed(const QString& why, int id) {
    fail(QStringLiteral("The print job for the printer \"%1\" was not confirmed: %2. It may have "
                        "printed, or may still be in the printer's queue as job %3")
             .arg(shown_, why)
             .arg(id));
}

bool HandOver::dropAndCancel(PrintServerConnection& server, int id) const {
    // Cancelled while the document's connection is still open: the job is gone before the
    // server sees the document end, however it then takes a document cut off.
    const PrintServerConnection canceller(address_, Clock::now() + std::min(limit_, kCancelLimit));
    bool cancelled = false;
    if (canceller) {
        cancelled = cupsCancelJob2(canceller.get(), queue_.constData(), id, 0) == IPP_STATUS_OK;
        if (!cancelled) {
            const int state = lookAt(canceller, queue_, id).state;
            cancelled = state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED;
        }
    }
    server.close();
    return cancelled;
}

void HandOver::cutShort(PrintServerConnection& server, const QString& why, int id) {
    if (dropAndCancel(server, id))
        fail(QStringLiteral("The print job for the printer \"%1\" was cut short: %2. The job was "
                            "cancelled, and nothing of it was printed")
                 .arg(shown_, why));
    else
        fail(QStringLiteral("The print job for the printer \"%1\" was cut short: %2. It may still "
                            "be in the printer's queue as job %3")
                 .arg(shown_, why)
                 .arg(id));
}

void HandOver::cancelledByUser(PrintServerConnection& server, int id) {
    if (dropAndCancel(server, id))
        result_ = Result::Cancelled;
    else
        fail(cancelNotConfirmed());
}

} // namespace

void SubmitCupsJob(const CupsJob& job, int fd, Milliseconds timeLimit,
                   const SendProgress& progress) {
    // The hand-over reads a document of its own: it may outlive this call.
    FileHandle document(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    struct stat status {};
    if (!document.valid() || ::fstat(document.get(), &status) != 0)
        throw NumbrelError(unreadable(errno));
    const qint64 total = status.st_size;
    if (progress && !progress(0, total)) throw PrintCancelled{};
    auto handOver = std::make_shared<HandOver>(job, std::move(document), total, timeLimit,
                                               PrintServerAddress::ofThisThread());
    BackgroundWork work([handOver](const Stop& stop) { handOver->run(stop); });
    const auto live = [&] { return !progress || progress(handOver->sent(), handOver->total()); };
    if (WaitWithWindowLive(work, live) == WaitEnd::Cancelled && !work.waitFor(kCancelGrace))
        throw NumbrelError(handOver->cancelNotConfirmed());
    work.rethrowFailure();
    switch (handOver->result()) {
    case HandOver::Result::Printed:
        return;
    case HandOver::Result::Cancelled:
        throw PrintCancelled{};
    case HandOver::Result::Failed:
        break;
    }
    throw NumbrelError(handOver->failure());
}

} // namespace numbrel
