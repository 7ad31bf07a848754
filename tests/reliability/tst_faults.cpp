// Save, Open and Print driven into failures through the real main window: the failure report
// shows the right text, the window is left as the rules say, an earlier file is never damaged,
// and the program goes on working.

#include "Files.h"
#include "HelperChecks.h"
#include "OrdinaryUser.h"
#include "PdfReader.h"
#include "PrintQueue.h"
#include "ResourceLimits.h"
#include "ScriptedWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QByteArray kSevenRowsFile("1,2,3,4,5,6,7,\r\n1,2,3,4,5,6,\r\n1,2,3,4,5,7,\r\n1,2,3,4,6,7,\r\n"
                                "1,2,3,5,6,7,\r\n1,2,4,5,6,7,\r\n1,3,4,5,6,7,\r\n2,3,4,5,6,7,\r\n");

} // namespace

class TestFaults : public QObject, private ScriptedWindow {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(queue.start(), qPrintable(queue.error())); }
    void init();
    void cleanup();
    void fileFailures_data();
    void fileFailures();
    void saveFailingPartWayKeepsTheEarlierFile();
    void tooManyOpenFiles();
    void printToAFileRefused();

private:
    // A Save to `path` that fails, as root and as an ordinary user.
    void saveFails(QString path, const QString& report, QString userReport);
    // An Open of `path` that fails; `removedAfterTheDialog` goes while the dialog is open.
    void openFails(QString path, QString removedAfterTheDialog, const QString& report);
    // A Start on `selection` at "Extra Fast".
    void run(const QString& selection);
    // The window still works: a Save and a Start after the failure do what they should.
    [[nodiscard]] bool stillWorking(const QString& folder);

    PrintQueue queue; // for Print
};

void TestFaults::init() {
    openWindow();
}

void TestFaults::cleanup() {
    closeWindow();
}

void TestFaults::run(const QString& selection) {
    form->FastCb->setChecked(true);
    form->QueryMemo->setPlainText(selection);
    form->StartBtn->click();
}

bool TestFaults::stillWorking(const QString& folder) {
    boxes.shown.clear();
    run(QStringLiteral("1,2,3,4,5,6,7,"));
    HELPER_COMPARE(form->CombinationEdit->text(), QStringLiteral("7"));
    files.beforeAnswer = nullptr;
    files.name = folder + QStringLiteral("/later.txt");
    form->SaveBtn->click();
    HELPER_COMPARE(boxes.shown, QStringList());
    HELPER_COMPARE(fileBytes(files.name), kSevenRowsFile);
    HELPER_VERIFY(QFile::remove(files.name));
    return true;
}

void TestFaults::fileFailures_data() {
    // Every failure text of Save and Open, as the window shows it. "%1" stands for a temporary
    // folder: for Save it holds only "earlier.txt", written by an earlier Save; for Open it holds
    // "picks.txt" and "inner/picks.txt", selection files. Each Save failure is also met by an
    // ordinary user; where that user's report differs from root's, `userReport` gives it. An
    // Open's `removedAfterTheDialog` is taken away while its dialog is open.
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("userReport");
    QTest::addColumn<QString>("removedAfterTheDialog");
    auto save = [](const char* name, const char* path, const char* report,
                   const char* userReport = "") {
        QTest::newRow(name) << true << path << report << userReport << "";
    };
    auto open = [](const char* name, const char* path, const char* report,
                   const char* removedAfterTheDialog = "") {
        QTest::newRow(name) << false << path << report << "" << removedAfterTheDialog;
    };
    save("save: full disk", "/dev/full", "I/O error 28.");
    save("save: folder that does not exist", "%1/no/such/folder/picks.txt", "Invalid filename.");
    save("save: a file used as a folder", "%1/earlier.txt/picks.txt", "Invalid filename.");
    save("save: a folder", "%1", "File access denied.");
    // System folders and files that refuse writing even to root.
    save("save: new file in a system folder", "/sys/numbrel-picks.txt", "File access denied.");
    save("save: read-only system file", "/sys/kernel/notes",
         "File access denied; the file was left unchanged.");
    // Root may open this file for writing, and the write itself fails; anyone else may not
    // open it for writing at all.
    save("save: read-only process file", "/proc/version",
         "I/O error 5; its earlier content was put back.",
         "File access denied; the file was left unchanged.");
    open("open: missing file", "%1/missing.txt", "File not found.");
    open("open: file deleted after the dialog", "%1/picks.txt", "File not found.", "%1/picks.txt");
    open("open: folder deleted after the dialog", "%1/inner/picks.txt", "Invalid filename.",
         "%1/inner");
    open("open: a file used as a folder", "%1/picks.txt/a.txt", "Invalid filename.");
    open("open: a folder", "%1", "File access denied.");
    open("open: opens but cannot be read", "/proc/self/mem", "I/O error 5.");
    open("open: write-only system file", "/sys/bus/platform/uevent", "File access denied.");
}

