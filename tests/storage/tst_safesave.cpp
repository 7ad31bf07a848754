// Save's ways out: whatever happens while a file is saved (the content writer fails or throws,
// a size limit or a full disk stops it, the process is killed), the earlier content is where
// its owner can find it; links and files in shared sticky folders are followed and written only
// as the kernel's protections allow; and a file that is replaced keeps everything it was.
//
// Cases that need what only root may do (other users' files, bind mounts, inode flags, trusted
// attributes, capabilities) run as root, and where the saver matters also as an ordinary user;
// they are skipped, with the reason, when the suite runs as an ordinary user.

#include "ChildProcess.h"
#include "FailingCloseFileSystem.h"
#include "FileIo.h"
#include "FileOwners.h"
#include "Files.h"
#include "OrdinaryUser.h"
#include "Outcome.h"
#include "ResourceLimits.h"
#include "SafeFileWriter.h"
#include "ScratchFileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <new>
#include <optional>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

using namespace numbrel;

namespace {

// Users that are neither the saver nor root, and a group the saver may be given.
constexpr uid_t kOther = ordinary_user::kOtherUid;
constexpr uid_t kFolderOwner = 64997;
constexpr gid_t kShared = 64999;

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

QString listing(const QString& folder) {
    return folderEntries(folder).join(QLatin1Char(','));
}

// `rows` lines of a selection file: a selection line and numbered rows.
QByteArray numberedFile(int rows) {
    QByteArray content("1,2,3,\r\n");
    for (int row = 1; row < rows; ++row)
        content += "1,2,3,4,5," + QByteArray::number(row % 100) + ",\r\n";
    return content;
}

// The earlier content of the files in these tests: 80 kB of numbered rows.
QByteArray earlierContent() {
    return numberedFile(5000);
}

// Saves `content` as the whole of the file at `path`.
void save(const QString& path, const QByteArray& content) {
    SaveFileSafely(path, [&](int fd) {
        return WriteAll(fd, content.constData(), static_cast<std::size_t>(content.size()));
    });
}

// Sets the umask for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t saved_;
};

// An access control list as the kernel keeps it in "system.posix_acl_access": the owner's,
// the owning group's and everyone else's permissions, and entries for named users (tag
// kAclUser) and groups (kAclGroup); the mask is what the named entries and the group allow.
constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclGroup = 0x08;
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};
QByteArray accessList(std::uint16_t owner, std::uint16_t group, std::uint16_t other,
                      const std::vector<AclEntry>& named) {
    std::uint16_t mask = group;
    std::vector<AclEntry> entries{{0x01, owner, ~0u}, {0x04, group, ~0u}};
    for (const AclEntry& entry : named) {
        entries.push_back(entry);
        mask |= entry.permissions;
    }
    entries.push_back({0x10, mask, ~0u});
    entries.push_back({0x20, other, ~0u});
    std::sort(entries.begin(), entries.end(), [](const AclEntry& a, const AclEntry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    const std::uint32_t version = 2;
    QByteArray bytes(reinterpret_cast<const char*>(&version), sizeof version);
    for (const AclEntry& entry : entries)
        bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    return bytes;
}

// Writes `bytes` of new content in blocks of 64 KiB; 0 or the error number.
int writeNew(int fd, qsizetype bytes) {
    const QByteArray block(64 * 1024, 'n');
    for (qsizetype written = 0; written < bytes; written += block.size())
        if (const int error = WriteAll(fd, block.constData(), block.size())) return error;
    return 0;
}

// The saver: root itself, or an ordinary user (as root: a child that has dropped to one).
struct Saver {
    bool ordinary = false;
    uid_t uid() const { return ordinary ? ordinary_user::uid() : ::geteuid(); }
    gid_t gid() const {
        return ordinary && ordinary_user::runningAsRoot() ? ordinary_user::kGid : ::getegid();
    }
    QString name() const {
        return ordinary ? QStringLiteral("ordinary user") : QStringLiteral("root");
    }
    QString run(const std::function<QString()>& steps,
                const std::vector<gid_t>& groups = {}) const {
        return ordinary ? ordinary_user::run(steps, groups) : steps();
    }
};

// Root saves as itself and as an ordinary user; anyone else as themselves.
QList<Saver> savers() {
    if (ordinary_user::runningAsRoot()) return {Saver{false}, Saver{true}};
    return {Saver{true}};
}

bool makeFolder(const QString& path, uid_t uid, gid_t gid, mode_t mode) {
    return QDir().mkdir(path) && own(path, uid, gid, mode);
}

bool hardLink(const QString& from, const QString& to) {
    return ::link(encoded(from).constData(), encoded(to).constData()) == 0;
}

// Sets or reads a file's or folder's inode flags (chattr's); false where that failed.
bool setInodeFlags(const QString& path, unsigned flags) {
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int value = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &value) == 0;
    value |= static_cast<int>(flags);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
    ::close(fd);
    return done;
}
unsigned inodeFlags(const QString& path) {
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int value = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) value = 0;
    if (fd >= 0) ::close(fd);
    return static_cast<unsigned>(value) & 0x000380FF;
}

// A file's owner, group, permission bits, extended attributes and inode flags as one text.
QString attributesOf(const QString& path) {
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0) return QStringLiteral("<missing>");
    QString text = QStringLiteral("%1:%2 %3 flags %4")
                       .arg(info.st_uid)
                       .arg(info.st_gid)
                       .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))
                       .arg(inodeFlags(path), 0, 16);
    char names[4096];
    const ssize_t size = ::llistxattr(encoded(path).constData(), names, sizeof names);
    QStringList attributes;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[512];
        const ssize_t length =
            ::lgetxattr(encoded(path).constData(), names + at, value, sizeof value);
        attributes << QStringLiteral("%1=%2").arg(
            QString::fromLatin1(names + at),
            QString::fromLatin1(QByteArray(value, length).toHex()));
    }
    attributes.sort();
    return text + QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
}

const QString kBeingSaved =
    QStringLiteral("The file is being saved by another program; it was left unchanged");

// Writes `content` in blocks of 64 KiB, giving the processor up between them, so that another
// writer of the same file, where nothing kept it out, would come between; 0 or the error
// number.
int writeInBlocks(int fd, const QByteArray& content) {
    for (qsizetype at = 0; at < content.size(); at += 64 * 1024) {
        const qsizetype size = std::min<qsizetype>(64 * 1024, content.size() - at);
        if (const int error = WriteAll(fd, content.constData() + at, size)) return error;
        ::sched_yield();
    }
    return 0;
}

// Who a step in a child process runs as.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    bool become() const {
        return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 &&
               ::setuid(uid) == 0;
    }
};

// Whether `who` may open `path` for reading.
bool canRead(const QString& path, const Identity& who) {
    return child_process::report([&] {
               if (!who.become()) return QStringLiteral("<could not become the reader>");
               const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
               if (fd >= 0) ::close(fd);
               return fd >= 0 ? QStringLiteral("yes") : QStringLiteral("no");
           }) == "yes";
}

// A Save in a child process of its own (as `as`, where given), held once it has written the
// first half of `content`, until it is let go (finish()) or killed.
class HeldSave {
public:
    HeldSave(const QString& path, const QByteArray& content, const Identity* as = nullptr) {
        if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(hold_, O_CLOEXEC) != 0 ||
            ::pipe2(result_, O_CLOEXEC) != 0)
            return;
        std::fflush(stdout);
        child_ = ::fork();
        if (child_ != 0) {
            for (int* end : {&ready_[1], &hold_[0], &result_[1]})
                ::close(std::exchange(*end, -1));
            char byte = 0;
            holding_ = child_ > 0 && ::read(ready_[0], &byte, 1) == 1;
            return;
        }
        QByteArray outcome = "<could not become the saver>";
        if (!as || as->become())
            outcome =
                outcomeOf([&] {
                    SaveFileSafely(path, [&](int fd) {
                        const qsizetype half = content.size() / 2;
                        if (const int error = WriteAll(fd, content.constData(), half)) return error;
                        char byte = 'r';
                        [[maybe_unused]] const ssize_t sent = ::write(ready_[1], &byte, 1);
                        [[maybe_unused]] const ssize_t got = ::read(hold_[0], &byte, 1);
                        return WriteAll(fd, content.constData() + half, content.size() - half);
                    });
                }).toUtf8();
        [[maybe_unused]] const ssize_t sent =
            ::write(result_[1], outcome.constData(), outcome.size());
        ::_exit(0);
    }
    ~HeldSave() {
        if (child_ > 0 && !ended_) kill();
        for (int* pipe : {ready_, hold_, result_})
            for (int end = 0; end < 2; ++end)
                if (pipe[end] >= 0) ::close(pipe[end]);
    }
    HeldSave(const HeldSave&) = delete;
    HeldSave& operator=(const HeldSave&) = delete;

    bool holding() const { return holding_; }
    // Lets the save go on and gives its outcome.
    QString finish() {
        char byte = 'g';
        if (::write(hold_[1], &byte, 1) != 1) return QStringLiteral("<could not let it go>");
        QByteArray outcome;
        char buffer[512];
        for (ssize_t got; (got = ::read(result_[0], buffer, sizeof buffer)) > 0;)
            outcome.append(buffer, got);
        int status = 0;
        ::waitpid(child_, &status, 0);
        ended_ = true;
        return QString::fromUtf8(outcome);
    }
    // Ends the save as a crash would.
    void kill() {
        ::kill(child_, SIGKILL);
        int status = 0;
        ::waitpid(child_, &status, 0);
        ended_ = true;
    }

