/*
 * Runs a cupsd process inside a temporary folder and asks it about its jobs. The constructor makes
 * the folders, writes both configuration files and points CUPS clients at the socket; start() then
 * launches the daemon and polls that socket until a connection succeeds. Job queries open a
 * connection of their own and close it on return, while documents and the error log are read
 * straight from the daemon's folders. A caller takes jobIds() before printing and hands the list
 * to jobsSince() or printedDocument() to find what the print made.
 */
#include "CupsServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <cups/cups.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace {

// The folders the server's programs live in, whether or not they are on the PATH.
const QStringList kProgramFolders{"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
// A Unix socket's path has room for 107 characters.
constexpr qsizetype kMaxSocketPath = 100;
// Applies separately to launching the daemon, to polling it, to each connection attempt and to
// each tool admin() runs, so a failing start() can last longer than this.
constexpr int kStartMs = 20000;
constexpr int kStopMs = 10000;
constexpr int kJobEndMs = 20000;

// Falls back to the bare name when nothing is found, so that starting it fails and QProcess
// supplies the reason.
QString program(const QString& name) {
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty()) found = QStandardPaths::findExecutable(name, kProgramFolders);
    return found.isEmpty() ? name : found;
}

bool writeFile(const QString& name, const QString& text) {
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) == text.toUtf8().size();
}

// The 16 leaves room for "/cups.sock" (10 characters) after the folder's name. The name adds 20
// characters, so a temporary path of up to 63 is used (63 + 20 + 16 = 99); a longer one gives way
// to /tmp.
QString tempTemplate() {
    const QString preferred = QDir::tempPath() + QStringLiteral("/numbrel-cups-XXXXXX");
    return preferred.size() + 16 < kMaxSocketPath ? preferred
                                                  : QStringLiteral("/tmp/numbrel-cups-XXXXXX");
}

using Connection = std::unique_ptr<http_t, decltype(&httpClose)>;

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

} // namespace

CupsServer::CupsServer(bool keepDocuments) : root_(tempTemplate()), keepDocuments_(keepDocuments) {
    socket_ = path(QStringLiteral("cups.sock"));
    // These must exist before writeConfiguration(), which opens its files in conf and does not
    // create folders.
    for (const char* folder : {"conf", "spool/tmp", "cache", "state", "log"})
        QDir(root_.path()).mkpath(QString::fromLatin1(folder));
    writeConfiguration();
    // Every client in this process, and every program it starts, talks to this server only.
    qputenv("CUPS_SERVER", QFile::encodeName(socket_));
    // The variable above is inherited by the tools admin() starts; this call sets the server for
    // the calling thread.
    cupsSetServer(QFile::encodeName(socket_).constData());
}

CupsServer::~CupsServer() {
    stop();
}

void CupsServer::writeConfiguration() {
    // Anyone on the socket may do anything.
    const QString server = QStringLiteral(R"(Listen %1
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
PreserveJobFiles %2
PreserveJobHistory Yes
MaxRequestSize %3
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)")
                               .arg(socket_, keepDocuments_ ? "Yes" : "No")
                               .arg(maxRequestBytes_);
    // jobDocument() and log() read from the spool and log folders named here, so the paths must
    // change together.
    const QString files =
        QStringLiteral(R"(ServerRoot %1
RequestRoot %2
TempDir %2/tmp
CacheDir %3
StateDir %4
ErrorLog %5/error_log
AccessLog %5/access_log
PageLog %5/page_log
Printcap %4/printcap
)")
            .arg(path("conf"), path("spool"), path("cache"), path("state"), path("log"));
    writeFile(path("conf/cupsd.conf"), server);
    writeFile(path("conf/cups-files.conf"), files);
}

http_t* CupsServer::connect() const {
    return httpConnect2(QFile::encodeName(socket_).constData(), ippPort(), nullptr, AF_UNSPEC,
                        HTTP_ENCRYPTION_NEVER, 1, kStartMs, nullptr);
}

bool CupsServer::start() {
    if (isRunning()) return true;
    error_.clear();
    if (!root_.isValid()) {
        error_ = QStringLiteral("no temporary folder: ") + root_.errorString();
        return false;
    }
    daemon_.setProgram(program(QStringLiteral("cupsd")));
    // -f keeps cupsd in the foreground: daemon_ is then the server itself, and its state, output
    // and signals are the server's.
    daemon_.setArguments({"-f", "-c", path("conf/cupsd.conf"), "-s", path("conf/cups-files.conf")});
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // Gone with the process that started it, however that process ends.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon_.start();
    if (!daemon_.waitForStarted(kStartMs)) {
        error_ = QStringLiteral("cupsd did not start: ") + daemon_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired()) {
        // Doubles as the pause between attempts and as the check for a daemon that exited early,
        // for instance over its configuration, which ends the wait at once.
        if (daemon_.waitForFinished(20)) break;
        if (Connection(connect(), &httpClose)) return true;
    }
    error_ = QStringLiteral("cupsd does not answer on %1: %2\n%3")
                 .arg(socket_, QString::fromLocal8Bit(daemon_.readAll()), log());
    stop();
    return false;
}