void TestFaults::fileFailures() {
    QFETCH(bool, save);
    QFETCH(QString, path);
    QFETCH(QString, report);
    QFETCH(QString, userReport);
    QFETCH(QString, removedAfterTheDialog);
    if (save)
        saveFails(path, report, userReport);
    else
        openFails(path, removedAfterTheDialog, report);
}

void TestFaults::saveFails(QString path, const QString& report, QString userReport) {
    if (userReport.isEmpty()) userReport = report;
    QTemporaryDir dir;
    // An ordinary user may look into the folder, not change it.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    path.replace("%1", dir.path());
    if (!path.startsWith(dir.path()) && !QFileInfo::exists(QFileInfo(path).path()))
        QSKIP("this system has no such folder");
    const bool systemFile = path.startsWith("/sys/") || path.startsWith("/proc/");
    if (systemFile && path.count('/') > 2 && !QFileInfo::exists(path))
        QSKIP("this system has no such file");
    const QByteArray systemBefore = systemFile ? fileBytes(path) : QByteArray();

    run(QStringLiteral("1,2,3,4,5,6,7,"));
    files.name = dir.filePath("earlier.txt");
    form->SaveBtn->click();
    QCOMPARE(fileBytes(files.name), kSevenRowsFile);

    // A different selection, so a damaging write would show.
    run(QStringLiteral("11,12,13,14,15,16,17,18,"));
    const QString before = windowState(*form);
    files.name = path;
    // The same Save as an ordinary user (as root: in a child process that has dropped to one).
    const QString userSaw = ordinary_user::run([&] {
        boxes.shown.clear();
        form->SaveBtn->click();
        return boxes.shown.join(QLatin1Char('\n')) +
               (windowState(*form) == before ? QString() : QStringLiteral("\n<window changed>"));
    });
    QCOMPARE(userSaw, failureShown(userReport));
    QCOMPARE(fileBytes(dir.filePath("earlier.txt")), kSevenRowsFile);
    QCOMPARE(folderEntries(dir.path()), QStringList{"earlier.txt"});

    boxes.shown.clear();
    form->SaveBtn->click();
    QCOMPARE(boxes.shown,
             QStringList{failureShown(ordinary_user::runningAsRoot() ? report : userReport)});
    QCOMPARE(windowState(*form), before);
    QCOMPARE(fileBytes(dir.filePath("earlier.txt")), kSevenRowsFile);
    QCOMPARE(folderEntries(dir.path()), QStringList{"earlier.txt"});
    if (systemFile && QFileInfo::exists(path)) QCOMPARE(fileBytes(path), systemBefore);
    QVERIFY(form->cursor().shape() == Qt::ArrowCursor);
    QVERIFY(stillWorking(dir.path()));
}