private:
    int ready_[2] = {-1, -1};
    int hold_[2] = {-1, -1};
    int result_[2] = {-1, -1};
    pid_t child_ = -1;
    bool holding_ = false;
    bool ended_ = false;
};

// A file system of the test's own, or the test is skipped (as an ordinary user) or fails (as
// root) with the reason none can be had.
#define REQUIRE_SCRATCH(kind)                                                                      \
    do {                                                                                           \
        const QString why = scratch_fs::unavailable(kind);                                         \
        if (!why.isEmpty()) {                                                                      \
            if (ordinary_user::runningAsRoot()) QFAIL(qPrintable(why));                            \
            QSKIP(qPrintable(why));                                                                \
        }                                                                                          \
    } while (false)

} // namespace

class TestSafeSave : public QObject {
    Q_OBJECT
private slots:
    void everyWayOutKeepsTheEarlierContent_data();
    void everyWayOutKeepsTheEarlierContent();
    void closeFailsAfterTheContentIsComplete_data();
    void closeFailsAfterTheContentIsComplete();
    void crashLeavesTheEarlierContentForItsOwner_data();
    void crashLeavesTheEarlierContentForItsOwner();
    void sharedStickyFolders_data();
    void sharedStickyFolders();
    void linkToADeletedFile();
    void replacedFileKeepsWhatItWas_data();
    void replacedFileKeepsWhatItWas();
    void replacesTheFileWholeThroughALink();
    void sizeLimitKeepsTheEarlierFile_data();
    void sizeLimitKeepsTheEarlierFile();
    void hardLinkedFileIsWrittenInPlace();
    void replacedFileKeepsExtendedAttributes();
    void followsLinks_data();
    void followsLinks();
    void savesNearTheLongestPath();
    void othersFiles_data();
    void othersFiles();
    void oneSaveOfAFileAtATime_data();
    void oneSaveOfAFileAtATime();
    void aSaveWaitsForAnotherThenGivesUp_data();
    void aSaveWaitsForAnotherThenGivesUp();
    void copyIsAsOpenAsItsFile_data();
    void copyIsAsOpenAsItsFile();
    void copiesLeftBehind();
    void plantedCopyNamesDoNotBlockASave();
    void copyThatDoesNotFitBeside_data();
    void copyThatDoesNotFitBeside();
};

void TestSafeSave::everyWayOutKeepsTheEarlierContent_data() {
    // On a file system of 1 MiB. `way` is how the file is saved: a new file; a file replaced
    // whole; a hard-linked file written in place with the copy of its earlier content beside
    // it, or in the cache folder where its folder takes no new files (root: chattr +i; an
    // ordinary user: mode 0555). The content writer writes 256 kB and then fails or throws, or
    // writes 4 MB past a file-size limit of 512 kB or past the end of the disk.
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("report");

    const QStringList ways{"new file", "replace whole", "in place, copy beside",
                           "in place, copy in the cache"};
    const QList<std::pair<QString, QString>> failures{{"writer error", "I/O error 5"},
                                                      {"writer throws", "Out of memory"},
                                                      {"size limit", "I/O error 27"},
                                                      {"disk full", "I/O error 28"}};
    // An error number's text says what became of the file; an exception's is its own.
    for (const QString& way : ways)
        for (const auto& [failure, report] : failures)
            QTest::addRow("%s, %s", qPrintable(way), qPrintable(failure))
                << way << failure
                << (way == "new file" || failure == "writer throws" ? report
                    : way == "replace whole" ? report + "; the file was left unchanged"
                                             : report + "; its earlier content was put back");
}

void TestSafeSave::everyWayOutKeepsTheEarlierContent() {
    QFETCH(QString, way);
    QFETCH(QString, failure);
    QFETCH(QString, report);
    const scratch_fs::Kind disk{"tmpfs", "size=1m"};
    REQUIRE_SCRATCH(disk);
    const QByteArray earlier = earlierContent();

    for (const Saver& saver : savers()) {
        const QString seen = scratch_fs::run(disk, [&](const QString& root) {
            const QString folder = root + "/folder";
            const QString cache = root + "/cache";
            const QString path = folder + "/picks.txt";
            const QString otherName = folder + "/other name.txt";
            if (!makeFolder(folder, saver.uid(), saver.gid(), 0755) ||
                !makeFolder(cache, saver.uid(), saver.gid(), 0700))
                return QStringLiteral("<set-up>");
            if (way != "new file" &&
                (!writeBytes(path, earlier) || !own(path, saver.uid(), saver.gid(), 0640)))
                return QStringLiteral("<set-up>");
            const bool inPlace = way.startsWith("in place");
            if (inPlace && !hardLink(path, otherName)) return QStringLiteral("<set-up>");
            if (way == "in place, copy in the cache" &&
                !(saver.ordinary ? own(folder, saver.uid(), saver.gid(), 0555)
                                 : setInodeFlags(folder, FS_IMMUTABLE_FL)))
                return QStringLiteral("<set-up>");
            const QString before = listing(folder);
            const QByteArray expected = way == "new file" ? fileBytes(path) : earlier;

            return saver.run([&] {
                qputenv("XDG_CACHE_HOME", encoded(cache));
                std::optional<FileSizeLimit> limit;
                if (failure == "size limit" && !limit.emplace(512 * 1024).ok())
                    return QStringLiteral("<no size limit>");
                QStringList outcome{outcomeOf([&] {
                    SaveFileSafely(path, [&](int fd) {
                        const bool fails = failure.startsWith("writer");
                        if (const int error = writeNew(fd, fails ? 256 * 1024 : 4 << 20))
                            return error;
                        if (failure == "writer throws") throw std::bad_alloc();
                        return fails ? EIO : 0;
                    });
                })};
                limit.reset();
                if (fileBytes(path) != expected) outcome << "the file changed";
                if (inPlace && fileBytes(otherName) != expected)
                    outcome << "its other name changed";
                if (listing(folder) != before) outcome << "the folder now holds " + listing(folder);
                if (!listing(cache + "/numbrel").isEmpty())
                    outcome << "the cache holds " + listing(cache + "/numbrel");
                return outcome.join(QLatin1Char('\n'));
            });
        });
        QVERIFY2(seen == report, qPrintable(saver.name() + ": " + seen));
    }
}

void TestSafeSave::closeFailsAfterTheContentIsComplete_data() {
    // On a file system whose close fails for a descriptor that wrote "picks.txt". By then the
    // new content is complete, flushed and in place under the file's name, and the copy of
    // the earlier content has nothing more to do: the report says so.
    QTest::addColumn<QString>("way");
    QTest::newRow("new file") << "new file";
    QTest::newRow("replace whole") << "replace whole";
    QTest::newRow("in place, copy beside") << "in place, copy beside";
}

void TestSafeSave::closeFailsAfterTheContentIsComplete() {
    QFETCH(QString, way);
    if (!ordinary_user::runningAsRoot())
        QSKIP("a file system served through /dev/fuse is mounted by root only");
    const scratch_fs::Kind disk{"tmpfs", "size=4m"};
    REQUIRE_SCRATCH(disk);

    const QString seen = scratch_fs::run(disk, [&](const QString& root) {
        const QString folder = root + "/folder";
        const QString cache = root + "/cache";
        const QString path = folder + "/picks.txt";
        pid_t server = -1;
        if (!QDir().mkdir(folder) || !QDir().mkdir(cache)) return QStringLiteral("<set-up>");
        const QString failure =
            failing_close::mount(folder, {"picks.txt", way == "in place, copy beside"}, server);
        if (!failure.isEmpty()) return "<" + failure + ">";
        const auto unmount = qScopeGuard([&] { failing_close::unmount(folder, server); });
        if (way != "new file" && !writeBytes(path, earlierContent()))
            return QStringLiteral("<set-up>");
        qputenv("XDG_CACHE_HOME", encoded(cache));

        QStringList outcome{outcomeOf(
            [&] { SaveFileSafely(path, [](int fd) { return writeNew(fd, 64 * 1024); }); })};
        if (fileBytes(path) != QByteArray(64 * 1024, 'n'))
            outcome << "the file holds other content";
        if (listing(folder) != "picks.txt") outcome << "the folder holds " + listing(folder);
        if (!listing(cache + "/numbrel").isEmpty())
            outcome << "the cache holds " + listing(cache + "/numbrel");
        return outcome.join(QLatin1Char('\n'));
    });
    QCOMPARE(seen, QStringLiteral("I/O error 5 on closing the file, after its new content had "
                                  "been written in full"));
}

