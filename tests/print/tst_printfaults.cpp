// Print to a queue of a real print server (started by the test on a private socket) that goes
// wrong on the way: a server that stops answering, or stops reading the document, is one failure
// report within the time limit, and leaves no job behind.

#include "Combinations.h"
#include "CupsJob.h"
#include "CupsProxy.h"
#include "CupsServer.h"
#include "FakeMemo.h"
#include "FakePrintDialog.h"
#include "NumbrelError.h"
#include "OrdinaryUser.h"
#include "PrintCommand.h"
#include "ResultsGrid.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QPrinter>
#include <QTemporaryFile>
#include <QTest>

#include <cups/cups.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <unistd.h>

using namespace numbrel;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(CupsProxy::Fault)

namespace {

const QString kQueue = QStringLiteral("numbrel");
// Lowered from the program's own, so that each case waits seconds, not half a minute.
constexpr std::chrono::milliseconds kTimeLimit = 2s;
// What a case may take beyond the time limit: a second's wait for the server's go-ahead on each
// request, the clean-up's own exchanges with a server that may not answer either, and laying the
// listing out.
constexpr std::chrono::milliseconds kMargin = 8s;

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

} // namespace

class TestPrintFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverThatStopsAnswering_data();
    void serverThatStopsAnswering();
    void documentThatCannotBeReadBack();
    void asAnOrdinaryUser();

private:
    // The jobs the server has for the queue that are not in `before`.
    QList<int> jobsSince(const QList<int>& before) const;

    std::unique_ptr<CupsServer> server;
    std::unique_ptr<CupsProxy> proxy;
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
    QTest::addColumn<int>("numbers");    // the listing is of all the combinations of this many
    QTest::addColumn<QString>("jobEnd"); // how the job the server made ended, or "none"
    QTest::newRow("never answers") << CupsProxy::Fault::Silent << 7 << "none";
    // The server has made the job but never tells its number.
    QTest::newRow("drops the Create-Job answer")
        << CupsProxy::Fault::DropCreateJobAnswer << 7 << "canceled";
    QTest::newRow("never answers Send-Document")
        << CupsProxy::Fault::HoldDocumentEnd << 7 << "canceled";
    // A document far larger than what the sockets hold on the way (74,613 rows).
    QTest::newRow("stops reading partway")
        << CupsProxy::Fault::StopReadingDocument << 22 << "canceled";
}

void TestPrintFaults::serverThatStopsAnswering() {
    QFETCH(CupsProxy::Fault, fault);
    QFETCH(int, numbers);
    QFETCH(QString, jobEnd);
    const Listing listing(numbers);
    const QList<int> before = server->jobIds(kQueue);
    FakePrintDialog dialog;
    dialog.setUp = [&](QPrinter& printer) {
        printer.setPrinterName(kQueue);
        proxy->setFault(fault);
    };
    FakeBusyPointer pointer;
    QPrinter printer(QPrinter::HighResolution);

    QElapsedTimer clock;
    clock.start();
    const QString failure = report([&] {
        PrintBtnClick(dialog, printer, pointer, listing.memo, listing.grid, gridFont(), Qt::black,
                      kTimeLimit);
    });
    const auto took = std::chrono::milliseconds(clock.elapsed());
    proxy->setFault(CupsProxy::Fault::None);

    QCOMPARE(failure, QStringLiteral("The printer \"numbrel\" did not take the job: "
                                     "the print server stopped answering"));
    QVERIFY2(took < kTimeLimit + kMargin, qPrintable(QString::number(took.count()) + " ms"));
    QCOMPARE(pointer.changes, (std::vector<bool>{true, false}));
    const QList<int> made = jobsSince(before);
    QCOMPARE(made.size(), jobEnd == "none" ? 0 : 1);
    for (const int job : made)
        QCOMPARE(server->waitForJobEnd(job), jobEnd);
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

void TestPrintFaults::asAnOrdinaryUser() {
    if (!ordinary_user::runningAsRoot()) QSKIP("This run is an ordinary user's already");
    // Whose jobs these are matters to finding and cancelling them: the same cases again as an
    // unprivileged user, with a server running as that user.
    QString output;
    QVERIFY2(ordinary_user::rerunTests({"serverThatStopsAnswering"}, output), qPrintable(output));
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    return FailingReads::read(fd, buffer, size);
}

QTEST_MAIN(TestPrintFaults)
#include "tst_printfaults.moc"
