// Print with a real print server (started by the test on a private socket) behind a proxy that
// goes wrong on the way: a server that does not answer in time, before the dialog or at any step
// of the job, stops reading the document, is stopped, or whose answers are lost, is one report
// within the time limit that says what became of the job, and the job's state on the server
// bears it out; the window's events are let through all the while, and Cancel ends the print
// at once. A job it cannot tell from another instance's is left alone, as the other instance's
// is; a job cancelled on the server is not printed; a print the user cancels leaves no job;
// nothing is ever printed to a file; a temporary folder that fills up while the listing is laid
// out is a failure report that names the cause, and nothing is printed.

#include "CasesApart.h"
#include "ChildProcess.h"
#include "Combinations.h"
#include "CupsProxy.h"
#include "CupsServer.h"
#include "FakeBusyPointer.h"
#include "FakeMemo.h"
#include "FakePrintDialog.h"
#include "FakePrintProgress.h"
#include "Files.h"
#include "LaidOutDocument.h"
#include "NumbrelError.h"
#include "OrdinaryUser.h"
#include "PrintCommand.h"
#include "ResultsGrid.h"
#include "SubmitCupsJob.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPrintEngine>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <cups/cups.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace numbrel;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(CupsProxy::Fault)

namespace {

const QString kQueue = QStringLiteral("numbrel");
// The listing laid out into a temporary folder that fills up: 924 rows.
constexpr int kFullFolderNumbers = 12;
// The test program run as the child that prints into a full folder; what follows is the room
// left in the folder, in bytes.
const char kFullFolderChild[] = "--print-into-full-folder";
// Lowered from the program's own, so that each case waits a fraction of a second, not half a
// minute; atTheRealTimeLimit() waits the real one out.
constexpr std::chrono::milliseconds kTimeLimit = 300ms;
// What a case may take beyond the time limit, from the server's going wrong: the library's own
// second's wait for the server's go-ahead on a request, which nothing cuts short, and the
// clean-up's exchanges with a server that may not answer either.
constexpr std::chrono::milliseconds kMargin = 1500ms;
// The longest the window may go without its events let through.
constexpr std::chrono::milliseconds kWindowLive = 100ms;
// The longest from the user's Cancel to the end of the print, with room for a loaded machine.
constexpr std::chrono::milliseconds kCancelEnds = 250ms;
// The file system's block: what it gives a file at a time.
constexpr qint64 kPage = 4096;
// The child's exit status when it could not mount the small file system.
constexpr int kNoMount = 97;

QFont gridFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(11);
    return font;
}

// A run's listing of the combinations of 1 to n: the selection box and the grid.
struct Listing {
    explicit Listing(int n) : grid(1) {
        numbrel::SelectionNumbers numbers;
        QString selection;
        for (int number = 1; number <= n; ++number) {
            numbers.push_back(number);
            selection += QString::number(number) + QLatin1Char(',');
        }
        memo.lines = QStringList{selection};
        int row = 0;
        forEachSixOf(n, [&](const std::array<int, 6>& p) {
            grid.setRowNumbers(++row, combinationAt(numbers, p));
            return true;
        });
        grid.setRowCount(row + 1);
    }
    FakeMemo memo;
    ResultsGrid grid;
};

// Reads of one file, by any descriptor, fail with EIO once `after` bytes of it have been read,
// as a failing disk's would, for as long as this object lives. Every read() of the program's
// own code comes here first (the test program defines the function, so it is found before the
// C library's).
class FailingReads {
public:
    FailingReads(int fd, qint64 after) {
        struct stat status {};
        ::fstat(fd, &status);
        device_.store(status.st_dev);
        inode_.store(status.st_ino);
        left_.store(after);
        active_.store(true);
    }
    ~FailingReads() { active_.store(false); }
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;

    static ssize_t read(int fd, void* buffer, size_t size) {
        using Read = ssize_t (*)(int, void*, size_t);
        static const auto next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
        struct stat status {};
        if (!active_.load() || ::fstat(fd, &status) != 0 || status.st_dev != device_.load() ||
            status.st_ino != inode_.load())
            return next(fd, buffer, size);
        if (left_.load() <= 0) {
            errno = EIO;
            return -1;
        }
        const ssize_t got = next(fd, buffer, std::min<size_t>(size, left_.load()));
        if (got > 0) left_ -= got;
        return got;
    }

private:
    static inline std::atomic<bool> active_{false};
    static inline std::atomic<dev_t> device_{0};
    static inline std::atomic<ino_t> inode_{0};
    static inline std::atomic<qint64> left_{0};
};