void TestSafeSave::crashLeavesTheEarlierContentForItsOwner_data() {
    // The saving process is killed while the content writer is part-way: after 64 kB it hands
    // the mode of the file it writes over a pipe and waits on another that is never written. The
    // earlier content is then in the file itself ("file"), or in a copy named "picks.txt~"
    // beside it ("beside") or in the saver's cache folder ("cache"), with the file's owner,
    // group and permission bits. "other" is a user who is neither the saver nor root.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("othersFile"); // root saves another user's file
    QTest::addColumn<QString>("earlierIn");

    QTest::newRow("replace whole") << "replace whole" << false << "file";
    QTest::newRow("in place, copy beside") << "in place, copy beside" << false << "beside";
    QTest::newRow("in place, copy in the cache")
        << "in place, copy in the cache" << false << "cache";
    QTest::newRow("root writes another user's file in place")
        << "in place, copy beside" << true << "beside";
    QTest::newRow("root replaces another user's file") << "replace whole" << true << "file";
}

void TestSafeSave::crashLeavesTheEarlierContentForItsOwner() {
    QFETCH(QString, way);
    QFETCH(bool, othersFile);
    QFETCH(QString, earlierIn);
    if (othersFile && !ordinary_user::runningAsRoot())
        QSKIP("only root can give a file to another user");
    const scratch_fs::Kind disk{"tmpfs", "size=64m"};
    REQUIRE_SCRATCH(disk);
    const QByteArray earlier = earlierContent();

    for (const Saver& saver : savers()) {
        if (othersFile && saver.ordinary) continue;
        const QString seen = scratch_fs::run(disk, [&](const QString& root) {
            const QString folder = root + "/folder";
            const QString cache = root + "/cache";
            const QString path = folder + "/picks.txt";
            const uid_t owner = othersFile ? kOther : saver.uid();
            const gid_t group = othersFile ? kOther : saver.gid();
            if (!makeFolder(folder, saver.uid(), saver.gid(), 0755) ||
                !makeFolder(cache, saver.uid(), saver.gid(), 0700) || !writeBytes(path, earlier) ||
                !own(path, owner, group, 0640))
                return QStringLiteral("<set-up>");
            if (way.startsWith("in place") && !hardLink(path, folder + "/other name.txt"))
                return QStringLiteral("<set-up>");
            if (way == "in place, copy in the cache" &&
                !(saver.ordinary ? own(folder, saver.uid(), saver.gid(), 0555)
                                 : setInodeFlags(folder, FS_IMMUTABLE_FL)))
                return QStringLiteral("<set-up>");
            const QString before = listing(folder);
            const QString fileAttributes = attributesOf(path);

            return saver.run([&] {
                qputenv("XDG_CACHE_HOME", encoded(cache));
                int ready[2];
                int hold[2];
                if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
                    return QStringLiteral("<no pipes>");
                std::fflush(stdout);
                const pid_t child = ::fork();
                if (child < 0) return QStringLiteral("<no child process>");
                if (child == 0) {
                    try {
                        SaveFileSafely(path, [&](int fd) {
                            if (const int error = writeNew(fd, 64 * 1024)) return error;
                            struct stat info {};
                            ::fstat(fd, &info);
                            [[maybe_unused]] const ssize_t sent =
                                ::write(ready[1], &info.st_mode, sizeof info.st_mode);
                            char never = 0;
                            [[maybe_unused]] const ssize_t got = ::read(hold[0], &never, 1);
                            return 0;
                        });
                    } catch (...) {
                    }
                    ::_exit(0);
                }
                ::close(ready[1]);
                mode_t modeWhileWriting = 0;
                const bool seenWriting = ::read(ready[0], &modeWhileWriting,
                                                sizeof modeWhileWriting) == sizeof modeWhileWriting;
                ::kill(child, SIGKILL);
                int status = 0;
                ::waitpid(child, &status, 0);
                ::close(ready[0]);
                ::close(hold[0]);
                ::close(hold[1]);

                QStringList outcome;
                if (!seenWriting) outcome << "<the save was not seen writing>";
                if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
                    outcome << "<the save was not killed>";
                // Never more open than the file it replaces, even while unfinished.
                if (way == "replace whole" && (modeWhileWriting & 07777) != 0600)
                    outcome << QStringLiteral("mode %1 while writing")
                                   .arg(modeWhileWriting & 07777, 0, 8);
                QString copy;
                QString expectedListing = before;
                if (earlierIn == "file") {
                    if (fileBytes(path) != earlier) outcome << "the file changed";
                } else if (earlierIn == "beside") {
                    copy = folder + "/picks.txt~";
                    expectedListing = before + ",picks.txt~";
                } else {
                    copy = cache + "/numbrel/picks.txt~";
                }
                if (!copy.isEmpty()) {
                    if (fileBytes(copy) != earlier)
                        outcome << "no earlier content in " + copy + ", the cache holds " +
                                       listing(cache + "/numbrel") + ", the folder " +
                                       listing(folder);
                    // Whoever could read the file can read the copy beside it, and no one
                    // else: it has the file's owner, group and permission bits (and, as the
                    // file, no attributes or flags). In the cache it is the saver's alone.
                    const QString copyAttributes = earlierIn == "beside"
                                                       ? fileAttributes
                                                       : QStringLiteral("%1:%2 0600 flags 0 ")
                                                             .arg(saver.uid())
                                                             .arg(saver.gid());
                    if (attributesOf(copy) != copyAttributes)
                        outcome << "the copy is " + attributesOf(copy) + ", the file " +
                                       fileAttributes;
                }
                if (listing(folder) != expectedListing)
                    outcome << "the folder holds " + listing(folder);
                return outcome.join(QLatin1Char('\n'));
            });
        });
        QVERIFY2(seen.isEmpty(), qPrintable(saver.name() + ": " + seen));
    }
}

void TestSafeSave::sharedStickyFolders_data() {
    // The folder "shared" is sticky and everyone may write it (1777), and belongs to a user
    // who is neither the saver nor root ("folder owner"); "other" is another such user. The
    // saver's own folder "private" (0700) holds "secret.txt". `plant` is what is put in
    // "shared" before the Save: "link:<owner>:<target>" or "file:<owner>" (mode 0666).
    // `writes` is the file the new content must land in, or "" where nothing may change.
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("saveAt");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("writes");
    QTest::addColumn<QString>("report");

    const QString denied = QStringLiteral("File access denied");
    QTest::newRow("another user's link to the saver's private file")
        << "link:other:../private/secret.txt"
        << "shared/sel.txt" << 01777 << "" << denied;
    QTest::newRow("another user's link to a name that does not exist yet")
        << "link:other:../private/new.txt"
        << "shared/sel.txt" << 01777 << "" << denied;
    QTest::newRow("another user's link to a folder, on the way")
        << "link:other:../private"
        << "shared/sel.txt/secret.txt" << 01777 << "" << denied;
    QTest::newRow("another user's world-writable file")
        << "file:other"
        << "shared/sel.txt" << 01777 << "" << denied;
    QTest::newRow("the saver's own link")
        << "link:saver:../private/secret.txt"
        << "shared/sel.txt" << 01777 << "private/secret.txt" << kNoFailure;
    QTest::newRow("the folder owner's link")
        << "link:folder owner:../private/secret.txt"
        << "shared/sel.txt" << 01777 << "private/secret.txt" << kNoFailure;
    QTest::newRow("the folder owner's file")
        << "file:folder owner"
        << "shared/sel.txt" << 01777 << "shared/sel.txt" << kNoFailure;
    QTest::newRow("the saver's own file")
        << "file:saver"
        << "shared/sel.txt" << 01777 << "shared/sel.txt" << kNoFailure;
    // Where the folder is not both sticky and writable to all, links are anyone's to follow.
    QTest::newRow("another user's link in a folder everyone may write, not sticky")
        << "link:other:../private/secret.txt"
        << "shared/sel.txt" << 0777 << "private/secret.txt" << kNoFailure;
}

