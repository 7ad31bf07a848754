// Print with a real print server (started by the test on a private socket) that goes wrong on
// the way: a server that stops answering, before the dialog or at any step of the job, or stops
// reading the document, is one failure report within the time limit, and leaves no job behind
// but one it cannot tell from another instance's, which it leaves alone, as it leaves the other
// instance's; a job cancelled on the server is not printed; a print the user cancels leaves no
// job and an earlier PDF file as it was; a PDF file onto another user's planted link is refused
// as Save refuses it; a temporary folder that fills up while the listing is laid out is a
// failure report that names the cause, and nothing is printed.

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
// Lowered from the program's own, so that each case waits seconds, not half a minute.
constexpr std::chrono::milliseconds kTimeLimit = 2s;
// What a case may take beyond the time limit, from the server's going wrong: a second's wait for
// the server's go-ahead on each request, and the clean-up's own exchanges with a server that may
// not answer either.
constexpr std::chrono::milliseconds kMargin = 8s;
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

// Reads of one file fail with EIO once `after` bytes of it have been read, as a failing disk's
// would, for as long as this object lives. Every read() of the program's own code comes here
// first (the test program defines the function, so it is found before the C library's).
class FailingReads {
public:
    FailingReads(int fd, qint64 after) {
        fd_.store(fd);
        left_.store(after);
    }
    ~FailingReads() { fd_.store(-1); }
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;

    static ssize_t read(int fd, void* buffer, size_t size) {
        using Read = ssize_t (*)(int, void*, size_t);
        static const auto next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
        if (fd != fd_.load()) return next(fd, buffer, size);
        if (left_.load() <= 0) {
            errno = EIO;
            return -1;
        }
        const ssize_t got = next(fd, buffer, std::min<size_t>(size, left_.load()));
        if (got > 0) left_ -= got;
        return got;
    }

private:
    static inline std::atomic<int> fd_{-1};
    static inline std::atomic<qint64> left_{0};
};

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
              PrintProgress* progress = nullptr) {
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
                                     .serverTimeLimit = kTimeLimit});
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
    void serverThatStopsAnswering_data();
    void serverThatStopsAnswering();
    void documentThatCannotBeReadBack();
    void documentIsCheckedWhole_data();
    void documentIsCheckedWhole();
    void temporaryFolderFills_data();
    void temporaryFolderFills();
    void anotherInstancesJobIsLeftAlone();
    void jobCancelledMeanwhileIsNotPrinted();
    void cancelled_data();
    void cancelled();
    void printToAnotherUsersLink();
    void asAnOrdinaryUser();

private:
    // The jobs the server has for the queue that are not in `before`.
    QList<int> jobsSince(const QList<int>& before) const;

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

QList<int> TestPrintFaults::jobsSince(const QList<int>& before) const {
    QList<int> jobs = server->jobIds(kQueue);
    for (const int id : before)
        jobs.removeOne(id);
    return jobs;
}

void TestPrintFaults::serverThatStopsAnswering_data() {
    QTest::addColumn<CupsProxy::Fault>("fault");
    QTest::addColumn<bool>("beforeDialog"); // the fault starts before Print, else in the dialog
    QTest::addColumn<int>("numbers");       // the listing is of all the combinations of this many
    QTest::addColumn<QString>("expected");  // the failure report
    QTest::addColumn<QString>("jobEnd");    // how the job the server made ended, "none", or "left"
    const QString stopped = QStringLiteral("The printer \"numbrel\" did not take the job: "
                                           "the print server stopped answering");
    // The server may have made the job without telling its number.
    const QString mayBeQueued = stopped + QStringLiteral(". A job named \"%1\" may still be in "
                                                         "the printer's queue")
                                              .arg(QString::fromLatin1(kPrintJobTitle));
    // Qt would ask it for its printers, and wait minutes.
    QTest::newRow("never answers, from before Print")
        << CupsProxy::Fault::Silent << true << 7
        << "The printers could not be listed: the print server stopped answering"
        << "none";
    // Qt's own questions, in making the printer and in the dialog, go unanswered.
    QTest::newRow("answers the first look only")
        << CupsProxy::Fault::SilentAfterOneRequest << true << 7
        << "The printers could not be listed: the print server stopped answering"
        << "none";
    QTest::newRow("never answers, from the dialog")
        << CupsProxy::Fault::Silent << false << 7 << mayBeQueued << "none";
    // Cancelling by name could cancel another instance's job: the job is left alone.
    QTest::newRow("drops the Create-Job answer")
        << CupsProxy::Fault::DropCreateJobAnswer << false << 7 << mayBeQueued << "left";
    QTest::newRow("never answers Send-Document")
        << CupsProxy::Fault::HoldDocumentEnd << false << 7 << stopped << "canceled";
    // A document far larger than what the sockets hold on the way (74,613 rows).
    QTest::newRow("stops reading partway")
        << CupsProxy::Fault::StopReadingDocument << false << 22 << stopped << "canceled";
}

