#include "CupsJob.h"

#include "NumbrelError.h"

#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>
#include <QStringList>

#include <cups/cups.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace numbrel {

namespace {

// Where Qt's print dialog leaves the server options it offers beside the printer's own
// settings: name, value, name, value...
const auto kDialogCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// Blocks of the document sent per write: a small buffer whatever the document's size.
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr int kConnectTimeoutMs = 30000;

QString refusal(const QString& queue, const QString& why) {
    return QStringLiteral("The printer \"%1\" did not take the job: %2").arg(queue, why);
}

QString serverWords() {
    return QString::fromUtf8(cupsLastErrorString());
}

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

Connection connectToServer() {
    return Connection(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                   kConnectTimeoutMs, nullptr));
}

// Best effort: the job is refused already, so a failure to cancel it adds nothing to report.
void cancelJob(const QByteArray& queue, int jobId) {
    if (Connection http = connectToServer())
        cupsCancelJob2(http.get(), queue.constData(), jobId, 0);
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

// Asks the server for a job on the queue; its id, or 0 with the server's answer left for
// cupsLastErrorString(). Asked directly, so that the answer is the server's own: the library's
// cupsCreateJob() looks the queue up first and says only "No such file or directory" for a
// queue that has gone.
int createJob(http_t* http, const QByteArray& queue, const QByteArray& title,
              const OptionList& options) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.constData());
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    if (!title.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                     title.constData());
    cupsEncodeOptions2(request, options.count(), options.options(), IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, options.count(), options.options(), IPP_TAG_JOB);
    ipp_t* response = cupsDoRequest(http, request, "/"); // takes the request
    int jobId = 0;
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
        if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
            jobId = ippGetInteger(id, 0);
    }
    ippDelete(response);
    return jobId;
}

} // namespace

bool PrintsToCupsQueue(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty() &&
           !printer.printerName().isEmpty();
}

CupsJob CupsJobFor(const QPrinter& printer) {
    CupsJob job;
    job.queue = printer.printerName();
    job.title = printer.docName();
    auto add = [&job](const QByteArray& name, const QByteArray& value) {
        job.options.append(qMakePair(name, value));
    };
    const QPageLayout layout = printer.pageLayout();
    add("media", layout.pageSize().key().toUtf8());
    const int copies = printer.copyCount();
    if (copies > 1) {
        add("copies", QByteArray::number(copies));
        if (printer.collateCopies()) add("Collate", "True");
    }
    const bool portrait = layout.orientation() == QPageLayout::Portrait;
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        add("sides", "one-sided");
        break;
    case QPrinter::DuplexAuto:
        add("sides", portrait ? "two-sided-long-edge" : "two-sided-short-edge");
        break;
    case QPrinter::DuplexLongSide:
        add("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        add("sides", "two-sided-short-edge");
        break;
    }
    if (!portrait) add("landscape", "");
    const QStringList chosen = printer.printEngine()->property(kDialogCupsOptions).toStringList();
    for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
        add(chosen.at(i).toUtf8(), chosen.at(i + 1).toUtf8());
    return job;
}

void SubmitCupsJob(const CupsJob& job, int fd) {
    // The server knows a queue by its name; an instance only stands for saved settings.
    const QByteArray queue = job.queue.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray title = job.title.toUtf8();
    const OptionList options(job.options);

    const Connection http = connectToServer();
    if (!http)
        throw NumbrelError(refusal(
            job.queue, QStringLiteral("the print server is not running or cannot be reached")));
    const int jobId = createJob(http.get(), queue, title, options);
    if (jobId == 0) throw NumbrelError(refusal(job.queue, serverWords()));

    auto refused = [&](const QString& why) {
        cancelJob(queue, jobId);
        return NumbrelError(refusal(job.queue, why));
    };
    if (cupsStartDocument(http.get(), queue.constData(), jobId, title.constData(), CUPS_FORMAT_PDF,
                          1) != HTTP_STATUS_CONTINUE)
        throw refused(serverWords());
    if (::lseek(fd, 0, SEEK_SET) != 0) throw refused(QString::fromLocal8Bit(std::strerror(errno)));
    std::array<char, kChunkBytes> buffer;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            cupsFinishDocument(http.get(), queue.constData());
            throw refused(why);
        }
        if (count == 0) break;
        if (cupsWriteRequestData(http.get(), buffer.data(), static_cast<std::size_t>(count)) !=
            HTTP_STATUS_CONTINUE) {
            // The server answers a refused document here, or in the request's status below.
            cupsFinishDocument(http.get(), queue.constData());
            throw refused(serverWords());
        }
    }
    if (cupsFinishDocument(http.get(), queue.constData()) > IPP_STATUS_OK_CONFLICTING)
        throw refused(serverWords());
}

} // namespace numbrel