// The report of a print the user cancelled whose job the server has not yet confirmed cancelled.
QString notConfirmedCancel(int job) {
    return QStringLiteral("The print was cancelled, but the print server did not confirm it: it "
                          "may still be in the queue of the printer \"numbrel\" as job %1")
        .arg(job);
}

QString report(const std::function<void()>& print) {
    try {
        print();
    } catch (const NumbrelError& error) {
        return error.message();
    }
    return QString();
}

// Print of `listing` through `dialog`, with the lowered time limit; the failure report, if any.
QString print(const Listing& listing, PrintDialogSeam& dialog, FakeBusyPointer& pointer,
              PrintProgress* progress = nullptr, std::chrono::milliseconds limit = kTimeLimit) {
    std::unique_ptr<QPrinter> printer;
    return report([&] {
        PrintListingOnChosenPrinter({.dialog = dialog,
                                     .printer = printer,
                                     .window = pointer,
                                     .memo = listing.memo,
                                     .grid = listing.grid,
                                     .font = gridFont(),
                                     .textColour = Qt::black,
                                     .progress = progress,
                                     .serverTimeLimit = limit});
    });
}

// Print of the listing to the queue; the failure report, if any.
QString printListing(int numbers, const std::function<void()>& afterDialog = {}) {
    const Listing listing(numbers);
    FakePrintDialog dialog;
    dialog.setUp = [&](QPrinter& printer) {
        printer.setPrinterName(kQueue);
        if (afterDialog) afterDialog();
    };
    FakeBusyPointer pointer;
    return print(listing, dialog, pointer);
}

// Fills the file system of `folder` until `room` bytes are left free in it.
QString leaveRoom(const QString& folder, qint64 room) {
    const QByteArray path = QFile::encodeName(folder);
    struct statvfs space {};
    if (::statvfs(path.constData(), &space) != 0) return QStringLiteral("<no statvfs>");
    const qint64 fill = qint64(space.f_bavail) * qint64(space.f_frsize) - room;
    const int fd = ::open((path + "/filler").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fill < 0 || fd < 0 || (fill > 0 && ::posix_fallocate(fd, 0, fill) != 0))
        return QStringLiteral("<could not fill the folder>");
    ::close(fd);
    ::statvfs(path.constData(), &space);
    if (qint64(space.f_bavail) * qint64(space.f_frsize) != room)
        return QStringLiteral("<the folder has %1 bytes free, not %2>")
            .arg(qint64(space.f_bavail) * qint64(space.f_frsize))
            .arg(room);
    return QString();
}

// The child: prints the listing with the temporary folder (a small file system of its own)
// filled up once the printer has been chosen, and writes out the failure report.
int printIntoFullFolder(qint64 room) {
    QString filling;
    const QString failure =
        printListing(kFullFolderNumbers, [&] { filling = leaveRoom(QDir::tempPath(), room); });
    std::fputs(qPrintable(filling.isEmpty() ? failure : filling), stdout);
    return 0;
}

} // namespace

class TestPrintFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverFaults_data();
    void serverFaults();
    void atTheRealTimeLimit_data();
    void atTheRealTimeLimit();
    void documentThatCannotBeReadBack();
    void documentIsCheckedWhole_data();
    void documentIsCheckedWhole();
    void temporaryFolderFills_data();
    void temporaryFolderFills();
    void anotherInstancesJobIsLeftAlone();
    void jobCancelledMeanwhileIsNotPrinted();
    void cancelledWhileLayingOut();
    void neverToAFile();
    void asAnOrdinaryUser();

private:
    // The jobs the server has for the queue that are not in `before`.
    QList<int> jobsSince(const QList<int>& before) const {
        return server->jobsSince(kQueue, before);
    }
    // One print with the proxy going wrong as a row of serverFaults() says, within `limit`.
    void printWithFault(std::chrono::milliseconds limit);

    std::unique_ptr<CupsServer> server;
    std::unique_ptr<CupsProxy> proxy;
    qint64 documentBytes = 0; // of the listing of kFullFolderNumbers, as the server gets it
};