void TestPrintFaults::serverThatStopsAnswering() {
    QFETCH(CupsProxy::Fault, fault);
    QFETCH(bool, beforeDialog);
    QFETCH(int, numbers);
    QFETCH(QString, expected);
    QFETCH(QString, jobEnd);
    const Listing listing(numbers);
    const QList<int> before = server->jobIds(kQueue);
    FakePrintDialog dialog;
    dialog.setUp = [&](QPrinter& printer) {
        printer.setPrinterName(kQueue);
        if (!beforeDialog) proxy->setFault(fault);
    };
    FakeBusyPointer pointer;
    if (beforeDialog) proxy->setFault(fault);

    const QString failure = print(listing, dialog, pointer);
    const auto reported = std::chrono::steady_clock::now();
    const auto wentWrong = proxy->wentWrongAt();
    proxy->setFault(CupsProxy::Fault::None);

    QCOMPARE(failure, expected);
    // Counted from the server's going wrong: laying a large listing out before it may take long
    // on a slow or loaded machine, and the window is not waiting on the server then.
    QVERIFY(wentWrong.has_value());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(reported - *wentWrong);
    QVERIFY2(took < kTimeLimit + kMargin, qPrintable(QString::number(took.count()) + " ms"));
    const bool dialogShown = expected.startsWith(QStringLiteral("The printer "));
    QCOMPARE(dialog.runs, dialogShown ? 1 : 0);
    QCOMPARE(pointer.changes, dialogShown ? (std::vector<bool>{true, false}) : std::vector<bool>{});
    const QList<int> made = jobsSince(before);
    QCOMPARE(made.size(), jobEnd == "none" ? 0 : 1);
    for (const int job : made) {
        if (jobEnd == "left") {
            // Still waiting for its document.
            QCOMPARE(server->jobAttributes(job, {"job-state"}).value("job-state"),
                     QStringLiteral("pending-held"));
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

void TestPrintFaults::cancelled_data() {
    QTest::addColumn<QString>("target");    // "queue" or "file"
    QTest::addColumn<int>("cancelAtPage");  // 0: not while laying out
    QTest::addColumn<int>("cancelAtBlock"); // 0: not while handing over
    QTest::addColumn<QString>("jobEnd");    // of the job the server made, or "none"
    QTest::newRow("queue, while laying out") << "queue" << 3 << 0 << "none";
    QTest::newRow("queue, while handing over") << "queue" << 0 << 2 << "canceled";
    QTest::newRow("existing file, while laying out") << "file" << 3 << 0 << "none";
}

void TestPrintFaults::cancelled() {
    QFETCH(QString, target);
    QFETCH(int, cancelAtPage);
    QFETCH(int, cancelAtBlock);
    QFETCH(QString, jobEnd);
    // 8,008 rows: a few dozen pages, and a document of several blocks.
    const Listing listing(16);
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("listing.pdf"));
    const QByteArray earlier("the earlier listing\n");
    QVERIFY(writeBytes(pdf, earlier));
    FakePrintDialog dialog;
    dialog.setUp = [&](QPrinter& printer) {
        if (target == "queue") printer.setPrinterName(kQueue);
    };
    if (target == "file") dialog.pdf = pdf;
    FakePrintProgress progress;
    progress.cancelAtPage = cancelAtPage;
    progress.cancelAtBlock = cancelAtBlock;
    FakeBusyPointer pointer;
    const QList<int> before = server->jobIds(kQueue);

    const QString failure = print(listing, dialog, pointer, &progress);

    QCOMPARE(failure, QString());
    QCOMPARE(progress.finishes, 1);
    QCOMPARE(pointer.changes, (std::vector<bool>{true, false}));
    // Nothing goes on past the step the user cancelled at.
    if (cancelAtPage > 0) {
        QCOMPARE(progress.pages.back().first, cancelAtPage);
        QCOMPARE(progress.blocks, 0);
    } else {
        QCOMPARE(progress.blocks, cancelAtBlock);
    }
    QCOMPARE(fileBytes(pdf), earlier);
    QCOMPARE(folderEntries(folder.path()), QStringList{"listing.pdf"});
    const QList<int> made = jobsSince(before);
    QCOMPARE(made.size(), jobEnd == "none" ? 0 : 1);
    for (const int job : made) {
        QCOMPARE(server->waitForJobEnd(job), jobEnd);
        QCOMPARE(server->jobAttributes(job, {"number-of-documents"}).value("number-of-documents"),
                 QStringLiteral("0"));
    }
}

void TestPrintFaults::printToAnotherUsersLink() {
    if (!ordinary_user::runningAsRoot()) QSKIP("only root can plant another user's link");
    // Root prints to "shared/report.pdf" in a folder like /tmp, where another user has
    // planted a link to root's own private file, or to a name beside it.
    for (const QString& linkTo :
         {QStringLiteral("../private/secret"), QStringLiteral("../private/new.pdf")}) {
        QTemporaryDir dir;
        const QString shared = dir.filePath(QStringLiteral("shared"));
        const QString secret = dir.filePath(QStringLiteral("private/secret"));
        QVERIFY(QDir().mkdir(shared) && QDir().mkdir(dir.filePath(QStringLiteral("private"))));
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("private")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        QVERIFY(writeBytes(secret, "root's own\n"));
        const QByteArray link = QFile::encodeName(shared + QStringLiteral("/report.pdf"));
        QCOMPARE(::symlink(QFile::encodeName(linkTo).constData(), link.constData()), 0);
        QCOMPARE(::lchown(link.constData(), ordinary_user::kUid, ordinary_user::kGid), 0);
        FakePrintDialog dialog;
        dialog.pdf = QString::fromLocal8Bit(link);
        FakeBusyPointer pointer;

        const QString failure = print(Listing(7), dialog, pointer);

        // Refused as Save refuses it; nothing changed or was added.
        QCOMPARE(failure, QStringLiteral("File access denied"));
        QCOMPARE(fileBytes(secret), QByteArray("root's own\n"));
        QCOMPARE(folderEntries(dir.filePath(QStringLiteral("private"))), QStringList{"secret"});
        QCOMPARE(QFileInfo(QString::fromLocal8Bit(link)).symLinkTarget(),
                 QFileInfo(dir.filePath(linkTo.mid(3))).absoluteFilePath());
    }
}

void TestPrintFaults::asAnOrdinaryUser() {
    if (!ordinary_user::runningAsRoot()) QSKIP("This run is an ordinary user's already");
    // Whose jobs these are matters to finding and cancelling them: the same cases again as an
    // unprivileged user, with a server running as that user.
    QString output;
    QVERIFY2(ordinary_user::rerunTests(
                 {"serverThatStopsAnswering", "anotherInstancesJobIsLeftAlone",
                  "jobCancelledMeanwhileIsNotPrinted", "cancelled", "temporaryFolderFills"},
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
    return QTest::qExec(&test, argc, argv);
}
#include "tst_printfaults.moc"