void TestFaults::saveFailingPartWayKeepsTheEarlierFile() {
    // A file size limit makes a write fail part-way through, for root as for anyone.
    QTemporaryDir dir;
    run(QStringLiteral("1,2,3,4,5,6,7,"));
    files.name = dir.filePath("earlier.txt");
    form->SaveBtn->click();

    run(QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,")); // 924 rows, about 14 kB
    {
        const FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        form->SaveBtn->click();
    }

    QCOMPARE(boxes.shown, QStringList{failureShown("I/O error 27; the file was left unchanged.")});
    QCOMPARE(fileBytes(files.name), kSevenRowsFile);
    QCOMPARE(folderEntries(dir.path()), QStringList{"earlier.txt"});
    QCOMPARE(form->CombinationEdit->text(), QStringLiteral("924"));
    QVERIFY(stillWorking(dir.path()));
}

void TestFaults::openFails(QString path, QString removedAfterTheDialog, const QString& report) {
    QTemporaryDir dir;
    path.replace("%1", dir.path());
    removedAfterTheDialog.replace("%1", dir.path());
    if (!path.startsWith(dir.path()) && !QFileInfo::exists(path))
        QSKIP("this system has no such file");
    QVERIFY(QDir(dir.path()).mkdir("inner"));
    for (const QString& name : {dir.filePath("picks.txt"), dir.filePath("inner/picks.txt")}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("7,8,9,\r\n1,2,3,\r\n");
    }

    run(QStringLiteral("1,2,3,4,5,6,7,"));
    form->QueryMemo->appendPlainText(QStringLiteral("typed since"));
    const QString before = windowState(*form);
    files.name = path;
    files.beforeAnswer = [&] {
        if (removedAfterTheDialog.isEmpty()) return;
        if (QFileInfo(removedAfterTheDialog).isDir())
            QVERIFY(QDir(removedAfterTheDialog).removeRecursively());
        else
            QVERIFY(QFile::remove(removedAfterTheDialog));
    };
    form->OpenBtn->click();
    QVERIFY(!QTest::currentTestFailed()); // the removal inside the dialog went through

    QCOMPARE(boxes.shown, QStringList{failureShown(report)});
    QCOMPARE(windowState(*form), before);
    QVERIFY(form->cursor().shape() == Qt::ArrowCursor);
    QVERIFY(stillWorking(dir.path()));
}

void TestFaults::tooManyOpenFiles() {
    // Every descriptor the process may have is taken: Save and Open both fail to open their file
    // and change nothing.
    QTemporaryDir dir;
    run(QStringLiteral("1,2,3,4,5,6,7,"));
    files.name = dir.filePath("earlier.txt");
    form->SaveBtn->click();
    const QString before = windowState(*form);

    int openError = 0;
    {
        const ResourceLimit limit(RLIMIT_NOFILE, 256);
        QVERIFY(limit.ok());
        QList<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken << fd;
        openError = errno;
        form->SaveBtn->click();
        form->OpenBtn->click();
        for (const int fd : taken)
            ::close(fd);
    }

    QCOMPARE(openError, EMFILE);
    QCOMPARE(boxes.shown, QStringList(2, failureShown("Too many open files.")));
    QCOMPARE(windowState(*form), before);
    QCOMPARE(fileBytes(files.name), kSevenRowsFile);
    QCOMPARE(folderEntries(dir.path()), QStringList{"earlier.txt"});
    QVERIFY(stillWorking(dir.path()));
}

void TestFaults::printToAFileRefused() {
    // The listing goes to a printer or nowhere, whatever the dialog leaves on the printer.
    QTemporaryDir dir;
    printing.setUp = [&](QPrinter& device) {
        device.setOutputFormat(QPrinter::PdfFormat);
        device.setOutputFileName(dir.filePath("listing.pdf"));
    };
    const QString report =
        QStringLiteral("The print dialog chose a file, not a printer: nothing was printed.");

    run(QStringLiteral("1,2,3,4,5,6,7,"));
    const QString before = windowState(*form);
    const QList<int> jobsBefore = queue.jobs();
    form->PrintBtn->click();
    QCOMPARE(boxes.shown, QStringList{failureShown(report)});
    QCOMPARE(windowState(*form), before);
    QCOMPARE(folderEntries(dir.path()), QStringList());
    QCOMPARE(queue.jobs(), jobsBefore);

    // The next Print, on a printer that works, prints the whole listing.
    boxes.shown.clear();
    PrintQueue::chooseIn(printing);
    form->PrintBtn->click();
    QCOMPARE(boxes.shown, QStringList());
    const QString text = queue.printedText(jobsBefore);
    QVERIFY2(text.contains("Selected Numbers:") && text.contains("2,3,4,5,6,7,"), qPrintable(text));
    QVERIFY(stillWorking(dir.path()));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