void TestSafeSave::sharedStickyFolders() {
    QFETCH(QString, plant);
    QFETCH(QString, saveAt);
    QFETCH(int, folderMode);
    QFETCH(QString, writes);
    QFETCH(QString, report);
    if (!ordinary_user::runningAsRoot()) QSKIP("only root can plant another user's link or file");
    const QByteArray secret("the saver's own\r\n");
    const QByteArray planted("planted\r\n");

    for (const Saver& saver : savers()) {
        QTemporaryDir dir;
        QVERIFY(own(dir.path(), 0, 0, 0755));
        const QString shared = dir.filePath("shared");
        const QString secretPath = dir.filePath("private/secret.txt");
        QVERIFY(makeFolder(shared, kFolderOwner, kFolderOwner, static_cast<mode_t>(folderMode)));
        QVERIFY(makeFolder(dir.filePath("private"), saver.uid(), saver.gid(), 0700));
        QVERIFY(writeBytes(secretPath, secret));
        QVERIFY(own(secretPath, saver.uid(), saver.gid(), 0600));
        const QStringList parts = plant.split(QLatin1Char(':'));
        const uid_t owner = parts[1] == "saver"          ? saver.uid()
                            : parts[1] == "folder owner" ? kFolderOwner
                                                         : kOther;
        const QString sel = shared + "/sel.txt";
        if (parts[0] == "link")
            QCOMPARE(::symlink(encoded(parts[2]).constData(), encoded(sel).constData()), 0);
        else
            QVERIFY(writeBytes(sel, planted));
        if (parts[0] == "link")
            QCOMPARE(::lchown(encoded(sel).constData(), owner, owner), 0);
        else
            QVERIFY(own(sel, owner, owner, 0666));
        const QString selAttributes = attributesOf(sel);
        const QString privateBefore = listing(dir.filePath("private"));

        const QString seen = saver.run([&] {
            return outcomeOf([&] {
                SaveFileSafely(dir.filePath(saveAt),
                               [](int fd) { return writeNew(fd, 64 * 1024); });
            });
        });
        QVERIFY2(seen == report, qPrintable(saver.name() + ": " + seen));
        const QByteArray fresh = QByteArray(64 * 1024, 'n');
        QCOMPARE(fileBytes(secretPath), writes == "private/secret.txt" ? fresh : secret);
        if (parts[0] == "file")
            QCOMPARE(fileBytes(sel), writes == "shared/sel.txt" ? fresh : planted);
        // The planted name is still what it was, with its owner; nothing was added anywhere.
        QCOMPARE(attributesOf(sel).section(' ', 0, 0), selAttributes.section(' ', 0, 0));
        QCOMPARE(listing(shared), QStringLiteral("sel.txt"));
        QCOMPARE(listing(dir.filePath("private")), privateBefore);
    }
}

void TestSafeSave::linkToADeletedFile() {
    // /proc/self/fd/N of a file that has been deleted: the kernel follows such a link to the
    // file itself, which has no name any more; it is written there, and nothing is made under
    // the name the link shows ("x.txt (deleted)").
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString path = dir.filePath("x.txt");
    QVERIFY(writeBytes(path, earlierContent()));
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    QVERIFY(QFile::remove(path));
    qputenv("XDG_CACHE_HOME", encoded(cache.path()));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    QCOMPARE(outcomeOf([&] {
                 SaveFileSafely(QStringLiteral("/proc/self/fd/%1").arg(fd),
                                [](int out) { return writeNew(out, 64 * 1024); });
             }),
             kNoFailure);
    QCOMPARE(listing(dir.path()), QString());
    QCOMPARE(listing(cache.filePath("numbrel")), QString());
    struct stat info {};
    QCOMPARE(::fstat(fd, &info), 0);
    QCOMPARE(info.st_size, off_t{64 * 1024});
    QCOMPARE(info.st_nlink, nlink_t{0});
}

void TestSafeSave::replacedFileKeepsWhatItWas_data() {
    // A file "picks.txt" of the saver's (0640 unless set up otherwise) on a file system of the
    // test's own. After the Save the file holds the new content (or, after a failure, the
    // earlier one) and everything else about it is as before: owner, group, permission bits,
    // extended attributes, inode flags, and the folder holds nothing new.
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QByteArray>("fileSystem"); // "tmpfs", "ext4", or tmpfs options
    QTest::addColumn<bool>("ordinaryUser");     // the saver; root otherwise
    QTest::addColumn<QString>("report");

    const QString none = kNoFailure;
    QTest::newRow("a bind-mounted file") << "bind mount" << QByteArray("tmpfs") << false << none;
    QTest::newRow("a folder that only takes new files (chattr +a)")
        << "append-only folder" << QByteArray("ext4") << false << none;
    QTest::newRow("set-user-ID and set-group-ID bits, saved by their owner")
        << "mode 06775" << QByteArray("tmpfs") << true << none;
    QTest::newRow("set-user-ID and set-group-ID bits of a hard-linked file")
        << "mode 06775, hard-linked" << QByteArray("tmpfs") << true << none;
    QTest::newRow("a capability") << "capability" << QByteArray("ext4") << false << none;
    QTest::newRow("a capability of a hard-linked file")
        << "capability, hard-linked" << QByteArray("ext4") << false << none;
    QTest::newRow("a trusted attribute")
        << "trusted attribute" << QByteArray("ext4") << false << none;
    QTest::newRow("inode flags (chattr +d +A)")
        << "inode flags" << QByteArray("ext4") << false << none;
    QTest::newRow("a disk out of inodes") << "no inodes" << QByteArray("nr_inodes=16") << false
                                          << "I/O error 28; the file was left unchanged";
    // No inode for a copy beside it or in the cache: the copy is kept in memory.
    QTest::newRow("a disk out of inodes, hard-linked file")
        << "no inodes, hard-linked" << QByteArray("nr_inodes=16") << false << none;
}

void TestSafeSave::replacedFileKeepsWhatItWas() {
    QFETCH(QString, setUp);
    QFETCH(QByteArray, fileSystem);
    QFETCH(bool, ordinaryUser);
    QFETCH(QString, report);
    if (!ordinaryUser && !ordinary_user::runningAsRoot())
        QSKIP("bind mounts, inode flags, trusted attributes and capabilities need root");
    scratch_fs::Kind kind;
    if (fileSystem == "ext4")
        kind.type = "ext4";
    else if (fileSystem != "tmpfs")
        kind.options = fileSystem;
    REQUIRE_SCRATCH(kind);
    const Saver saver{ordinaryUser};
    const QByteArray earlier = earlierContent();

    const QString seen = scratch_fs::run(kind, [&](const QString& root) {
        const QString folder = root + "/folder";
        const QString cache = root + "/cache";
        const QString path = folder + "/picks.txt";
        const QByteArray name = encoded(path);
        if (!makeFolder(folder, saver.uid(), saver.gid(), 0755) ||
            !makeFolder(cache, saver.uid(), saver.gid(), 0700) || !writeBytes(path, earlier) ||
            !own(path, saver.uid(), saver.gid(), setUp.startsWith("mode 06775") ? 06775 : 0640))
            return QStringLiteral("<set-up>");
        if (setUp.endsWith("hard-linked") && !hardLink(path, folder + "/other name.txt"))
            return QStringLiteral("<set-up>");
        bool ready = true;
        if (setUp == "bind mount") {
            const QString source = root + "/source.txt";
            ready = writeBytes(source, earlier) &&
                    ::mount(encoded(source).constData(), name.constData(), nullptr, MS_BIND,
                            nullptr) == 0;
        } else if (setUp == "append-only folder") {
            ready = setInodeFlags(folder, FS_APPEND_FL);
        } else if (setUp.startsWith("capability")) {
            // cap_net_bind_service, permitted and effective (version 2).
            const QByteArray capability =
                QByteArray::fromHex("0100000200040000000000000000000000000000");
            ready = ::setxattr(name.constData(), "security.capability", capability.constData(),
                               capability.size(), 0) == 0;
        } else if (setUp == "trusted attribute") {
            ready = ::setxattr(name.constData(), "trusted.numbrel", "kept", 4, 0) == 0;
        } else if (setUp == "inode flags") {
            ready = setInodeFlags(path, FS_NODUMP_FL | FS_NOATIME_FL);
        } else if (setUp.startsWith("no inodes")) {
            // Every inode taken, by files beside it.
            int error = 0;
            for (int number = 0; error == 0; ++number) {
                const QByteArray filler = encoded(root + "/filler" + QString::number(number));
                const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                error = fd < 0 ? errno : 0;
                if (fd >= 0) ::close(fd);
            }
            ready = error == ENOSPC;
        }
        if (!ready)
            return QStringLiteral("<set-up: %1>").arg(QString::fromLocal8Bit(std::strerror(errno)));
        const QString before = listing(folder);
        const QString attributes = attributesOf(path);

        return saver.run([&] {
            qputenv("XDG_CACHE_HOME", encoded(cache));
            QStringList outcome{outcomeOf(
                [&] { SaveFileSafely(path, [](int fd) { return writeNew(fd, 64 * 1024); }); })};
            const QByteArray expected =
                outcome[0] == kNoFailure ? QByteArray(64 * 1024, 'n') : earlier;
            if (fileBytes(path) != expected) outcome << "the file holds other content";
            if (attributesOf(path) != attributes)
                outcome << "the file is " + attributesOf(path) + ", was " + attributes;
            if (listing(folder) != before) outcome << "the folder now holds " + listing(folder);
            if (!listing(cache + "/numbrel").isEmpty())
                outcome << "the cache holds " + listing(cache + "/numbrel");
            return outcome.join(QLatin1Char('\n'));
        });
    });
    QCOMPARE(seen, report);
}