void TestPrintFaults::initTestCase() {
    server = std::make_unique<CupsServer>();
    QVERIFY2(server->start(), qPrintable(server->error()));
    QVERIFY2(server->addQueue(kQueue), qPrintable(server->error()));
    proxy = std::make_unique<CupsProxy>(server->socketPath());
    QVERIFY2(proxy->start(), qPrintable(proxy->error()));
    // Print reaches the server through the proxy; the test's own look at the server does not.
    cupsSetServer(QFile::encodeName(proxy->socketPath()).constData());
}

void TestPrintFaults::cleanupTestCase() {
    cupsSetServer(QFile::encodeName(server->socketPath()).constData());
    proxy.reset();
    server.reset();
}

void TestPrintFaults::serverFaults_data() {
    QTest::addColumn<CupsProxy::Fault>("fault");
    // When the fault starts: "before" Print or in the "dialog"; "stop the server" stops the
    // print server itself once the fault has started, and "slow cancel" has a Cancel-Job reach
    // the server a while after it comes.
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("numbers"); // the listing is of all the combinations of this many
    // The user cancels once the fault has held the print up a while.
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("expected"); // the failure report; %1 the job's number
    // What became of the job the server made: "none" made, "completed", "canceled", or "left"
    // (still waiting for its document; the test cancels it).
    QTest::addColumn<QString>("jobEnd");
    const QString notListed =
        QStringLiteral("The printers could not be listed: the print server stopped answering");
    const QString unconfirmed = QStringLiteral("The print job for the printer \"numbrel\" was not "
                                               "confirmed: the print server stopped answering. ");
    const QString mayBeQueued = unconfirmed + QStringLiteral("A job named \"%1\" may still be in "
                                                             "the printer's queue")
                                                  .arg(QString::fromLatin1(kPrintJobTitle));
    const QString cutShort =
        QStringLiteral("The print job for the printer \"numbrel\" was cut short: %1");
    const QString cancelled =
        QStringLiteral(". The job was cancelled, and nothing of it was printed");
    using Fault = CupsProxy::Fault;
    // Before the dialog: the look-up and Qt's own questions, with one time limit for all.
    QTest::newRow("never answers, from before Print")
        << Fault::Silent << "before" << 7 << false << notListed << "none";
    QTest::newRow("answers the first look only")
        << Fault::SilentAfterOneRequest << "before" << 7 << false << notListed << "none";
    // Each answer within the time limit, but not all of them (answers 2/5 of the time limit
    // late).
    QTest::newRow("every answer late")
        << Fault::LateAnswers << "before" << 7 << false << notListed << "none";
    // All of them within a longer time limit (see printWithFault): a server that answers slowly
    // still prints, and the window lives meanwhile.
    QTest::newRow("every answer late, within a longer limit")
        << Fault::LateAnswers << "before" << 7 << false << QString() << "completed";
    // Cancelling by name could cancel another instance's job: the job is left alone.
    QTest::newRow("never answers, from the dialog")
        << Fault::Silent << "dialog" << 7 << false << mayBeQueued << "none";
    QTest::newRow("drops the Create-Job answer")
        << Fault::DropCreateJobAnswer << "dialog" << 7 << false << mayBeQueued << "left";
    // The end of the document is held back: the server never gets the document whole.
    QTest::newRow("never answers Send-Document")
        << Fault::HoldDocumentEnd << "dialog" << 7 << false
        << cutShort.arg("the print server stopped answering") + cancelled << "canceled";
    // A document far larger than what the sockets hold on the way (74,613 rows).
    QTest::newRow("stops reading partway")
        << Fault::StopReadingDocument << "dialog" << 22 << false
        << cutShort.arg("the print server stopped answering") + cancelled << "canceled";
    // A server slow to answer the cancel: the report waits for its word, and the job is
    // cancelled before its document's connection ends.
    QTest::newRow("stops reading partway, and cancels reach it late")
        << Fault::StopReadingDocument << "dialog, slow cancel" << 22 << false
        << cutShort.arg("the print server stopped answering") + cancelled << "canceled";
    QTest::newRow("stops reading partway, and the user cancels")
        << Fault::StopReadingDocument << "dialog" << 22 << true << QString() << "canceled";
    // The server has the job, and prints it; the program cannot know.
    QTest::newRow("answers lost after the document")
        << Fault::WithholdAnswersAfterDocument << "dialog" << 7 << false
        << unconfirmed + QStringLiteral("It may have printed, or may still be in the printer's "
                                        "queue as job %1")
        << "completed";
    QTest::newRow("server stopped while it takes the document")
        << Fault::StopReadingDocument << "dialog, stop the server" << 22 << false
        << cutShort.arg("the print server ended the connection without an answer") +
               QStringLiteral(". It may still be in the printer's queue as job %1")
        << "left";
}

