// Save and Open on Windows alone, against the system's own file steps (under Wine in CI): long
// paths and names outside the ANSI code page, the attributes a replaced file keeps, files the
// system refuses, device names, and Open's failure texts. Save's promises of every system are
// the table of tst_savefailures, tst_saveaccess, tst_saveattributes and tst_savelocking.

#include "FakeMemo.h"
#include "FileIo.h"
#include "NumbrelError.h"
#include "ResultsGrid.h"
#include "SafeFileWriter.h"
#include "SaveFixtures.h"
#include "SelectionFile.h"
#include "WindowsPaths_win.h"

#include <QtTest>

#include <optional>

#include <windows.h>

using namespace numbrel;
using save_test::identityOf;

namespace {

std::wstring wide(const QString& path) {
    std::wstring form;
    if (WidePath(path, form) != 0) qFatal("no wide form of %s", qPrintable(path));
    return form;
}

// The file's whole content through the system's own calls, or "<unreadable>".
QByteArray contentOf(const QString& path) {
    const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<unreadable>";
    QByteArray content;
    char block[4096];
    DWORD got = 0;
    while (::ReadFile(file, block, sizeof block, &got, nullptr) && got > 0)
        content.append(block, got);
    ::CloseHandle(file);
    return content;
}

void putContent(const QString& path, const QByteArray& bytes) {
    const HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    QVERIFY(
        ::WriteFile(file, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(file);
}

// Every name in `folder` (hidden ones too), sorted.
QStringList namesIn(const QString& folder) {
    QStringList names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((wide(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    names.sort();
    return names;
}

ContentWriter writing(const QByteArray& bytes) {
    return [bytes](int fd) { return WriteAll(fd, bytes.constData(), bytes.size()); };
}

// The text of the save's failure, or "saved".
QString saveOutcome(const QString& path, const ContentWriter& writer) {
    try {
        SaveFileSafely(path, writer);
        return QStringLiteral("saved");
    } catch (const NumbrelError& error) {
        return error.message();
    }
}

QString openOutcome(const QString& path, FakeMemo& memo, ResultsGrid& grid) {
    try {
        ReadSelectionFile(path, memo, grid);
        return QStringLiteral("read");
    } catch (const NumbrelError& error) {
        return error.message();
    }
}

// A folder deep enough that a file in it has a path longer than MAX_PATH.
QString deepFolder(const QString& base) {
    QString folder = base;
    for (int i = 0; folder.size() < MAX_PATH + 20; ++i) {
        folder += QStringLiteral("/folder-%1-with-a-rather-long-name").arg(i);
        ::CreateDirectoryW(wide(folder).c_str(), nullptr);
    }
    return folder;
}

} // namespace

class WindowsSaveTest : public QObject {
    Q_OBJECT
private slots:
    // A folder of each case's own.
    void init() {
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }
    void saveAndOpenRoundTrip_data();
    void saveAndOpenRoundTrip();
    void refusedFilesStayWhole_data();
    void refusedFilesStayWhole();
    void devicesRefusedAtOnce_data();
    void devicesRefusedAtOnce();
    void openFailureTexts_data();
    void openFailureTexts();

private:
    std::optional<QTemporaryDir> dir_;
};

void WindowsSaveTest::saveAndOpenRoundTrip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deep");
    QTest::newRow("plain") << "plain.txt" << false;
    QTest::newRow("outside the ANSI code page") << QStringLiteral("Жук-Ωμέγα-漢字.txt") << false;
    QTest::newRow("path longer than MAX_PATH") << "deep.txt" << true;
    QTest::newRow("both") << QStringLiteral("Жук-漢字.txt") << true;
}

// A new file, then a replaced one: the content each time, nothing else left in the folder, and
// Open reads it back. The replaced file keeps its attributes (its creation time too on Windows;
// a file system under Wine keeps none of its own).
void WindowsSaveTest::saveAndOpenRoundTrip() {
    QFETCH(QString, name);
    QFETCH(bool, deep);
    const QString folder = deep ? deepFolder(dir_->path()) : dir_->path();
    const QString path = folder + '/' + name;
    QVERIFY(!deep || path.size() > MAX_PATH);
    const QStringList before = namesIn(folder);

    QCOMPARE(saveOutcome(path, writing("1,2,3,4,5,6,\r\nfirst\r\n")), QStringLiteral("saved"));
    QCOMPARE(contentOf(path), QByteArray("1,2,3,4,5,6,\r\nfirst\r\n"));
    const std::wstring form = wide(path);
    QCOMPARE(::GetFileAttributesW(form.c_str()) & FILE_ATTRIBUTE_HIDDEN, DWORD{0});
    QVERIFY(::SetFileAttributesW(form.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    const quint64 earlierFile = identityOf(path);
    QVERIFY(earlierFile != 0);

    QCOMPARE(saveOutcome(path, writing("7,8,9,\r\na,b,c,d,e,f,\r\n")), QStringLiteral("saved"));
    QCOMPARE(contentOf(path), QByteArray("7,8,9,\r\na,b,c,d,e,f,\r\n"));
    QVERIFY(identityOf(path) != earlierFile); // replaced, not written over
    QStringList expected = before;
    expected << name;
    expected.sort();
    QCOMPARE(namesIn(folder), expected);
    WIN32_FILE_ATTRIBUTE_DATA second{};
    QVERIFY(::GetFileAttributesExW(form.c_str(), GetFileExInfoStandard, &second));
    QCOMPARE(second.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN, DWORD{FILE_ATTRIBUTE_HIDDEN});

    FakeMemo memo;
    ResultsGrid grid(3);
    QCOMPARE(openOutcome(path, memo, grid), QStringLiteral("read"));
    QCOMPARE(memo.lines, QStringList{"7,8,9,"});
    QCOMPARE(grid.cell(0, 1), QStringLiteral("a"));
    QCOMPARE(grid.cell(5, 1), QStringLiteral("f"));
}

void WindowsSaveTest::refusedFilesStayWhole_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("open elsewhere without sharing") << "unshared";
}

// A file the saver may not write is refused before anything of it is touched, and the Save
// says so.
void WindowsSaveTest::refusedFilesStayWhole() {
    QFETCH(QString, how);
    const QString path = dir_->filePath("kept.txt");
    putContent(path, "earlier\r\n");
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (how == QLatin1String("read-only")) {
        QVERIFY(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    } else {
        holder =
            ::CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(holder != INVALID_HANDLE_VALUE);
    }
    const QStringList before = namesIn(dir_->path());
    const QString outcome = saveOutcome(path, writing("new\r\n"));
    FakeMemo memo;
    ResultsGrid grid;
    const QString opened = openOutcome(path, memo, grid);
    if (holder != INVALID_HANDLE_VALUE) ::CloseHandle(holder);
    ::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    QCOMPARE(outcome, QStringLiteral("File access denied; the file was left unchanged"));
    // Open reads a read-only file; one held without sharing it cannot.
    QCOMPARE(opened, holder != INVALID_HANDLE_VALUE ? QStringLiteral("File access denied")
                                                    : QStringLiteral("read"));
    QCOMPARE(contentOf(path), QByteArray("earlier\r\n"));
    QCOMPARE(namesIn(dir_->path()), before);
}

void WindowsSaveTest::devicesRefusedAtOnce_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("device");
    for (const char* name : {"CON", "nul", "NUL.txt", "aux.tar.gz", "PRN", "COM1", "com9.log",
                             "LPT1", "lpt9.txt", "CON .txt", "conout$", "Nul:stream"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    QTest::newRow("\\\\.\\ path") << "\\\\.\\PhysicalDrive0" << true;
    QTest::newRow("\\\\.\\ pipe") << "\\\\.\\pipe\\numbrel" << true;
    // Names that only begin like a device are files like any other.
    for (const char* name : {"CONSOLE.txt", "COM10.txt", "nullify", "LPT0.txt", "AUXILIARY"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

// A device name, in any folder, is refused by Save and Open before anything is written or
// read; the writer is never called.
void WindowsSaveTest::devicesRefusedAtOnce() {
    QFETCH(QString, name);
    QFETCH(bool, device);
    const bool devicePath = name.startsWith(QLatin1String("\\\\"));
    const QString path = devicePath ? name : dir_->filePath(name);
    // The name itself, as Windows versions whose own path rules no longer make "NUL.txt" a
    // device see it (Wine's rules, like older Windows', refuse it before the name is looked at).
    if (!devicePath) QCOMPARE(IsReservedDeviceName(path), device);
    bool written = false;
    const QString outcome = saveOutcome(path, [&](int fd) {
        written = true;
        return WriteAll(fd, "x\r\n", 3);
    });
    if (!device) {
        QCOMPARE(outcome, QStringLiteral("saved"));
        QCOMPARE(contentOf(path), QByteArray("x\r\n"));
        return;
    }
    QCOMPARE(outcome, QStringLiteral("File access denied"));
    QVERIFY(!written);
    FakeMemo memo;
    ResultsGrid grid;
    QCOMPARE(openOutcome(path, memo, grid), QStringLiteral("File access denied"));
    QVERIFY(memo.lines.isEmpty());
    QCOMPARE(namesIn(dir_->path()), QStringList{});
}

void WindowsSaveTest::openFailureTexts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "missing.txt"
                                  << "File not found";
    QTest::newRow("missing folder") << "no folder/missing.txt"
                                    << "Invalid filename";
    QTest::newRow("a folder") << "."
                              << "File access denied";
    QTest::newRow("wildcard") << "a*b.txt"
                              << "Invalid filename";
}

void WindowsSaveTest::openFailureTexts() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    FakeMemo memo;
    ResultsGrid grid;
    QCOMPARE(openOutcome(dir_->filePath(name), memo, grid), message);
    QVERIFY(memo.lines.isEmpty());
}

QTEST_GUILESS_MAIN(WindowsSaveTest)
#include "tst_windowssave.moc"