void TestSafeSave::replacesTheFileWholeThroughALink() {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.txt");
    QVERIFY(writeBytes(path, QByteArray(5000, 'z')));
    QVERIFY(own(path, ::geteuid(), ::getegid(), 0640));
    QVERIFY(QFile::link(path, dir.filePath("link.txt")));
    const ino_t inode = statOf(path).st_ino;

    QCOMPARE(outcomeOf([&] { save(path, "first\r\n"); }), kNoFailure);
    QCOMPARE(fileBytes(path), QByteArray("first\r\n"));
    QCOMPARE(statOf(path).st_mode & 07777, 0640u);
    QVERIFY(statOf(path).st_ino != inode); // a new file took the name

    // Saving through a symbolic link replaces the file it points to and keeps the link.
    QCOMPARE(outcomeOf([&] { save(dir.filePath("link.txt"), "second\r\n"); }), kNoFailure);
    QVERIFY(QFileInfo(dir.filePath("link.txt")).isSymLink());
    QCOMPARE(fileBytes(path), QByteArray("second\r\n"));
    QCOMPARE(folderEntries(dir.path()), QStringList({"kept.txt", "link.txt"}));
}

void TestSafeSave::sizeLimitKeepsTheEarlierFile_data() {
    // A file-size limit of 4,096 bytes makes the new content fail part-way, for root as for
    // anyone: a file replaced whole, and one written in place (it has a second name).
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("replaced whole") << false;
    QTest::newRow("written in place") << true;
}

void TestSafeSave::sizeLimitKeepsTheEarlierFile() {
    QFETCH(bool, hardLinked);
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString path = dir.filePath("picks.txt");
    const QString otherName = dir.filePath("other name.txt");
    const QByteArray earlier = numberedFile(150); // under the limit
    QVERIFY(writeBytes(path, earlier));
    if (hardLinked) QVERIFY(hardLink(path, otherName));
    qputenv("XDG_CACHE_HOME", encoded(cache.path()));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    QString failure;
    {
        const FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        failure = outcomeOf([&] { save(path, numberedFile(1000)); });
    }
    QCOMPARE(failure, hardLinked ? QStringLiteral("I/O error 27; its earlier content was put back")
                                 : QStringLiteral("I/O error 27; the file was left unchanged"));
    QCOMPARE(fileBytes(path), earlier);
    if (hardLinked) QCOMPARE(fileBytes(otherName), earlier);
    QCOMPARE(folderEntries(dir.path()),
             hardLinked ? QStringList({"other name.txt", "picks.txt"}) : QStringList{"picks.txt"});
}

void TestSafeSave::hardLinkedFileIsWrittenInPlace() {
    // Both names of the file see the new content: the file is written, not replaced, and cut
    // to the new content's length.
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString path = dir.filePath("picks.txt");
    const QString otherName = dir.filePath("other name.txt");
    QVERIFY(writeBytes(path, numberedFile(1000)));
    QVERIFY(hardLink(path, otherName));
    const ino_t inode = statOf(path).st_ino;
    qputenv("XDG_CACHE_HOME", encoded(cache.path()));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    QCOMPARE(outcomeOf([&] { save(path, numberedFile(100)); }), kNoFailure);
    QCOMPARE(fileBytes(path), numberedFile(100));
    QCOMPARE(fileBytes(otherName), numberedFile(100));
    QCOMPARE(statOf(path).st_ino, inode);
    QCOMPARE(statOf(path).st_nlink, nlink_t{2});
    QCOMPARE(folderEntries(dir.path()), QStringList({"other name.txt", "picks.txt"}));
}

void TestSafeSave::replacedFileKeepsExtendedAttributes() {
    QTemporaryDir dir;
    const QString path = dir.filePath("picks.txt");
    const QByteArray name = encoded(path);
    QVERIFY(writeBytes(path, "earlier\r\n"));
    QVERIFY(own(path, ::geteuid(), ::getegid(), 0600));
    // An access control list that also lets another user read the file.
    const QByteArray aclBytes = accessList(6, 0, 0, {{kAclUser, 4, ordinary_user::kOtherUid}});
    QCOMPARE(::setxattr(name.constData(), "system.posix_acl_access", aclBytes.constData(),
                        aclBytes.size(), 0),
             0);
    QCOMPARE(::setxattr(name.constData(), "user.origin", "typed by hand", 13, 0), 0);
    const auto attribute = [&](const char* key) {
        QByteArray value(256, '\0');
        const ssize_t size = ::getxattr(name.constData(), key, value.data(), value.size());
        return size < 0 ? QByteArrayLiteral("<none>") : value.left(size);
    };
    const mode_t mode = statOf(path).st_mode;

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n"); }), kNoFailure);
    QCOMPARE(fileBytes(path), QByteArray("new\r\n"));
    QCOMPARE(attribute("system.posix_acl_access"), aclBytes);
    QCOMPARE(attribute("user.origin"), QByteArray("typed by hand"));
    QCOMPARE(statOf(path).st_mode, mode);
    QCOMPARE(folderEntries(dir.path()), QStringList{"picks.txt"});
}

void TestSafeSave::followsLinks_data() {
    // In a temporary folder with the empty folders "a" and "b" ("%1" stands for its path).
    // Each link is "name->target". `file` is where the content must land; `existing` says
    // whether it is there before the Save.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("saveAt");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("failure");

    const QString none = kNoFailure;
    QTest::newRow("dangling link") << QStringList{"link.txt->picks.txt"} << "link.txt"
                                   << "picks.txt" << false << none;
    QTest::newRow("dangling link into another folder")
        << QStringList{"link.txt->a/../b/picks.txt"} << "link.txt"
        << "b/picks.txt" << false << none;
    QTest::newRow("link in a folder, relative to it")
        << QStringList{"a/link.txt->../b/picks.txt"} << "a/link.txt"
        << "b/picks.txt" << false << none;
    QTest::newRow("absolute dangling link") << QStringList{"link.txt->%1/b/picks.txt"} << "link.txt"
                                            << "b/picks.txt" << false << none;
    QTest::newRow("chain of links, the last dangling")
        << QStringList{"one.txt->a/two.txt", "a/two.txt->../b/picks.txt"} << "one.txt"
        << "b/picks.txt" << false << none;
    QTest::newRow("chain of links to a file")
        << QStringList{"one.txt->a/two.txt", "a/two.txt->../b/picks.txt"} << "one.txt"
        << "b/picks.txt" << true << none;
    QTest::newRow("dangling link into a missing folder")
        << QStringList{"link.txt->missing/picks.txt"} << "link.txt"
        << "" << false << "Invalid filename";
}

void TestSafeSave::followsLinks() {
    QFETCH(QStringList, links);
    QFETCH(QString, saveAt);
    QFETCH(QString, file);
    QFETCH(bool, existing);
    QFETCH(QString, failure);

    const Umask mask(027);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("a") && QDir(dir.path()).mkdir("b"));
    QStringList expectedEntries{"a", "b"};
    for (const QString& link : links) {
        const QStringList parts = link.split("->");
        QCOMPARE(::symlink(encoded(QString(parts[1]).replace("%1", dir.path())).constData(),
                           encoded(dir.filePath(parts[0])).constData()),
                 0);
        expectedEntries << parts[0];
    }
    if (existing) {
        QVERIFY(writeBytes(dir.filePath(file), "earlier\r\n"));
        QVERIFY(own(dir.filePath(file), ::geteuid(), ::getegid(), 0604));
    }
    if (!file.isEmpty()) expectedEntries << file;

    QCOMPARE(outcomeOf([&] { save(dir.filePath(saveAt), "1,2,\r\n"); }), failure);

    for (const QString& link : links)
        QVERIFY2(QFileInfo(dir.filePath(link.split("->")[0])).isSymLink(), qPrintable(link));
    if (!file.isEmpty()) {
        QCOMPARE(fileBytes(dir.filePath(file)), QByteArray("1,2,\r\n"));
        // A new file gets 0666 less the umask; an existing one keeps its permissions.
        QCOMPARE(statOf(dir.filePath(file)).st_mode & 07777, existing ? 0604u : 0640u);
    }
    QStringList entries;
    QDirIterator it(dir.path(),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(dir.path()).relativeFilePath(it.next());
    entries.sort();
    expectedEntries.sort();
    QCOMPARE(entries, expectedEntries);
}

