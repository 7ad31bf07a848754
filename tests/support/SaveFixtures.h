#pragma once

// The fixtures of the Save tests, the same on every system: contents, the files' own steps
// that differ by system (links, who may open a file, a file's identity, an attribute the saver
// keeps; SaveFixtures_linux.cpp, SaveFixtures_win.cpp), and Saves run in child processes of
// their own, which a test holds, lets go or kills as a crash would. The tests that use them are
// one table run on Linux (as root and as an ordinary user) and, built for Windows, under Wine.

#include "Outcome.h"
#include "SafeFileWriter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace save_test {

// `rows` lines of a selection file: a selection line and numbered rows.
QByteArray numberedFile(int rows);
// The earlier content of the files in these tests: 80 kB of numbered rows.
QByteArray earlierContent();
// Writes `bytes` of new content ('n') in blocks of 64 KiB; 0 or the error number.
int writeNew(int fd, qsizetype bytes);
// Saves `content` as the whole of the file at `path`, with `options`.
void save(const QString& path, const QByteArray& content, const numbrel::SaveOptions& options = {});
// Every name in `folder`, hidden ones too, sorted and joined by ",".
QString listing(const QString& folder);

// The steps of each system:
//
// A second name `name` for the file `existing`; false where that failed.
bool makeHardLink(const QString& existing, const QString& name);
// A symbolic link `link` whose text is `target` (relative to the link's folder, "/" between
// its steps); false where that failed. Under Wine, whose own call makes none, the link is made
// by the host system's own command.
bool makeSymbolicLink(const QString& link, const QString& target);
// Who may open the file at `path`, as text to compare: on Linux its owner, group, permission
// bits and access list; on Windows its owner and access list as the system writes them.
QString accessOf(const QString& path);
// Makes the file at `path` its owner's alone: no one else may open it.
bool makePrivate(const QString& path);
// The identity of the file `path` names, links followed, on its disk: a file that replaced
// another has one of its own, and a link leads to the identity of the file it names; 0 where
// there is none.
quint64 identityOf(const QString& path);
// Gives the file an attribute that a Save keeps (Linux: an extended attribute of the user's;
// Windows: the hidden attribute), or says whether it has it.
bool markFile(const QString& path);
bool isMarked(const QString& path);

// A Save in a child process of its own (this test program again), of `bytes` bytes of new
// content ('n') to `path`, held once it has written `holdAt` of them until it is let go
// (finish()) or killed. `waitMilliseconds` is its wait for another Save. `prepare` may change
// the child before it starts (Linux: who it runs as). Unless `untilHeld` is false, the
// constructor waits until it holds.
class HeldSave {
public:
    HeldSave(const QString& path, qsizetype bytes, qsizetype holdAt, int waitMilliseconds = 5000,
             const std::function<void(QProcess&)>& prepare = {}, bool untilHeld = true);
    ~HeldSave();
    HeldSave(const HeldSave&) = delete;
    HeldSave& operator=(const HeldSave&) = delete;

    // Whether it is holding, having written `holdAt` bytes (waited for).
    bool holding() const { return holding_; }
    // For a save not waited for: watches `seen` as often as it can until it is true (true) or
    // the save holds or ends first (false).
    bool watchUntil(const std::function<bool()>& seen);
    // Lets the save go on and gives its outcome (kNoFailure, or the failure's text).
    QString finish();
    // Ends the save as a crash would.
    void kill();

private:
    QProcess child_;
    bool holding_ = false;
};

// A Save of the file of a 49-number run (13,983,816 rows, 152 MB) by the program's own writer,
// in a child process of its own, for a test that kills it part-way.
class FullSave {
public:
    explicit FullSave(const QString& path);
    ~FullSave();
    FullSave(const FullSave&) = delete;
    FullSave& operator=(const FullSave&) = delete;

    // Whether it has begun (waited for).
    bool started() const { return started_; }
    // Waits for its end: its outcome, or a note in angle brackets.
    QString finish();
    // Ends the save as a crash would, `afterMilliseconds` after it began.
    void killAfter(int afterMilliseconds);

private:
    QProcess child_;
    bool started_ = false;
};

// Two Saves in child processes of their own, of `rounds` rounds each, let go at the same
// moment in each round: `contents` are what each one saves.
class RacingSaves {
public:
    RacingSaves(const QString& path, const QByteArray contents[2]);
    ~RacingSaves();
    RacingSaves(const RacingSaves&) = delete;
    RacingSaves& operator=(const RacingSaves&) = delete;

    // Lets both go once: each one's outcome and the moment its save ended (in nanoseconds of a
    // clock they share), or false where a child did not report.
    bool race(QString outcomes[2], qint64 endedAt[2]);

private:
    QProcess children_[2];
};

// Runs this test program as the child process of one of the classes above, where `argv` says
// so: the exit status then; none for an ordinary run of the tests.
std::optional<int> runAsChild(int argc, char* argv[]);

} // namespace save_test

// The main() of a Save test: a child process of the fixtures above, or the test itself.
#define SAVE_TEST_MAIN(TestObject)                                                                 \
    int main(int argc, char* argv[]) {                                                             \
        if (const std::optional<int> child = save_test::runAsChild(argc, argv)) return *child;     \
        QCoreApplication app(argc, argv);                                                          \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
