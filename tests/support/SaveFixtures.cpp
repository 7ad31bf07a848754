/*
 * Starts the test program again as a child process that saves a file, and steers it by lines of
 * text. The constructors pass a mode word and its arguments, and runAsChild() turns them into a
 * call of heldSave(), fullSave() or racingSave() in the child. The child reports on standard
 * output through say() and takes orders from standard input through heard(); the test reads with
 * lineOf() or outcomeOfChild(). Closing the child's input also releases it, because heard() then
 * returns false. The remaining functions make file contents and save them in the test's own
 * process.
 */
#include "SaveFixtures.h"

#include "CombinationRank.h"
#include "FileIo.h"
#include "Files.h"
#include "ResultsGrid.h"
#include "SelectionFile.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace save_test {

namespace {

// How long a child may take to come as far as a test waits for.
constexpr int kChildMilliseconds = 120000;

// The child's first argument, matched in runAsChild() together with the number of arguments that
// follow: four, one and three, in this order.
const char* const kHeldSave = "--held-save";
const char* const kFullSave = "--full-save";
const char* const kRacingSave = "--racing-save";

void startChild(QProcess& child, const QStringList& arguments,
                const std::function<void(QProcess&)>& prepare = {}) {
    // Standard output carries only the child's reports to the test; its error output goes straight
    // to the test's own.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (prepare) prepare(child);
    child.start(QCoreApplication::applicationFilePath(), arguments);
}

// The next line the child writes, without its line end; empty where it ended first.
QByteArray lineOf(QProcess& child) {
    while (!child.canReadLine()) {
        // The wait also fails when the child ends, and its last line may have arrived by then, so
        // the buffer is looked at once more. A child that stays silent until the time runs out
        // gives an empty line too.
        if (child.state() == QProcess::NotRunning || !child.waitForReadyRead(kChildMilliseconds)) {
            if (child.canReadLine()) break;
            return {};
        }
    }
    return child.readLine().trimmed();
}

void endChild(QProcess& child) {
    // A child that has already ended is left alone, so the destructors may call this after
    // finish() or a kill.
    if (child.state() == QProcess::NotRunning) return;
    child.kill();
    child.waitForFinished(kChildMilliseconds);
}

QString outcomeOfChild(QProcess& child) {
    // A child still waiting in heard() sees the end of its input and goes on, so the wait below
    // does not hang on it.
    child.closeWriteChannel();
    if (!child.waitForFinished(kChildMilliseconds)) return QStringLiteral("<the save did not end>");
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith("outcome\t")) return QString::fromUtf8(line.mid(8).trimmed());
    return QStringLiteral("<the save did not report: status %1>").arg(child.exitCode());
}

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is buffered in full; without the flush the test would wait for a line that
    // has not left the child.
    std::fflush(stdout);
}

// A line from the test, without its end; false once it has closed the channel.
bool heard(std::string& line) {
    char buffer[256];
    if (!std::fgets(buffer, sizeof buffer, stdin)) return false;
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return true;
}

qint64 now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The pause lies inside the writer callback, so the save is under way with exactly `holdAt` bytes
// written. Whether heard() got a line or the end of input makes no difference: either lets the
// rest be written. A save that fails before the pause reports its outcome without ever saying
// "holding".
int heldSave(const QString& path, qsizetype bytes, qsizetype holdAt, int waitMilliseconds) {
    const QString outcome = outcomeOf([&] {
        numbrel::SaveFileSafely(path,
                                [&](int fd) {
                                    if (const int error = writeNew(fd, holdAt)) return error;
                                    say("holding");
                                    std::string line;
                                    heard(line);
                                    return writeNew(fd, bytes - holdAt);
                                },
                                {waitMilliseconds});
    });
    say("outcome\t" + outcome.toUtf8());
    return 0;
}

int fullSave(const QString& path) {
    numbrel::SelectionNumbers numbers;
    for (int number = 1; number <= 49; ++number)
        numbers.push_back(number);
    const auto rows = static_cast<int>(numbrel::ranks::combinationCount(49));
    numbrel::ResultsGrid grid(1);
    grid.setCombinationRows(1, rows, numbers, 0);
    grid.setRowCount(rows + 1);
    // Said only once the grid is filled, so that the time killAfter() counts is spent on the save
    // and not on building the rows.
    say("started");
    const QString outcome = outcomeOf([&] { numbrel::WriteSelectionFile(path, numbers, grid); });
    say("outcome\t" + outcome.toUtf8());
    return 0;
}

// Does one save for each "go" and ends at any other line or at the end of input. Its reports have
// the form time, tab, outcome, without the "outcome" prefix of the other children.
int racingSave(const QString& path, char byte, qsizetype bytes) {
    const QByteArray content(bytes, byte);
    std::string line;
    while (heard(line) && line == "go") {
        const QString outcome = outcomeOf([&] {
            numbrel::SaveFileSafely(path, [&](int fd) {
                // In blocks, giving the processor up between them, so that another writer of
                // the same file, where nothing kept it out, would come between.
                for (qsizetype at = 0; at < content.size(); at += 64 * 1024) {
                    const qsizetype size = std::min<qsizetype>(64 * 1024, content.size() - at);
                    if (const int error = numbrel::WriteAll(fd, content.constData() + at,
                                                            static_cast<std::size_t>(size)))
                        return error;
                    std::this_thread::yield();
                }
                return 0;
            });
        });
        say(QByteArray::number(now()) + '\t' + outcome.toUtf8());
    }
    return 0;
}

} // namespace

// The selection line counts as one of `rows`, so 5000 gives 4999 numbered rows. The last number
// starts again at 0 after 99: row 101 reads "1,2,3,4,5,1,".
QByteArray numberedFile(int rows) {
    QByteArray content("1,2,3,\r\n");
    for (int row = 1; row < rows; ++row)
        content += "1,2,3,4,5," + QByteArray::number(row % 100) + ",\r\n";
    return content;
}

