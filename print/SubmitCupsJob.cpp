#include "SubmitCupsJob.h"

#include "FileErrors.h"
#include "FileIo.h"
#include "NumbrelError.h"
#include "PrintServerConnection.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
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

// This user's jobs on the queue named `title` that still wait for their document: where the
// server made a job but its number never came back, that is the job.
QList<int> jobsWithoutDocument(const PrintServerConnection& server, const QByteArray& queue,
                               const QByteArray& title) {
    ipp_t* request = newRequest(IPP_OP_GET_JOBS, queue);
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                 "not-completed");
    static const char* const kWanted[] = {"job-id", "job-name", "job-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  std::size(kWanted), nullptr, kWanted);
    const IppAnswer answer(cupsDoRequest(server.get(), request, "/"));
    QList<int> jobs;
    if (!answer || !succeeded(answer.get())) return jobs;
    // Each job is a group of attributes; groups are parted by an attribute without a name.
    int id = 0;
    bool named = false;
    bool waiting = false;
    const auto endOfJob = [&] {
        if (id > 0 && named && waiting) jobs.append(id);
        id = 0;
        named = waiting = false;
    };
    for (ipp_attribute_t* attribute = ippFirstAttribute(answer.get()); attribute;
         attribute = ippNextAttribute(answer.get())) {
        const char* name = ippGetName(attribute);
        if (!name || ippGetGroupTag(attribute) != IPP_TAG_JOB) {
            endOfJob();
            continue;
        }
        if (!std::strcmp(name, "job-id"))
            id = ippGetInteger(attribute, 0);
        else if (!std::strcmp(name, "job-name"))
            named = title == ippGetString(attribute, 0, nullptr);
        else if (!std::strcmp(name, "job-state-reasons"))
            waiting = ippContainsString(attribute, "job-incoming");
    }
    endOfJob();
    return jobs;
}

// Best effort: the job has failed already, so a failure to cancel it adds nothing to report.
// `jobId` 0: the server never told the job's number.
void cancelJob(const QByteArray& queue, const QByteArray& title, int jobId,
               Milliseconds limit) noexcept {
    try {
        const PrintServerConnection server(std::min(limit, kCancelLimit));
        if (!server) return;
        const QList<int> jobs =
            jobId != 0 ? QList<int>{jobId} : jobsWithoutDocument(server, queue, title);
        for (const int id : jobs) {
            if (server.stoppedAnswering()) return;
            cupsCancelJob2(server.get(), queue.constData(), id, 0);
        }
    } catch (...) {
    }
}

// Sends the document read from `fd` as the job's only document, and waits for the server to
// confirm it.
void sendDocument(const PrintServerConnection& server, const QString& printer,
                  const QByteArray& queue, int jobId, const QByteArray& title, int fd) {
    http_t* http = server.get();
    const http_status_t started =
        cupsStartDocument(http, queue.constData(), jobId, title.constData(), CUPS_FORMAT_PDF, 1);
    if (started != HTTP_STATUS_CONTINUE)
        throw NumbrelError(refusal(printer, server.failure(started)));
    const auto unreadable = [](int error) {
        return NumbrelError(QStringLiteral("The print job's document could not be read back: %1")
                                .arg(FileErrorText(error)));
    };
    if (::lseek(fd, 0, SEEK_SET) != 0) throw unreadable(errno);
    std::array<char, kChunkBytes> buffer;
    for (;;) {
        std::size_t count = 0;
        if (const int error = ReadSome(fd, buffer.data(), buffer.size(), count))
            throw unreadable(error);
        if (count == 0) break;
        // The server may refuse the document before its end (one too large, say).
        const http_status_t status = cupsWriteRequestData(http, buffer.data(), count);
        if (status != HTTP_STATUS_CONTINUE)
            throw NumbrelError(refusal(printer, server.failure(status)));
    }
    // Printed only once the server says so: no answer is no confirmation. (The library's
    // cupsFinishDocument() gives the earlier request's status when no answer comes.)
    const IppAnswer answer(cupsGetResponse(http, "/"));
    if (!answer) throw NumbrelError(refusal(printer, server.failure(httpGetStatus(http))));
    if (!succeeded(answer.get())) throw NumbrelError(refusal(printer, answerWords(answer.get())));
}

} // namespace

void SubmitCupsJob(const CupsJob& job, int fd, Milliseconds timeLimit) {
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
    try {
        if (!made)
            throw NumbrelError(refusal(job.queue, server.failure(httpGetStatus(server.get()))));
        if (ipp_attribute_t* id = ippFindAttribute(made.get(), "job-id", IPP_TAG_INTEGER))
            jobId = std::max(0, ippGetInteger(id, 0));
        if (jobId == 0)
            throw NumbrelError(
                refusal(job.queue, QStringLiteral("the print server did not number the job")));
        sendDocument(server, job.queue, queue, jobId, title, fd);
    } catch (...) {
        // A document cut short is dropped with its connection, never finished, and the job the
        // server made is cancelled, or looked for and cancelled when its number never came.
        server.close();
        cancelJob(queue, title, jobId, timeLimit);
        throw;
    }
}

} // namespace numbrel
