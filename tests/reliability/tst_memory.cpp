// Running out of memory, and a file too large to take in, through the real main window.
//
// The out-of-memory case happens in a child process (this test program started again with
// "--out-of-memory-child <file>"), which limits its own address space and reports what the
// window showed on its standard output, one "key=value" line each.

#include "GridRowReader.h"
#include "GridTexts.h"
#include "ResourceLimits.h"
#include "Sanitizers.h"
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


namespace {

const char kChildArgument[] = "--out-of-memory-child";
// Room beyond what the process uses before the commands: about 40 MB, where the text of the
// file below needs about 46 MB.
constexpr long long kHeadroomBytes = 40LL << 20;
// The file: a selection line, then rows of six ten-letter texts, the kind Open keeps as text.
constexpr int kFileRows = 700'000;

QByteArray fileRow(int row) {
    QByteArray line;
    for (int column = 0; column < 6; ++column) {
        line += QByteArray(10, static_cast<char>('a' + (row + column) % 26));
        line += ',';
    }
    return line;
}

void say(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

// The child: in an address space with 40 MB to spare, a 49-number run at "Extra Fast" with the
// 30-number question answered Yes, which takes no memory for its rows; then Open of a file
// whose text does not fit; then a Clear and a short Start.
// Its grid model goes unwatched: the model checker walks every cell at each batch of rows,
// which at millions of rows would take far longer than the commands and allocate inside the
// limit.
int outOfMemoryChild(const QString& file) {
    FakeMessageBoxes boxes;
    boxes.answers = {numbrel::MessageAnswer::Yes};
    FakeFileDialog files;
    files.name = file;
    numbrel::TForm1 form;
    form.setMessageBoxes(&boxes);
    form.setFileNameDialog(&files);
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
    say("runCount", form.CombinationEdit->text());
    say("runMoney", form.MoneyEdit->text());
    say("runRows", QString::number(form.grid().rowCount()));
    say("runLastRow", rowText(form.grid(), 13'983'816));

    form.OpenBtn->click();
    for (const QString& shown : boxes.shown)
        say("shown", shown);
    // The rows Open wrote are the first ones of the file.
    int read = 0;
    numbrel::GridRowReader rows(form.grid(), 1, kFileRows + 2);
    while (!rows.atEnd() && rows.next() == std::string_view(fileRow(read).constData()))
        ++read;
    say("rowsRead", QString::number(read));
    say("afterRead", rowText(form.grid(), read + 1));
    say("memo", form.memoLine(form.memoLineCount() - 1));

    boxes.shown.clear();
    form.ClearBtn->click();
    say("clearedRow", rowText(form.grid(), 1));
    form.QueryMemo->setPlainText(QStringLiteral("1,2,3,4,5,6,7,"));
    form.FastCb->setChecked(false);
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
    void outOfMemory();
    void openOfAHugeFirstLine();
};

void TestMemory::outOfMemory() {
#ifdef NUMBREL_ADDRESS_SANITIZER
    QSKIP("AddressSanitizer reserves terabytes of address space: no address-space limit fits");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath("text.txt");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray block = "1,2,3,4,5,6,7,\r\n";
        for (int row = 0; row < kFileRows; ++row) {
            block += fileRow(row) + "\r\n";
            if (block.size() > (1 << 20)) {
                QCOMPARE(file.write(block), block.size());
                block.clear();
            }
        }
        QCOMPARE(file.write(block), block.size());
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kChildArgument), path});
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
    qInfo("virtual size before the commands: %s bytes; file rows read: %s",
          qPrintable(said.value("baseline")), qPrintable(said.value("rowsRead")));

    // The whole 49-number run fits: its rows take no memory of their own.
    QCOMPARE(said.value("runCount"), QStringLiteral("13983816"));
    QCOMPARE(said.value("runMoney"), QStringLiteral("34959540"));
    QCOMPARE(said.value("runRows"), QStringLiteral("13983817"));
    QCOMPARE(said.value("runLastRow"), QStringLiteral("44,45,46,47,48,49,"));
    // The file's text does not: the failure report after the 30-number question, and what was
    // read before it stays.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0], QStringLiteral("warning|yesno|") + numbrel::messages::kMoreThan30);
    QCOMPARE(shown[1], failureShown("Out of memory."));
    bool ok = false;
    const int read = said.value("rowsRead").toInt(&ok);
    QVERIFY(ok);
    QVERIFY2(read > 0 && read < kFileRows, qPrintable(said.value("rowsRead")));
    QCOMPARE(said.value("memo"), QStringLiteral("1,2,3,4,5,6,7,"));
    // The row after the last one read is the run's, as it was.
    QVERIFY2(!said.value("afterRead").contains(QLatin1Char('a')), qPrintable(said.value("afterRead")));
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
    if (argc > 2 && qstrcmp(argv[1], kChildArgument) == 0)
        return outOfMemoryChild(QString::fromLocal8Bit(argv[2]));
    TestMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_memory.moc"