QByteArray earlierContent() {
    return numberedFile(5000);
}

int writeNew(int fd, qsizetype bytes) {
    const QByteArray block(64 * 1024, 'n');
    for (qsizetype written = 0; written < bytes; written += block.size()) {
        // The last block may be shorter: 100000 bytes are written as 65536 and then 34464.
        const qsizetype size = std::min<qsizetype>(block.size(), bytes - written);
        if (const int error =
                numbrel::WriteAll(fd, block.constData(), static_cast<std::size_t>(size)))
            return error;
    }
    return 0;
}

void save(const QString& path, const QByteArray& content, const numbrel::SaveOptions& options) {
    numbrel::SaveFileSafely(
        path,
        [&](int fd) {
            return numbrel::WriteAll(fd, content.constData(),
                                     static_cast<std::size_t>(content.size()));
        },
        options);
}

QString listing(const QString& folder) {
    return folderEntries(folder).join(QLatin1Char(','));
}

HeldSave::HeldSave(const QString& path, qsizetype bytes, qsizetype holdAt, int waitMilliseconds,
                   const std::function<void(QProcess&)>& prepare, bool untilHeld) {
    startChild(child_,
               {kHeldSave, path, QString::number(bytes), QString::number(holdAt),
                QString::number(waitMilliseconds)},
               prepare);
    // With `untilHeld` false no line is read here, so the child's first report is left for
    // watchUntil().
    holding_ =
        child_.waitForStarted(kChildMilliseconds) && untilHeld && lineOf(child_) == "holding";
}

bool HeldSave::watchUntil(const std::function<bool()>& seen) {
    QElapsedTimer watched;
    watched.start();
    for (;;) {
        if (seen()) return true;
        if (child_.state() == QProcess::NotRunning || watched.hasExpired(kChildMilliseconds))
            return false;
        // A wait of no length: it only lets QProcess take in what the child wrote, so that `seen`
        // is asked again at once.
        child_.waitForReadyRead(0);
        if (child_.canReadLine()) {
            // Either report ends the watch, but only "holding" is remembered, so that finish()
            // knows it must send "go".
            holding_ = child_.readLine().trimmed() == "holding";
            return false;
        }
    }
}

HeldSave::~HeldSave() {
    endChild(child_);
}

QString HeldSave::finish() {
    // Three is the length of "go" and its line end; anything less means the order was not taken.
    if (holding_ && child_.write("go\n") != 3) return QStringLiteral("<could not let it go>");
    holding_ = false;
    return outcomeOfChild(child_);
}

void HeldSave::kill() {
    holding_ = false;
    endChild(child_);
}

FullSave::FullSave(const QString& path) {
    startChild(child_, {kFullSave, path});
    started_ = child_.waitForStarted(kChildMilliseconds) && lineOf(child_) == "started";
}

FullSave::~FullSave() {
    endChild(child_);
}

QString FullSave::finish() {
    return outcomeOfChild(child_);
}

void FullSave::killAfter(int afterMilliseconds) {
    // Serves as a sleep that ends early if the save does; endChild() then finds nothing to kill.
    child_.waitForFinished(afterMilliseconds);
    endChild(child_);
}

// Only the first byte and the size of each content reach the child, which repeats that byte. So
// each content must be non-empty and made of one byte throughout.
RacingSaves::RacingSaves(const QString& path, const QByteArray contents[2]) {
    for (int k = 0; k < 2; ++k) {
        startChild(children_[k], {kRacingSave, path, QString(QLatin1Char(contents[k].at(0))),
                                  QString::number(contents[k].size())});
        children_[k].waitForStarted(kChildMilliseconds);
    }
}

RacingSaves::~RacingSaves() {
    for (QProcess& child : children_) {
        // The end of input breaks the loop in racingSave(), so a child normally exits by itself
        // and is killed only when it takes too long.
        child.closeWriteChannel();
        if (!child.waitForFinished(kChildMilliseconds)) endChild(child);
    }
}

bool RacingSaves::race(QString outcomes[2], qint64 endedAt[2]) {
    // Both are told to go before either report is read. The reports are then taken in child order,
    // whichever save ended first.
    for (QProcess& child : children_)
        child.write("go\n");
    for (int k = 0; k < 2; ++k) {
        const QList<QByteArray> report = lineOf(children_[k]).split('\t');
        if (report.size() != 2) return false;
        endedAt[k] = report[0].toLongLong();
        outcomes[k] = QString::fromUtf8(report[1]);
    }
    return true;
}

// Must be asked before the tests start, as SAVE_TEST_MAIN does. An unknown word or a wrong number
// of arguments gives none, and the program goes on as an ordinary test run.
std::optional<int> runAsChild(int argc, char* argv[]) {
    if (argc < 2) return std::nullopt;
    const QStringList arguments = [&] {
        QStringList all;
        for (int i = 2; i < argc; ++i)
            all << QString::fromLocal8Bit(argv[i]);
        return all;
    }();
    if (std::strcmp(argv[1], kHeldSave) == 0 && arguments.size() == 4)
        return heldSave(arguments[0], arguments[1].toLongLong(), arguments[2].toLongLong(),
                        arguments[3].toInt());
    if (std::strcmp(argv[1], kFullSave) == 0 && arguments.size() == 1)
        return fullSave(arguments[0]);
    if (std::strcmp(argv[1], kRacingSave) == 0 && arguments.size() == 3)
        return racingSave(arguments[0], arguments[1].toLatin1().at(0), arguments[2].toLongLong());
    return std::nullopt;
}

} // namespace save_test