void TestPrintFaults::serverFaults() {
    printWithFault(kTimeLimit);
}

void TestPrintFaults::atTheRealTimeLimit_data() {
    // The program's own time limit, run out once, on a server that never answers.
    QTest::addColumn<CupsProxy::Fault>("fault");
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("numbers");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("jobEnd");
    QTest::newRow("never answers, from before Print")
        << CupsProxy::Fault::Silent << "before" << 7 << false
        << "The printers could not be listed: the print server stopped answering"
        << "none";
}

void TestPrintFaults::atTheRealTimeLimit() {
    printWithFault(kPrintServerTimeLimit);
}

void TestPrintFaults::printWithFault(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    QFETCH(CupsProxy::Fault, fault);
    QFETCH(QString, when);
    QFETCH(int, numbers);
    QFETCH(bool, cancel);
    QFETCH(QString, expected);
    QFETCH(QString, jobEnd);
    if (QByteArray(QTest::currentDataTag()).contains("within a longer limit")) {
        proxy->setAnswerDelay(120ms);
        limit = 4s;
    } else {
        proxy->setAnswerDelay(limit * 2 / 5);
    }
    const Listing listing(numbers);
    const QList<int> before = server->jobIds(kQueue);
    FakePrintDialog dialog;
    dialog.setUp = [&](QPrinter& printer) {
        printer.setPrinterName(kQueue);
        if (when.startsWith("dialog")) proxy->setFault(fault);
    };
    FakePrintProgress progress;
    std::optional<Clock::time_point> stopped;
    progress.cancelWhen = [&] {
        if (when.endsWith("stop the server") && !stopped && proxy->wentWrongAt()) {
            server->stop();
            stopped = Clock::now();
        }
        return cancel && proxy->wentWrongAt() && Clock::now() - *proxy->wentWrongAt() >= 100ms;
    };
    FakeBusyPointer pointer;
    if (when == "before") proxy->setFault(fault);
    proxy->setCancelDelay(when.endsWith("slow cancel") ? 150ms : 0ms);
    const auto cancelsOnTime = qScopeGuard([this] { proxy->setCancelDelay(0ms); });

    const auto clickedInWindow = FakePrintProgress::windowTime();
    const QString failure = print(listing, dialog, pointer, &progress, limit);
    const auto reportedInWindow = FakePrintProgress::windowTime();
    const auto reported = Clock::now();
    const auto wentWrong = stopped ? stopped : proxy->wentWrongAt();
    proxy->setFault(CupsProxy::Fault::None);
    if (stopped) QVERIFY2(server->start(), qPrintable(server->error()));

    const QList<int> made = jobsSince(before);
    const QString expectedNow =
        expected.contains("%1") && !made.isEmpty() ? expected.arg(made.first()) : expected;
    // On a loaded machine the server may confirm a cancelled job only once the print has ended:
    // the box then says so, and the job is cancelled all the same (checked below).
    if (!(cancel && !made.isEmpty() && failure == notConfirmedCancel(made.first())))
        QCOMPARE(failure, expectedNow);
    const auto ms = [](Clock::duration d) {
        return QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) +
               " ms";
    };
    // Counted from the server's going wrong: laying a large listing out before it may take long
    // on a slow or loaded machine, and the window is not waiting on the server then.
    if (!expected.isEmpty()) {
        QVERIFY(wentWrong.has_value());
        QVERIFY2(reported - *wentWrong < limit + kMargin, qPrintable(ms(reported - *wentWrong)));
    }
    if (cancel) {
        QVERIFY(progress.cancelledAt != Clock::time_point{});
        QVERIFY2(reportedInWindow - progress.cancelledAt < kCancelEnds,
                 qPrintable(ms(reportedInWindow - progress.cancelledAt)));
    }
    // The window's events were let through from the click to the end, never a longer while
    // apart than kWindowLive (in the window thread's own time: see FakePrintProgress).
    QCOMPARE(progress.finishes, 1);
    QVERIFY2(progress.firstStep - clickedInWindow < kWindowLive,
             qPrintable(ms(progress.firstStep - clickedInWindow)));
    QVERIFY2(progress.longestGap < kWindowLive,
             qPrintable(ms(progress.longestGap) + ", " +
                        QString::fromStdString(progress.longestGapBetween)));
    QVERIFY2(reportedInWindow - progress.lastStep < kWindowLive,
             qPrintable(ms(reportedInWindow - progress.lastStep)));
    const bool dialogShown = when != "before" || expected.isEmpty();
    QCOMPARE(dialog.runs, dialogShown ? 1 : 0);
    QCOMPARE(pointer.changes, dialogShown ? (std::vector<bool>{true, false}) : std::vector<bool>{});
    QCOMPARE(made.size(), jobEnd == "none" ? 0 : 1);
    for (const int job : made) {
        if (jobEnd == "left") {
            // Still waiting for its document.
            QCOMPARE(server->jobAttributes(job, {"job-state"}).value("job-state"),
                     QStringLiteral("pending-held"));
            QCOMPARE(
                server->jobAttributes(job, {"number-of-documents"}).value("number-of-documents"),
                QStringLiteral("0"));
            QVERIFY(server->admin("cancel", {QString::number(job)}));
        }
        QCOMPARE(server->waitForJobEnd(job), jobEnd == "left" ? "canceled" : jobEnd);
    }
}

