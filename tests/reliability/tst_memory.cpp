// Running out of memory, and a file too large to take in, through the real main window.
//
// The out-of-memory run happens in a child process (this test program started again with
// "--out-of-memory-child"), which limits its own address space before a 49-number run and
// reports what the window showed on its standard output, one "key=value" line each.

#include "ResourceLimits.h"
#include "ScriptedWindow.h"
#include "SelectionFile.h"
#include "SelectionParser.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define NUMBREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUMBREL_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

const char kChildArgument[] = "--out-of-memory-child";
// Room for the grid beyond what the process uses before the run: about 40 MB, where a
// 49-number run needs about 84 MB.
constexpr long long kHeadroomBytes = 40LL << 20;

void say(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

// The child: a 49-number run at "Extra Fast" with the 30-number question answered Yes, in an
// address space too small for its grid; then a Clear and a short Start.
// Its grid model goes unwatched: the model checker walks every cell at each batch of rows,
// which at millions of rows would take far longer than the run and allocate inside the limit.
int outOfMemoryChild() {
    FakeMessageBoxes boxes;
    boxes.answers = {numbrel::MessageAnswer::Yes};
    TForm1 form;
    form.setMessageBoxes(&boxes);
    form.FastCb->setChecked(true);
    QString all;
    for (int number = 1; number <= 49; ++number)
        all += QStringLiteral("%1,").arg(number);
    form.QueryMemo->setPlainText(all);
    form.memoLineCount(); // the text is laid out before the limit, as when it was typed

    const qint64 baseline = virtualSizeBytes();
    if (baseline <= 0) return 2;
    const ResourceLimit limit(RLIMIT_AS, static_cast<rlim_t>(baseline + kHeadroomBytes));
    if (!limit.ok()) return 2;
    say("baseline", QString::number(baseline));

    form.StartBtn->click();
    for (const QString& shown : boxes.shown)
        say("shown", shown);
    say("count", form.CombinationEdit->text());
    say("money", form.MoneyEdit->text());
    say("firstRow", form.grid().rowText(1));
    say("rows", QString::number(form.grid().rowCount()));

    boxes.shown.clear();
    form.ClearBtn->click();
    say("clearedRow", form.grid().rowText(1));
    form.QueryMemo->setPlainText(QStringLiteral("1,2,3,4,5,6,7,"));
    form.StartBtn->click();
    say("shortCount", form.CombinationEdit->text());
    say("shortRows", rowTexts(form.grid(), 9).join(QLatin1Char(' ')));
    say("shownAfter", QString::number(boxes.shown.size()));
    return 0;
}

} // namespace

class TestMemory : public QObject, private ScriptedWindow {
    Q_OBJECT
private slots:
    void cleanup() { closeWindow(); }
    void runOutOfMemory();
    void openOfAHugeFirstLine();
};

void TestMemory::runOutOfMemory() {
#ifdef NUMBREL_ADDRESS_SANITIZER
    QSKIP("AddressSanitizer reserves terabytes of address space: no address-space limit fits");
#endif
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kChildArgument)});
    QVERIFY(child.waitForFinished(300000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1: %2").arg(child.exitCode()).arg(errors)));

    QMap<QString, QString> said;
    QStringList shown; // in the order shown
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n')) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) continue;
        if (line.left(equals) == QLatin1String("shown"))
            shown << line.mid(equals + 1);
        else
            said.insert(line.left(equals), line.mid(equals + 1));
    }
    qInfo("virtual size before the run: %s bytes; rows listed: %s",
          qPrintable(said.value("baseline")), qPrintable(said.value("count")));

    // The failure report, after the 30-number question.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0], QStringLiteral("warning|yesno|") + numbrel::messages::kMoreThan30);
    QCOMPARE(shown[1], failureShown("Out of memory."));
    // The totals tell how many rows made it into the grid.
    bool ok = false;
    const int count = said.value("count").toInt(&ok);
    QVERIFY(ok);
    QVERIFY2(count > 0 && count < 13983816, qPrintable(said.value("count")));
    QCOMPARE(said.value("money"), numbrel::CostText(count));
    QCOMPARE(said.value("firstRow"), QStringLiteral("1,2,3,4,5,6,"));
    QVERIFY(said.value("rows").toInt() > count);
    // And the window goes on working in the same limit.
    QCOMPARE(said.value("clearedRow"), QStringLiteral(",,,,,,"));
    QCOMPARE(said.value("shortCount"), QStringLiteral("7"));
    QCOMPARE(said.value("shortRows"),
             QStringLiteral(",,,,,, 1,2,3,4,5,6, 1,2,3,4,5,7, 1,2,3,4,6,7, 1,2,3,5,6,7, "
                            "1,2,4,5,6,7, 1,3,4,5,6,7, 2,3,4,5,6,7, ,,,,,,"));
    QCOMPARE(said.value("shownAfter"), QStringLiteral("0"));
}

void TestMemory::openOfAHugeFirstLine() {
    // A file whose one line is 4 MiB of digits, well past the 1 MiB a line may hold: Open
    // refuses it with a message that says why, and nothing in the window changes.
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.txt");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, '7');
        for (int i = 0; i < 4; ++i)
            QCOMPARE(file.write(block), block.size());
    }
    openWindow();
    form->FastCb->setChecked(true);
    form->QueryMemo->setPlainText(QStringLiteral("1,2,3,4,5,6,7,"));
    form->StartBtn->click();
    const QString before = windowState(*form);

    files.name = path;
    form->OpenBtn->click();
    QVERIFY(QFile::remove(path));
    QCOMPARE(boxes.shown,
             QStringList{failureShown(QStringLiteral("Line 1 of the file is longer than %1 bytes; "
                                                     "it and the lines after it were not read.")
                                          .arg(numbrel::kSelectionMaxLineBytes))});
    QCOMPARE(windowState(*form), before);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kChildArgument) == 0) return outOfMemoryChild();
    TestMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_memory.moc"