void TestSafeSave::savesNearTheLongestPath() {
    // A path of 4,090 bytes, just under the system's limit: Save must need no longer one.
    QTemporaryDir dir;
    QString folder = dir.path();
    while (folder.size() + 1 + 100 + 1 + 9 <= 4090)
        folder += QLatin1Char('/') + QString(100, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(folder));
    const QString name = QString(4090 - folder.size() - 1 - 4, QLatin1Char('p')) + ".txt";
    const QString path = folder + QLatin1Char('/') + name;
    QCOMPARE(path.size(), 4090);

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n"); }), kNoFailure);
    QCOMPARE(outcomeOf([&] { save(path, "replaced\r\n"); }), kNoFailure);
    QCOMPARE(fileBytes(path), QByteArray("replaced\r\n"));
    QCOMPARE(folderEntries(folder), QStringList{name});
}

void TestSafeSave::othersFiles_data() {
    // The Save runs as an ordinary user (the saver). Owners are "user:group": "saver" (its
    // uid or gid), "other" (a user the saver is not), "root", and the group "shared" (64999),
    // of which the saver is a member. A file owner of "none" means no file. Where
    // `cacheFolder` is false the saver has no cache folder it may write.
    QTest::addColumn<QString>("folderOwner");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("fileOwner");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("tooLargeForMemory"); // a sparse file of 64 MiB + 1
    QTest::addColumn<bool>("cacheFolder");
    QTest::addColumn<bool>("sizeLimit"); // writes past 4,096 bytes fail
    QTest::addColumn<QString>("failure");

    const QString none = kNoFailure;
    QTest::newRow("another user's file in a shared group folder")
        << "root:shared" << 02775 << "other:shared" << 0664 << false << true << false << none;
    QTest::newRow("the saver's own file in a shared group folder")
        << "root:shared" << 02775 << "saver:shared" << 0664 << false << true << false << none;
    QTest::newRow("the saver's file with a group the saver is not in")
        << "saver:saver" << 0755 << "saver:other" << 0664 << false << true << false << none;
    // The rule of shared sticky folders: another user's file there is not written.
    QTest::newRow("another user's world-writable file in a sticky folder")
        << "root:root" << 01777 << "other:other" << 0666 << false << true << false
        << "File access denied";
    QTest::newRow("another user's writable file in the saver's folder")
        << "saver:saver" << 0755 << "other:other" << 0666 << false << true << false << none;
    QTest::newRow("the saver's file in a folder that takes no new files")
        << "saver:saver" << 0555 << "saver:saver" << 0644 << false << true << false << none;
    QTest::newRow("the saver's file in a folder that takes no new files, and no cache folder")
        << "saver:saver" << 0555 << "saver:saver" << 0644 << false << false << false << none;
    QTest::newRow("a write-protected file") << "saver:saver" << 0755 << "saver:saver" << 0444
                                            << false << true << false << "File access denied";
    QTest::newRow("a new file in a folder that takes no new files")
        << "saver:saver" << 0555 << "none" << 0 << false << true << false << "File access denied";
    QTest::newRow("another user's file the saver cannot read, in a folder it cannot add to")
        << "root:root" << 0755 << "other:other" << 0662 << false << true << false
        << "The file cannot be read, so no copy of it could be kept while it is written again; "
           "it was left unchanged";
    QTest::newRow("a file over 64 MiB in a folder that takes no new files")
        << "saver:saver" << 0555 << "saver:saver" << 0644 << true << true << false << none;
    QTest::newRow("a file too large to copy to memory, in a folder that takes no new files")
        << "saver:saver" << 0555 << "saver:saver" << 0644 << true << false << false
        << "No copy of the file could be kept beside it or in the cache folder, and it is too "
           "large to keep a copy of it in memory while it is written again; it was left "
           "unchanged";
    QTest::newRow("another user's file in a shared group folder, the write failing")
        << "root:shared" << 02775 << "other:shared" << 0664 << false << true << true
        << "I/O error 27; its earlier content was put back";
    QTest::newRow("the saver's file in a folder that takes no new files, the write failing")
        << "saver:saver" << 0555 << "saver:saver" << 0644 << false << true << true
        << "I/O error 27; its earlier content was put back";
}

void TestSafeSave::othersFiles() {
    QFETCH(QString, folderOwner);
    QFETCH(int, folderMode);
    QFETCH(QString, fileOwner);
    QFETCH(int, fileMode);
    QFETCH(bool, tooLargeForMemory);
    QFETCH(bool, cacheFolder);
    QFETCH(bool, sizeLimit);
    QFETCH(QString, failure);

    const bool root = ordinary_user::runningAsRoot();
    if (!root && (folderOwner + fileOwner).contains(QRegularExpression("other|root|shared")))
        QSKIP("only root can give a file to another user or group");
    const auto id = [&](const QString& name, bool group) -> unsigned {
        if (name == "saver")
            return group ? (root ? ordinary_user::kGid : ::getegid()) : ordinary_user::uid();
        if (name == "other") return ordinary_user::kOtherUid;
        if (name == "shared") return kShared;
        return 0;
    };
    const auto ownAs = [&](const QString& path, const QString& owner, int mode) {
        const QStringList parts = owner.split(':');
        return own(path, id(parts[0], false), id(parts[1], true), static_cast<mode_t>(mode));
    };

    QTemporaryDir dir;
    QVERIFY(own(dir.path(), ::geteuid(), ::getegid(), 0705));
    const QString folder = dir.filePath("folder");
    const QString path = folder + "/picks.txt";
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    const QByteArray earlier = numberedFile(100);
    if (fileOwner != "none") {
        QVERIFY(writeBytes(path, earlier));
        if (tooLargeForMemory) QVERIFY(QFile::resize(path, (qint64{64} << 20) + 1));
        QVERIFY(ownAs(path, fileOwner, fileMode));
    }
    QVERIFY(ownAs(folder, folderOwner, folderMode));
    const QString cache = dir.filePath("cache");
    QVERIFY(QDir(dir.path()).mkdir("cache") && ownAs(cache, "saver:saver", 0700));
    const struct stat before = statOf(path);
    const auto reopen = qScopeGuard([&] { ::chmod(encoded(folder).constData(), 0755); });

    const QString seen = ordinary_user::run(
        [&] {
            qputenv("XDG_CACHE_HOME",
                    cacheFolder ? encoded(cache) : QByteArrayLiteral("/proc/numbrel-no-cache"));
            const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
            std::optional<FileSizeLimit> limit;
            if (sizeLimit && !limit.emplace(4096).ok())
                return QStringLiteral("<no file size limit>");
            return outcomeOf([&] { save(path, numberedFile(1000)); });
        },
        {kShared});
    QCOMPARE(seen, failure);

    if (fileOwner == "none") {
        QCOMPARE(folderEntries(folder), QStringList());
        return;
    }
    if (failure == kNoFailure)
        QCOMPARE(fileBytes(path), numberedFile(1000));
    else if (tooLargeForMemory)
        QCOMPARE(statOf(path).st_size, before.st_size);
    else
        QCOMPARE(fileBytes(path), earlier);
    // Nothing but the content changes: owner, group and permissions stay.
    const struct stat after = statOf(path);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(folderEntries(folder), QStringList{"picks.txt"});
    QCOMPARE(folderEntries(cache + "/numbrel"), QStringList());
}

void TestSafeSave::oneSaveOfAFileAtATime_data() {
    // Two processes of their own, let go at the same moment, save 1 MiB each of different
    // content to one file, many times over: a file replaced whole, a hard-linked one written
    // in place, and a name that has no file yet.
    QTest::addColumn<QString>("file");
    QTest::newRow("a file replaced whole") << "plain";
    QTest::newRow("a hard-linked file written in place") << "hard-linked";
    QTest::newRow("a name with no file yet") << "none";
}