void TestPrintFaults::documentThatCannotBeReadBack() {
    QTemporaryFile document;
    QVERIFY(document.open());
    QVERIFY(document.write(QByteArray(512 * 1024, 'x')) == 512 * 1024 && document.flush());
    const QList<int> before = server->jobIds(kQueue);

    const QString failure = report([&] {
        const FailingReads failing(document.handle(), 128 * 1024);
        SubmitCupsJob(CupsJob{kQueue, QStringLiteral("unreadable"), {}}, document.handle(),
                      kTimeLimit);
    });

    QCOMPARE(failure,
             QStringLiteral("The print job's document could not be read back: I/O error 5"));
    // The job is cancelled as it stands, waiting for its document: the server never gets an
    // end of what was sent, so it has no document to print.
    const QList<int> made = jobsSince(before);
    QCOMPARE(made.size(), 1);
    QCOMPARE(server->waitForJobEnd(made.first()), QStringLiteral("canceled"));
    QCOMPARE(
        server->jobAttributes(made.first(), {"number-of-documents"}).value("number-of-documents"),
        QStringLiteral("0"));
}

void TestPrintFaults::documentIsCheckedWhole_data() {
    QTest::addColumn<QByteArray>("written"); // by the print engine
    QTest::addColumn<qint64>("cutTo");       // the file's size once copied, -1: left alone
    QTest::addColumn<QString>("failure");
    const QByteArray whole = QByteArray(300000, 'x') + "\nstartxref\n42\n%%EOF\n";
    QTest::newRow("whole") << whole << qint64(-1) << QString();
    QTest::newRow("without its end marker")
        << whole.chopped(7) << qint64(-1)
        << "The print job's document is incomplete: it has no end";
    QTest::newRow("cut short in the file")
        << whole << qint64(4096)
        << QStringLiteral("The print job's document is incomplete: the temporary file holds "
                          "4096 of its %1 bytes")
               .arg(whole.size());
}

void TestPrintFaults::documentIsCheckedWhole() {
    QFETCH(QByteArray, written);
    QFETCH(qint64, cutTo);
    QFETCH(QString, failure);
    LaidOutDocument document;
    QFile engine(document.path());
    QVERIFY(engine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(engine.write(written), written.size());
    engine.close();
    if (cutTo >= 0) {
        // Something else shortens the file once the copy is in it.
        QTRY_COMPARE(
            QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(document.descriptor())).size(),
            written.size());
        QCOMPARE(::ftruncate(document.descriptor(), cutTo), 0);
    }

    QCOMPARE(report([&] { document.finish(); }), failure);
    if (failure.isEmpty())
        QCOMPARE(QFile(QStringLiteral("/proc/self/fd/%1").arg(document.descriptor())).size(),
                 written.size());
}

void TestPrintFaults::temporaryFolderFills_data() {
    QTest::addColumn<QString>("room"); // left in the folder's file system once Print has begun
    QTest::addColumn<bool>("printed");
    QTest::newRow("no space") << "none" << false;
    QTest::newRow("space for part of the document") << "half" << false;
    QTest::newRow("space for all but its end") << "all but the last page" << false;
    // The same with a page more: the document fits, and is printed.
    QTest::newRow("space for all of it") << "all" << true;
}