// Asks with SIGTERM first and kills only after kStopMs, so the worst case is two such waits.
void CupsServer::stop() {
    if (!isRunning()) return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(kStopMs)) {
        daemon_.kill();
        daemon_.waitForFinished(kStopMs);
    }
}

bool CupsServer::setMaxRequestSize(qint64 bytes) {
    if (bytes == maxRequestBytes_) return true;
    maxRequestBytes_ = bytes;
    // cupsd reads the limit when it starts, so a stopped server needs only the new file and a
    // running one a restart.
    writeConfiguration();
    if (!isRunning()) return true;
    stop();
    return start();
}

bool CupsServer::admin(const QString& name, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program(name), arguments);
    // False on a timeout as well as when the tool could not be started; errorString() below tells
    // these from a tool that ran and failed.
    const bool done = tool.waitForFinished(kStartMs);
    const QString output = QString::fromLocal8Bit(tool.readAll());
    if (done && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) return true;
    error_ = QStringLiteral("%1 %2 failed: %3 %4")
                 .arg(name, arguments.join(' '), output, tool.errorString());
    return false;
}

bool CupsServer::addQueue(const QString& name) {
    // A raw queue: the document is passed on untouched, so what the server took is what the
    // device would get.
    return admin(QStringLiteral("lpadmin"),
                 {"-p", name, "-E", "-v", "file:///dev/null", "-m", "raw"});
}

QList<int> CupsServer::jobIds(const QString& queue) const {
    QList<int> ids;
    const Connection http(connect(), &httpClose);
    if (!http) return ids;
    cups_job_t* jobs = nullptr;
    // The 0 asks for every user's jobs. A failure gives -1, so the loop adds nothing and the
    // result looks like a queue without jobs.
    const int count =
        cupsGetJobs2(http.get(), &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i)
        ids.append(jobs[i].id);
    cupsFreeJobs(count, jobs);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// With jobs 4, 7 and 9 now and 4 and 7 in `before`, gives 9. Ids in `before` that the server no
// longer lists are ignored.
QList<int> CupsServer::jobsSince(const QString& queue, const QList<int>& before) const {
    QList<int> jobs = jobIds(queue);
    for (const int id : before)
        jobs.removeOne(id);
    return jobs;
}

QMap<QString, QString> CupsServer::jobAttributes(int jobId, const QStringList& names) const {
    QMap<QString, QString> values;
    const Connection http(connect(), &httpClose);
    if (!http) return values;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = QByteArrayLiteral("ipp://localhost/jobs/") + QByteArray::number(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    // cupsDoRequest frees the request itself, so only the response needs an owner.
    const std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(http.get(), request, "/"));
    if (!response) return values;
    for (const QString& name : names) {
        ipp_attribute_t* attribute =
            ippFindAttribute(response.get(), name.toUtf8().constData(), IPP_TAG_ZERO);
        if (!attribute) continue;
        char text[1024];
        // Turns enum values into their names, which is why waitForJobEnd() can compare "job-state"
        // with words. Text beyond 1023 bytes is cut off.
        ippAttributeString(attribute, text, sizeof text);
        values.insert(name, QString::fromUtf8(text));
    }
    return values;
}

QString CupsServer::waitForJobEnd(int jobId) const {
    QString state;
    [[maybe_unused]] const bool ended = QTest::qWaitFor(
        [&] {
            // Each poll is a fresh request; one that fails leaves the state empty, and the wait
            // goes on.
            state = jobAttributes(jobId, {"job-state"}).value("job-state");
            return state == "completed" || state == "canceled" || state == "aborted";
        },
        kJobEndMs);
    // After a timeout this is the last state seen, perhaps "processing" or empty, so callers must
    // compare it with the state they need.
    return state;
}

// The spool names a job's first document by its id, padded to five digits: job 42 is d00042-001,
// job 123456 is d123456-001. A missing file and an empty document both give an empty array. With
// keepDocuments false the file does not outlast the job.
QByteArray CupsServer::jobDocument(int jobId) const {
    QFile file(path(QStringLiteral("spool/d%1-001").arg(jobId, 5, 10, QLatin1Char('0'))));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray CupsServer::printedDocument(const QString& queue, const QList<int>& before) const {
    const QList<int> made = jobsSince(queue, before);
    // The count is checked first, so the wait starts only when there is exactly one job to wait
    // for.
    if (made.size() != 1 || waitForJobEnd(made.first()) != QLatin1String("completed")) return {};
    return jobDocument(made.first());
}

// Readable after stop() too, since the folder lasts as long as this object; empty when the file
// cannot be opened.
QString CupsServer::log() const {
    QFile file(path("log/error_log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}