void TestSafeSave::oneSaveOfAFileAtATime() {
    QFETCH(QString, file);
    constexpr int kRounds = 25;
    const QByteArray contents[2] = {QByteArray(1 << 20, 'a'), QByteArray((1 << 20) + 7, 'b')};
    const QByteArray earlier = earlierContent();

    for (const Saver& saver : savers()) {
        QTemporaryDir dir;
        QVERIFY(own(dir.path(), saver.uid(), saver.gid(), 0755));
        const QString path = dir.filePath("picks.txt");
        const QString otherName = dir.filePath("other name.txt");
        const QString seen = saver.run([&] {
            qputenv("XDG_CACHE_HOME", encoded(dir.filePath("cache")));
            QStringList problems;
            for (int round = 0; round < kRounds && problems.isEmpty(); ++round) {
                QFile::remove(path);
                QFile::remove(otherName);
                if (file != "none" && !writeBytes(path, earlier)) return QStringLiteral("<set-up>");
                if (file == "hard-linked" && !hardLink(path, otherName))
                    return QStringLiteral("<set-up>");
                int go[2];
                int reports[2][2];
                if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(reports[0], O_CLOEXEC) != 0 ||
                    ::pipe2(reports[1], O_CLOEXEC) != 0)
                    return QStringLiteral("<no pipes>");
                std::fflush(stdout);
                pid_t children[2] = {-1, -1};
                for (int k = 0; k < 2; ++k) {
                    children[k] = ::fork();
                    if (children[k] != 0) continue;
                    ::close(go[1]);
                    char byte = 0;
                    [[maybe_unused]] const ssize_t got = ::read(go[0], &byte, 1); // the start
                    const QString outcome = outcomeOf([&] {
                        SaveFileSafely(path,
                                       [&](int fd) { return writeInBlocks(fd, contents[k]); });
                    });
                    timespec now{};
                    ::clock_gettime(CLOCK_MONOTONIC, &now);
                    const QByteArray report =
                        QByteArray::number(qint64{now.tv_sec} * 1000000000 + now.tv_nsec) + '\t' +
                        outcome.toUtf8();
                    [[maybe_unused]] const ssize_t sent =
                        ::write(reports[k][1], report.constData(), report.size());
                    ::_exit(0);
                }
                ::close(go[0]);
                ::close(go[1]); // both start now
                QList<QByteArray> report[2];
                for (int k = 0; k < 2; ++k) {
                    ::close(reports[k][1]);
                    QByteArray text;
                    char buffer[512];
                    for (ssize_t got; (got = ::read(reports[k][0], buffer, sizeof buffer)) > 0;)
                        text.append(buffer, got);
                    ::close(reports[k][0]);
                    int status = 0;
                    if (children[k] > 0) ::waitpid(children[k], &status, 0);
                    report[k] = text.split('\t');
                }
                if (report[0].size() != 2 || report[1].size() != 2)
                    return QStringLiteral("<a saver did not report>");
                // The file is whole: the content of the save that was done last, of those
                // that succeeded; a save that did not succeed says why, and only that.
                int last = -1;
                for (int k = 0; k < 2; ++k) {
                    const QString outcome = QString::fromUtf8(report[k][1]);
                    if (outcome == kNoFailure) {
                        if (last < 0 || report[k][0].toLongLong() > report[last][0].toLongLong())
                            last = k;
                    } else if (outcome != kBeingSaved) {
                        problems << QStringLiteral("saver %1: %2").arg(k).arg(outcome);
                    }
                }
                const QByteArray expected = last < 0 ? earlier : contents[last];
                const QByteArray got = fileBytes(path);
                if (got != expected)
                    problems << QStringLiteral("round %1: the file holds %2 bytes, %3 'a', %4 'b'")
                                    .arg(round)
                                    .arg(got.size())
                                    .arg(got.count('a'))
                                    .arg(got.count('b'));
                if (file == "hard-linked" && fileBytes(otherName) != got)
                    problems << "its other name holds other content";
                if (!folderEntries(dir.path()).filter(QRegularExpression("^\\.|~$")).isEmpty())
                    problems << "left beside it: " + folderEntries(dir.path()).join(',');
            }
            return problems.join('\n');
        });
        QVERIFY2(seen.isEmpty(), qPrintable(saver.name() + ": " + seen));
    }
}

void TestSafeSave::aSaveWaitsForAnotherThenGivesUp_data() {
    // While one save of the file is in the middle of writing it, another one starts: from
    // another process, or through another descriptor in the same process (from inside the
    // first one's content writer). It waits, gives up, and leaves the file to the first.
    QTest::addColumn<bool>("sameProcess");
    QTest::addColumn<bool>("hardLinked");
    QTest::newRow("another process, a file replaced whole") << false << false;
    QTest::newRow("another process, a file written in place") << false << true;
    QTest::newRow("the same process") << true << false;
}

void TestSafeSave::aSaveWaitsForAnotherThenGivesUp() {
    QFETCH(bool, sameProcess);
    QFETCH(bool, hardLinked);
    const QByteArray first(256 * 1024, 'f');
    const QByteArray earlier = earlierContent();

    for (const Saver& saver : savers()) {
        QTemporaryDir dir;
        QVERIFY(own(dir.path(), saver.uid(), saver.gid(), 0755));
        const QString path = dir.filePath("picks.txt");
        QVERIFY(writeBytes(path, earlier));
        QVERIFY(own(path, saver.uid(), saver.gid(), 0644));
        if (hardLinked) QVERIFY(hardLink(path, dir.filePath("other name.txt")));
        const QString seen = saver.run([&] {
            qputenv("XDG_CACHE_HOME", encoded(dir.filePath("cache")));
            QStringList outcome;
            QElapsedTimer waited;
            if (sameProcess) {
                QString second;
                outcome << outcomeOf([&] {
                    SaveFileSafely(path, [&](int fd) {
                        waited.start();
                        second = outcomeOf([&] { save(path, "second\r\n"); });
                        outcome
                            << QStringLiteral("waited %1 s").arg((waited.elapsed() + 500) / 1000);
                        return WriteAll(fd, first.constData(), first.size());
                    });
                });
                outcome << second;
            } else {
                HeldSave held(path, first);
                if (!held.holding()) return QStringLiteral("<the first save was not held>");
                waited.start();
                outcome << outcomeOf([&] { save(path, "second\r\n"); });
                outcome << QStringLiteral("waited %1 s").arg((waited.elapsed() + 500) / 1000);
                if (!hardLinked && fileBytes(path) != earlier)
                    outcome << "the file changed while the first save was held";
                outcome << held.finish();
            }
            if (fileBytes(path) != first) outcome << "the file is not the first save's";
            return outcome.join('\n');
        });
        // The first save reports last from another process, first from the same one.
        const QString wait = QStringLiteral("waited %1 s").arg(kSaveWaitMilliseconds / 1000);
        const QStringList expected = sameProcess ? QStringList{wait, kNoFailure, kBeingSaved}
                                                 : QStringList{kBeingSaved, wait, kNoFailure};
        QCOMPARE(seen, expected.join('\n'));
    }
}

void TestSafeSave::copyIsAsOpenAsItsFile_data() {
    // A file written in place (it has a second name) whose save is held while its copy is
    // there: who may read the copy is who may read the file ("beside"), or the copy is in the
    // saver's cache folder for the saver alone ("cache"). Users: the saver (65534), "other"
    // (64998), "member" (64996, in the saver's group 65534 and in the group "shared", 64999),
    // "third" (64995, in no group of theirs).
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<bool>("rootSaves");
    QTest::addColumn<QString>("copyIn");

    QTest::newRow("an access list on the file: other may read, the group may not")
        << "file acl" << false << "beside";
    QTest::newRow("a default access list on the folder: other may read new files")
        << "folder default acl" << false << "beside";
    QTest::newRow("another user's group-writable file") << "others group file" << false << "cache";
    QTest::newRow("root saves a user's file, with an access list")
        << "file acl" << true << "beside";
}

void TestSafeSave::copyIsAsOpenAsItsFile() {
    QFETCH(QString, setUp);
    QFETCH(bool, rootSaves);
    QFETCH(QString, copyIn);
    if (!ordinary_user::runningAsRoot()) QSKIP("only root can try the file as other users");
    const auto setfacl = [](const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("setfacl"), arguments) == 0;
    };
    const gid_t group = ordinary_user::kGid;
    const Identity saverId{ordinary_user::kUid, group, {kShared}};
    const QList<std::pair<QString, Identity>> readers{{"the saver", saverId},
                                                      {"other", {kOther, kOther, {}}},
                                                      {"member", {64996, 64996, {group, kShared}}},
                                                      {"third", {64995, 64995, {}}}};

    QTemporaryDir dir;
    QVERIFY(own(dir.path(), 0, 0, 0755));
    const QString folder = dir.filePath("folder");
    const QString cache = dir.filePath("cache");
    const QString path = folder + "/picks.txt";
    QVERIFY(QDir().mkdir(folder) && QDir().mkdir(cache));
    QVERIFY(own(cache, rootSaves ? 0 : saverId.uid, rootSaves ? 0 : group, 0700));
    QVERIFY(writeBytes(path, earlierContent()));
    if (setUp == "others group file") {
        QVERIFY(own(folder, 0, kShared, 02775));
        QVERIFY(own(path, kOther, kShared, 0660));
    } else {
        QVERIFY(own(folder, saverId.uid, group, 0755));
        QVERIFY(own(path, saverId.uid, group, 0640));
    }
    if (setUp == "file acl") QVERIFY(setfacl({"-m", "u:64998:r,g::-,m::r", path}));
    if (setUp == "folder default acl") QVERIFY(setfacl({"-d", "-m", "u:64998:r,m::r", folder}));
    QVERIFY(hardLink(path, folder + "/other name.txt"));
    qputenv("XDG_CACHE_HOME", encoded(cache));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    const Identity rootId{0, 0, {}};
    HeldSave held(path, QByteArray(64 * 1024, 'n'), rootSaves ? &rootId : &saverId);
    QVERIFY(held.holding());
    const QString copy = copyIn == "beside" ? path + "~" : cache + "/numbrel/picks.txt~";
    QVERIFY2(QFileInfo::exists(copy), qPrintable(folderEntries(folder).join(',')));
    QStringList mismatches;
    for (const auto& [name, who] : readers) {
        const bool file = canRead(path, who);
        const bool wanted = copyIn == "beside" ? file : name == "the saver";
        if (canRead(copy, who) != wanted)
            mismatches << QStringLiteral("%1 %2 read the copy, and %3 read the file")
                              .arg(name, wanted ? "cannot" : "can", file ? "can" : "cannot");
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join('\n')));
    QCOMPARE(held.finish(), kNoFailure);
    QCOMPARE(folderEntries(folder), QStringList({"other name.txt", "picks.txt"}));
}

