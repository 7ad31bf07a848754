#include "SubmitCupsJob.h"

#include "FileErrors.h"
#include "FileIo.h"
#include "NumbrelError.h"
#include "PrintServerConnection.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

namespace numbrel {

namespace {

using Milliseconds = std::chrono::milliseconds;

// Blocks of the document sent per write: a small buffer whatever the document's size.
constexpr std::size_t kChunkBytes = 64 * 1024;
// A job given up on is cancelled over a connection of its own. A server that has just stopped
// answering is unlikely to answer that, and the window has waited long enough already.
constexpr Milliseconds kCancelLimit{5000};

QString refusal(const QString& queue, const QString& why) {
    return QStringLiteral("The printer \"%1\" did not take the job: %2").arg(queue, why);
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

// Asks the server for a job on the queue. Asked directly, so that a refusal is in the server's
// own words: the library's cupsCreateJob() looks the queue up first and says only "No such
// file or directory" for a queue that has gone.
IppAnswer createJob(const PrintServerConnection& server, const QByteArray& queue,
                    const QByteArray& title, const OptionList& options) {
    ipp_t* request = newRequest(IPP_OP_CREATE_JOB, queue);
    if (!title.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                     title.constData());
    cupsEncodeOptions2(request, options.count(), options.options(), IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, options.count(), options.options(), IPP_TAG_JOB);
    return IppAnswer(cupsDoRequest(server.get(), request, "/")); // takes the request
}

// Best effort: the job has failed already, so a failure to cancel it adds nothing to report.
// Only a job whose number the server gave is cancelled: a job found by its name or state could
// as well be another instance's.
void cancelJob(const QByteArray& queue, int jobId, Milliseconds limit) noexcept {
    try {
        const PrintServerConnection server(std::min(limit, kCancelLimit));
        if (server) cupsCancelJob2(server.get(), queue.constData(), jobId, 0);
    } catch (...) {
    }
}

// The job's state as the server has it now, or 0 when the server does not say.
int jobState(const PrintServerConnection& server, const QByteArray& queue, int jobId) {
    ipp_t* request = newRequest(IPP_OP_GET_JOB_ATTRIBUTES, queue);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    const IppAnswer answer(cupsDoRequest(server.get(), request, "/"));
    if (!answer || !succeeded(answer.get())) return 0;
    ipp_attribute_t* state = ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM);
    return state ? ippGetInteger(state, 0) : 0;
}

// Sends the document read from `fd` as the job's only document, and waits for the server to
// confirm it.
void sendDocument(const PrintServerConnection& server, const QString& printer,
                  const QByteArray& queue, int jobId, const QByteArray& title, int fd,
                  const SendProgress& progress) {
    http_t* http = server.get();
    const http_status_t started =
        cupsStartDocument(http, queue.constData(), jobId, title.constData(), CUPS_FORMAT_PDF, 1);
    if (started != HTTP_STATUS_CONTINUE)
        throw NumbrelError(refusal(printer, server.failure(started)));
    const auto unreadable = [](int error) {
        return NumbrelError(QStringLiteral("The print job's document could not be read back: %1")
                                .arg(FileErrorText(error)));
    };
    const off_t total = ::lseek(fd, 0, SEEK_END);
    if (total < 0 || ::lseek(fd, 0, SEEK_SET) != 0) throw unreadable(errno);
    std::array<char, kChunkBytes> buffer;
    qint64 sent = 0;
    for (;;) {
        if (progress) progress(sent, total);
        std::size_t count = 0;
        if (const int error = ReadSome(fd, buffer.data(), buffer.size(), count))
            throw unreadable(error);
        if (count == 0) break;
        // The server may refuse the document before its end (one too large, say).
        const http_status_t status = cupsWriteRequestData(http, buffer.data(), count);
        if (status != HTTP_STATUS_CONTINUE)
            throw NumbrelError(refusal(printer, server.failure(status)));
        sent += static_cast<qint64>(count);
    }
    // Printed only once the server says so: no answer is no confirmation. (The library's
    // cupsFinishDocument() gives the earlier request's status when no answer comes.)
    const IppAnswer answer(cupsGetResponse(http, "/"));
    if (!answer) throw NumbrelError(refusal(printer, server.failure(httpGetStatus(http))));
    if (!succeeded(answer.get())) throw NumbrelError(refusal(printer, answerWords(answer.get())));
    // A job that was cancelled or aborted meanwhile, by whatever or whoever, is not printed.
    switch (jobState(server, queue, jobId)) {
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_HELD:
    case IPP_JSTATE_PROCESSING:
    case IPP_JSTATE_STOPPED:
    case IPP_JSTATE_COMPLETED:
        return;
    case IPP_JSTATE_CANCELED:
        throw NumbrelError(
            refusal(printer, QStringLiteral("the job was cancelled on the print server")));
    case IPP_JSTATE_ABORTED:
        throw NumbrelError(refusal(printer, QStringLiteral("the print server aborted the job")));
    default:
        throw NumbrelError(refusal(printer, server.failure(httpGetStatus(http))));
    }
}

} // namespace

void SubmitCupsJob(const CupsJob& job, int fd, Milliseconds timeLimit,
                   const SendProgress& progress) {
    // The server knows a queue by its name; an instance only stands for saved settings.
    const QByteArray queue = job.queue.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray title = job.title.toUtf8();
    const OptionList options(job.options);

    PrintServerConnection server(timeLimit);
    if (!server)
        throw NumbrelError(refusal(
            job.queue, QStringLiteral("the print server is not running or cannot be reached")));
    const IppAnswer made = createJob(server, queue, title, options);
    if (made && !succeeded(made.get())) // refused: no job was made
        throw NumbrelError(refusal(job.queue, answerWords(made.get())));
    int jobId = 0;
    if (made) {
        if (ipp_attribute_t* id = ippFindAttribute(made.get(), "job-id", IPP_TAG_INTEGER))
            jobId = std::max(0, ippGetInteger(id, 0));
    }
    if (jobId == 0) {
        // The server may have made the job without saying which it is. It is left alone, as
        // every other job of that name is: one of them may be another instance's.
        const QString why = made ? QStringLiteral("the print server did not number the job")
                                 : server.failure(httpGetStatus(server.get()));
        throw NumbrelError(
            refusal(job.queue, why) +
            QStringLiteral(". A job named \"%1\" may still be in the printer's queue")
                .arg(job.title));
    }
    try {
        sendDocument(server, job.queue, queue, jobId, title, fd, progress);
    } catch (...) {
        // A document cut short is dropped with its connection, never finished, and the job the
        // server made is cancelled.
        server.close();
        cancelJob(queue, jobId, timeLimit);
        throw;
    }
}

} // namespace numbrel