void TestPrintFaults::temporaryFolderFills() {
    QFETCH(QString, room);
    QFETCH(bool, printed);
    if (documentBytes == 0) {
        // The document the child lays out, as it is when nothing goes wrong.
        const QList<int> before = server->jobIds(kQueue);
        QCOMPARE(printListing(kFullFolderNumbers), QString());
        const QList<int> made = jobsSince(before);
        QCOMPARE(made.size(), 1);
        QCOMPARE(server->waitForJobEnd(made.first()), QStringLiteral("completed"));
        documentBytes = server->jobDocument(made.first()).size();
        QVERIFY2(documentBytes > 3 * kPage, qPrintable(QString::number(documentBytes)));
    }
    const qint64 pages = (documentBytes + kPage - 1) / kPage;
    const qint64 free = room == "none"   ? 0
                        : room == "half" ? pages / 2 * kPage
                        : room == "all"  ? pages * kPage
                                         : (pages - 1) * kPage;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray options =
        "size=" + QByteArray::number(pages * kPage + 16 * kPage) + ",mode=700";
    const QByteArray path = QFile::encodeName(folder.path());
    const child_process::PrivateMounts mounts;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", folder.path());
    child.setProcessEnvironment(environment);
    child.setChildProcessModifier([&] {
        // Between fork and exec: system calls only, on what was made beforehand.
        if (mounts.enter() || ::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                                      options.constData()) != 0)
            ::_exit(kNoMount);
    });
    const QList<int> before = server->jobIds(kQueue);

    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kFullFolderChild), QString::number(free)});
    QVERIFY2(child.waitForFinished(120000), qPrintable(child.errorString()));
    const QString failure = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() != kNoMount,
             "no small file system could be mounted for the temporary folder, neither as root "
             "nor in a user namespace");
    QVERIFY2(child.exitCode() == 0, qPrintable(child.readAllStandardError()));

    const QList<int> made = jobsSince(before);
    if (printed) {
        QCOMPARE(failure, QString());
        QCOMPARE(made.size(), 1);
        QCOMPARE(server->waitForJobEnd(made.first()), QStringLiteral("completed"));
        QCOMPARE(server->jobDocument(made.first()).size(), documentBytes);
    } else {
        QCOMPARE(failure,
                 QStringLiteral("The print job could not be written to the temporary folder "
                                "\"%1\": I/O error 28")
                     .arg(folder.path()));
        QCOMPARE(made, QList<int>());
    }
}