void TestSafeSave::copiesLeftBehind() {
    // Two crashes in a row while a hard-linked file is written in place: the first copy holds
    // the last whole content, and says so by its time (the file's, from before that save),
    // the second the half-written file, with a later time. The next Save says a copy was left.
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString path = dir.filePath("picks.txt");
    const QByteArray earlier = earlierContent();
    QVERIFY(writeBytes(path, earlier));
    QVERIFY(hardLink(path, dir.filePath("other name.txt")));
    const timespec old[2] = {{978307200, 0}, {978307200, 0}}; // 2001-01-01
    QCOMPARE(::utimensat(AT_FDCWD, encoded(path).constData(), old, 0), 0);
    qputenv("XDG_CACHE_HOME", encoded(cache.path()));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    for (int crash = 0; crash < 2; ++crash) {
        HeldSave held(path, QByteArray(256 * 1024, crash == 0 ? 'x' : 'y'));
        QVERIFY(held.holding());
        held.kill();
    }
    const QByteArray halfWritten = fileBytes(dir.filePath("picks.txt.~1~"));
    QCOMPARE(fileBytes(path + "~"), earlier);
    QVERIFY(halfWritten.startsWith(QByteArray(128 * 1024, 'x')));
    QCOMPARE(statOf(path + "~").st_mtim.tv_sec, old[1].tv_sec);
    QVERIFY(statOf(dir.filePath("picks.txt.~1~")).st_mtim.tv_sec > old[1].tv_sec);

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n"); }),
             QStringLiteral("The file was saved; %1~ was already beside it, from an earlier save "
                            "that did not finish or put there by hand, and is left as it was")
                 .arg(path));
    QCOMPARE(fileBytes(path), QByteArray("new\r\n"));
    QCOMPARE(fileBytes(path + "~"), earlier);
    QCOMPARE(fileBytes(dir.filePath("picks.txt.~1~")), halfWritten);
    QCOMPARE(folderEntries(dir.path()),
             QStringList({"other name.txt", "picks.txt", "picks.txt.~1~", "picks.txt~"}));
    QCOMPARE(folderEntries(cache.filePath("numbrel")), QStringList());
}

void TestSafeSave::plantedCopyNamesDoNotBlockASave() {
    // Another user fills every backup name of root's hard-linked file in a shared sticky
    // folder with links: the copy goes to the cache folder, the Save succeeds, the links stay.
    if (!ordinary_user::runningAsRoot()) QSKIP("only root can plant another user's links");
    QTemporaryDir dir;
    QTemporaryDir cache;
    QVERIFY(own(dir.path(), 0, 0, 01777));
    const QString path = dir.filePath("sel.txt");
    QVERIFY(writeBytes(path, earlierContent()));
    QVERIFY(hardLink(path, dir.filePath("second.txt")));
    const QByteArray target = encoded(dir.filePath("second.txt"));
    QStringList names{"second.txt", "sel.txt", "sel.txt~"};
    QVERIFY(::symlink(target.constData(), encoded(path + "~").constData()) == 0);
    QVERIFY(::lchown(encoded(path + "~").constData(), kOther, kOther) == 0);
    for (int number = 1; number < 100; ++number) {
        const QString name = QStringLiteral("sel.txt.~%1~").arg(number);
        QVERIFY(::symlink(target.constData(), encoded(dir.filePath(name)).constData()) == 0);
        QVERIFY(::lchown(encoded(dir.filePath(name)).constData(), kOther, kOther) == 0);
        names << name;
    }
    names.sort();
    qputenv("XDG_CACHE_HOME", encoded(cache.path()));
    const auto unset = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });

    QCOMPARE(outcomeOf([&] { save(path, "new\r\n"); }),
             QStringLiteral("The file was saved; %1~ was already beside it, from an earlier save "
                            "that did not finish or put there by hand, and is left as it was")
                 .arg(path));
    QCOMPARE(fileBytes(path), QByteArray("new\r\n"));
    QCOMPARE(folderEntries(dir.path()), names);
    QVERIFY(QFileInfo(path + "~").isSymLink());
    QCOMPARE(folderEntries(cache.filePath("numbrel")), QStringList());
}

void TestSafeSave::copyThatDoesNotFitBeside_data() {
    // A hard-linked file of `earlierBytes` is saved in place where its copy does not fit beside
    // it, nor in the cache folder on the same disk: a disk of 1 MiB with less room left than
    // the file, or a file-size limit below the file's size. The copy is kept in memory; new
    // content that fits is saved, and new content that does not leaves the file as it was.
    QTest::addColumn<QString>("limit"); // "disk" or "file size"
    QTest::addColumn<int>("earlierBytes");
    QTest::addColumn<int>("newBytes");
    QTest::addColumn<QString>("report");
    QTest::newRow("a disk without room for the copy") << "disk" << 615000 << 410 << kNoFailure;
    QTest::newRow("a file-size limit below the file's size")
        << "file size" << 150000 << 14000 << kNoFailure;
    QTest::newRow("a file-size limit below the file's size and the new content's")
        << "file size" << 150000 << 120000 << "I/O error 27; its earlier content was put back";
}

void TestSafeSave::copyThatDoesNotFitBeside() {
    QFETCH(QString, limit);
    QFETCH(int, earlierBytes);
    QFETCH(int, newBytes);
    QFETCH(QString, report);
    const scratch_fs::Kind disk{"tmpfs", "size=1m"};
    REQUIRE_SCRATCH(disk);

    for (const Saver& saver : savers()) {
        const QString seen = scratch_fs::run(disk, [&](const QString& root) {
            const QString folder = root + "/folder";
            const QString cache = root + "/cache";
            const QString path = folder + "/picks.txt";
            const QByteArray earlier =
                numberedFile(earlierBytes / 15).leftJustified(earlierBytes, 'e');
            if (!makeFolder(folder, saver.uid(), saver.gid(), 0755) ||
                !makeFolder(cache, saver.uid(), saver.gid(), 0700) || !writeBytes(path, earlier) ||
                !own(path, saver.uid(), saver.gid(), 0644) ||
                !hardLink(path, folder + "/other name.txt"))
                return QStringLiteral("<set-up>");
            // Fill the disk but for 400 kB.
            if (limit == "disk" &&
                !writeBytes(root + "/filler",
                            QByteArray(1024 * 1024 - 4096 - earlierBytes - 400000, 'f')))
                return QStringLiteral("<no filler>");
            return saver.run([&] {
                qputenv("XDG_CACHE_HOME", encoded(cache));
                std::optional<FileSizeLimit> sizeLimit;
                if (limit == "file size" && !sizeLimit.emplace(100000).ok())
                    return QStringLiteral("<no size limit>");
                const QByteArray content(newBytes, 'n');
                QStringList outcome{outcomeOf([&] { save(path, content); })};
                sizeLimit.reset();
                const QByteArray expected = outcome[0] == kNoFailure ? content : earlier;
                if (fileBytes(path) != expected) outcome << "the file holds other content";
                if (listing(folder) != "other name.txt,picks.txt")
                    outcome << "the folder holds " + listing(folder);
                if (!listing(cache + "/numbrel").isEmpty())
                    outcome << "the cache holds " + listing(cache + "/numbrel");
                return outcome.join('\n');
            });
        });
        QVERIFY2(seen == report, qPrintable(saver.name() + ": " + seen));
    }
}

QTEST_APPLESS_MAIN(TestSafeSave)
#include "tst_safesave.moc"