void TestPrintFaults::anotherInstancesJobIsLeftAlone() {
    // Another instance of the program has made its job, of the same name and user, and is
    // still sending its document when this one's Create-Job answer is lost.
    http_t* other = httpConnect2(QFile::encodeName(server->socketPath()).constData(), 0, nullptr,
                                 AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    QVERIFY(other);
    const auto closeOther = qScopeGuard([other] { httpClose(other); });
    const QByteArray title(kPrintJobTitle);
    const int otherJob = cupsCreateJob(other, "numbrel", title.constData(), 0, nullptr);
    QVERIFY2(otherJob > 0, cupsLastErrorString());
    const QList<int> before = server->jobIds(kQueue);

    const QString failure =
        printListing(7, [&] { proxy->setFault(CupsProxy::Fault::DropCreateJobAnswer); });
    proxy->setFault(CupsProxy::Fault::None);
    QVERIFY2(failure.endsWith(QStringLiteral("may still be in the printer's queue")),
             qPrintable(failure));

    // The other instance's job still takes its document and is printed.
    const QByteArray document = "%PDF-1.4\n%%EOF\n";
    QCOMPARE(cupsStartDocument(other, "numbrel", otherJob, title.constData(), CUPS_FORMAT_PDF, 1),
             HTTP_STATUS_CONTINUE);
    QCOMPARE(cupsWriteRequestData(other, document.constData(), document.size()),
             HTTP_STATUS_CONTINUE);
    QCOMPARE(cupsFinishDocument(other, "numbrel"), IPP_STATUS_OK);
    QCOMPARE(server->waitForJobEnd(otherJob), QStringLiteral("completed"));
    // This instance's own job, which it never learnt the number of, is left too.
    const QList<int> made = jobsSince(before);
    QCOMPARE(made.size(), 1);
    QVERIFY(server->admin("cancel", {QString::number(made.first())}));
}

void TestPrintFaults::jobCancelledMeanwhileIsNotPrinted() {
    // The server takes the document, and the job is cancelled (by another user, say) before
    // the program looks at it once more. The job is held, so that it is still there to cancel.
    const Listing listing(7);
    const QList<int> before = server->jobIds(kQueue);
    FakePrintDialog dialog;
    dialog.setUp = [](QPrinter& printer) {
        printer.setPrinterName(kQueue);
        printer.printEngine()->setProperty(QPrintEngine::PrintEnginePropertyKey(0xfe00),
                                           QStringList{"job-hold-until", "indefinite"});
    };
    FakeBusyPointer pointer;
    QStringList cancelled;
    proxy->setJobLookHook([&] {
        for (const int job : jobsSince(before))
            if (server->admin("cancel", {QString::number(job)})) cancelled << QString::number(job);
    });
    const QString failure = print(listing, dialog, pointer);
    proxy->setJobLookHook({});

    QCOMPARE(failure, QStringLiteral("The printer \"numbrel\" did not take the job: the job was "
                                     "cancelled on the print server"));
    const QList<int> made = jobsSince(before);
    QCOMPARE(made.size(), 1);
    QCOMPARE(cancelled, QStringList{QString::number(made.first())});
    QCOMPARE(server->waitForJobEnd(made.first()), QStringLiteral("canceled"));
}

void TestPrintFaults::cancelledWhileLayingOut() {
    // 8,008 rows: a few dozen pages. Nothing goes on past the page the user cancelled at, and no
    // job is made.
    const Listing listing(16);
    FakePrintDialog dialog;
    dialog.setUp = [](QPrinter& printer) { printer.setPrinterName(kQueue); };
    FakePrintProgress progress;
    progress.cancelAtPage = 3;
    FakeBusyPointer pointer;
    const QList<int> before = server->jobIds(kQueue);

    QCOMPARE(print(listing, dialog, pointer, &progress), QString());

    QCOMPARE(progress.finishes, 1);
    QCOMPARE(pointer.changes, (std::vector<bool>{true, false}));
    QCOMPARE(progress.pages.back().first, 3);
    QCOMPARE(progress.blocks, 0);
    QCOMPARE(jobsSince(before), QList<int>());
}

void TestPrintFaults::neverToAFile() {
    // Whatever the dialog leaves on the printer, the listing goes to a printer or nowhere: a
    // PDF file named there (a planted link, say) is never written, and no job is made.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("listing.pdf"));
    QCOMPARE(::symlink(QFile::encodeName(dir.filePath("elsewhere")).constData(),
                       QFile::encodeName(pdf).constData()),
             0);
    FakePrintDialog dialog;
    dialog.setUp = [&](QPrinter& printer) {
        printer.setPrinterName(kQueue);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    };
    FakeBusyPointer pointer;
    const QList<int> before = server->jobIds(kQueue);

    QCOMPARE(print(Listing(7), dialog, pointer),
             QStringLiteral("The print dialog chose a file, not a printer: nothing was printed"));
    QCOMPARE(folderEntries(dir.path()), QStringList{"listing.pdf"});
    QVERIFY(!QFileInfo::exists(dir.filePath("elsewhere")));
    QCOMPARE(jobsSince(before), QList<int>());
}

void TestPrintFaults::asAnOrdinaryUser() {
    if (!ordinary_user::runningAsRoot()) QSKIP("This run is an ordinary user's already");
    // Whose jobs these are matters to finding and cancelling them: the same cases again as an
    // unprivileged user, with a server running as that user.
    QString output;
    QVERIFY2(ordinary_user::rerunTests({"serverFaults", "anotherInstancesJobIsLeftAlone",
                                        "jobCancelledMeanwhileIsNotPrinted",
                                        "cancelledWhileLayingOut", "temporaryFolderFills"},
                                       output),
             qPrintable(output));
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    return FailingReads::read(fd, buffer, size);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kFullFolderChild) == 0)
        return printIntoFullFolder(QByteArray(argv[2]).toLongLong());
    TestPrintFaults test;
    return RunWithCasesApart(
        test, argc, argv,
        {{"slow", {"atTheRealTimeLimit", "asAnOrdinaryUser"}}, {"table", {"serverFaults"}}});
}
#include "tst_printfaults.moc"
