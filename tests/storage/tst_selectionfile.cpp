#include "CombinationEnumerator.h"
#include "FileErrors.h"
#include "NumbrelError.h"
#include "ResultsGrid.h"
#include "SelectionFile.h"
#include "SelectionFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace numbrel;

namespace {

// Answers every dialog with `answer` (nullopt: cancelled) and keeps what it was asked.
class ScriptedDialog : public FileNameDialog {
public:
    std::optional<QString> answer;
    QStringList asked; // "save" or "open", in order
    QList<FileDialogRequest> requests;

    std::optional<QString> saveFileName(const FileDialogRequest& request) override {
        asked << QStringLiteral("save");
        requests << request;
        return answer;
    }
    std::optional<QString> openFileName(const FileDialogRequest& request) override {
        asked << QStringLiteral("open");
        requests << request;
        return answer;
    }
};

class MemoList : public MemoAppender {
public:
    QStringList lines;
    void appendMemoLine(const QString& line) override { lines << line; }
};

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Sets grid rows from texts of six comma-separated cells; an empty text leaves the row alone.
void fillRows(ResultsGrid& grid, const QStringList& rows) {
    for (int row = 0; row < rows.size(); ++row) {
        if (rows[row].isEmpty()) continue;
        const QStringList cells = rows[row].split(QLatin1Char(','));
        for (int column = 0; column < ResultsGrid::kColumns; ++column)
            grid.setCell(column, row, cells.value(column));
    }
}

QStringList rowTexts(const ResultsGrid& grid, int rows) {
    QStringList texts;
    for (int row = 0; row < rows; ++row)
        texts << grid.rowText(row);
    return texts;
}

// The message of the NumbrelError `action` throws, or a note that it threw none.
template <class Action> QString failureOf(Action&& action) {
    try {
        action();
    } catch (const NumbrelError& error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

SelectionNumbers toNumbers(const QList<int>& list) {
    return SelectionNumbers(list.begin(), list.end());
}

const QString kMarked = QStringLiteral("x,x,x,x,x,x,");

} // namespace

class TestSelectionFile : public QObject {
    Q_OBJECT
private slots:
    void saveWritesLines_data();
    void saveWritesLines();
    void saveReplacesTheFileWhole();
    void roundTrip();
    void openLines_data();
    void openLines();
    void openAcrossBlocks_data();
    void openAcrossBlocks();
    void cancelChangesNothing();
    void failureTexts_data();
    void failureTexts();
    void errorNumberTexts_data();
    void errorNumberTexts();
    void failedSaveKeepsEarlierFile();
    void permissionsWithoutRoot();
    void openStopsAtOverlongLine();
    void openStopsAtGridCapacity();
    void openStopsAtTextCapacity();
};

void TestSelectionFile::saveWritesLines_data() {
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("example") << QList<int>{5, 12, 23, 31, 40, 44, 49} << 4
                             << QStringList{"", "5,12,23,31,40,44", "5,12,23,31,40,49"}
                             << QByteArray("5,12,23,31,40,44,49,\r\n"
                                           "5,12,23,31,40,44,\r\n"
                                           "5,12,23,31,40,49,\r\n"
                                           ",,,,,,\r\n");
    QTest::newRow("right after start-up")
        << QList<int>{} << 6 << QStringList{}
        << QByteArray("\r\n,,,,,,\r\n,,,,,,\r\n,,,,,,\r\n,,,,,,\r\n,,,,,,\r\n");
    QTest::newRow("row count 1") << QList<int>{1, 2, 3, 4, 5, 6, 7} << 1
                                 << QStringList{"1,2,3,4,5,6", "1,2,3,4,5,7"}
                                 << QByteArray("1,2,3,4,5,6,7,\r\n");
    // Row 0 and rows at or beyond the row count are not written; texts go out as held.
    QTest::newRow("texts as held")
        << QList<int>{0, 99, 7} << 3
        << QStringList{"1,2,3,4,5,6", QString::fromLatin1("07, 5,\xe9,,100,-1"), "a b,,,,,\t",
                       "9,9,9,9,9,9"}
        << QByteArray("0,99,7,\r\n07, 5,\xe9,,100,-1,\r\na b,,,,,\t,\r\n");
}

void TestSelectionFile::saveWritesLines() {
    QFETCH(QList<int>, numbers);
    QFETCH(int, rowCount);
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, expected);

    ResultsGrid grid(rowCount);
    fillRows(grid, rows);
    QTemporaryDir dir;
    const QString path = dir.filePath("sel.txt");
    WriteSelectionFile(path, toNumbers(numbers), grid);
    QCOMPARE(readBytes(path), expected);
}

void TestSelectionFile::saveReplacesTheFileWhole() {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.txt");
    QVERIFY(writeBytes(path, QByteArray(5000, 'z')));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(QFile::link(path, dir.filePath("link.txt")));

    ResultsGrid grid(2);
    fillRows(grid, {"", "1,2,3,4,5,6"});
    WriteSelectionFile(path, {1, 2}, grid);
    QCOMPARE(readBytes(path), QByteArray("1,2,\r\n1,2,3,4,5,6,\r\n"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0640u);

    // Saving through a symbolic link replaces the file it points to and keeps the link.
    WriteSelectionFile(dir.filePath("link.txt"), {3}, grid);
    QVERIFY(QFileInfo(dir.filePath("link.txt")).isSymLink());
    QCOMPARE(readBytes(path), QByteArray("3,\r\n1,2,3,4,5,6,\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"kept.txt", "link.txt"}));
}

void TestSelectionFile::roundTrip() {
    const SelectionNumbers numberList{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ResultsGrid saved(1);
    bool generating = false;
    EnumerateCombinations(numberList, generating, [&saved](const CombinationRow& row) {
        saved.setRowCount(saved.rowCount() + 1);
        saved.setRowNumbers(saved.rowCount() - 1, row);
    });
    QCOMPARE(saved.rowCount(), 925);
    fillRows(saved, {"", QString::fromLatin1(" 7,\xe9,07,,abc,100"), ",,,,,"});

    QTemporaryDir dir;
    const QString path = dir.filePath("run.txt");
    ScriptedDialog dialog;
    dialog.answer = path;
    SaveBtnClick(dialog, dir.path(), numberList, saved);

    ResultsGrid opened(925);
    opened.setCell(0, 0, "row 0");
    MemoList memo;
    memo.lines << "earlier";
    OpenBtnClick(dialog, dir.path(), memo, opened);

    QCOMPARE(dialog.asked, QStringList({"save", "open"}));
    for (const FileDialogRequest& request : dialog.requests) {
        QCOMPARE(request.initialDir, dir.path());
        QCOMPARE(request.filter, QStringLiteral("Text files (*.txt)"));
    }
    QCOMPARE(memo.lines, QStringList({"earlier", "1,2,3,4,5,6,7,8,9,10,11,12,"}));
    QCOMPARE(opened.rowCount(), 925);
    QCOMPARE(opened.cell(0, 0), QStringLiteral("row 0"));
    for (int row = 1; row < 925; ++row)
        for (int column = 0; column < ResultsGrid::kColumns; ++column)
            QCOMPARE(opened.cell(column, row), saved.cell(column, row));
}

void TestSelectionFile::openLines_data() {
    // Opened into a grid of row count 4 whose rows 0 to 5 all hold "x" in every cell.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("memo");
    QTest::addColumn<QStringList>("rows"); // rows 0 to 5 afterwards

    const QStringList untouched{kMarked, kMarked, kMarked, kMarked, kMarked, kMarked};
    auto rows = [&](const QStringList& from1) {
        QStringList all = untouched;
        for (int i = 0; i < from1.size(); ++i)
            all[i + 1] = from1[i];
        return all;
    };

    QTest::newRow("empty file") << QByteArray() << QStringList{} << untouched;
    QTest::newRow("starts with Ctrl-Z") << QByteArray("\x1a"
                                                      "1,2,3,4,5,6,7,\r\n1,2,3,4,5,6,\r\n")
                                        << QStringList{} << untouched;
    QTest::newRow("CR LF") << QByteArray("1,2,3,4,5,6,7,\r\n1,2,3,4,5,6,\r\n1,2,3,4,5,7,\r\n")
                           << QStringList{"1,2,3,4,5,6,7,"}
                           << rows({"1,2,3,4,5,6,", "1,2,3,4,5,7,"});
    QTest::newRow("CR alone") << QByteArray("7,8,\r1,2,3,4,5,6,\r") << QStringList{"7,8,"}
                              << rows({"1,2,3,4,5,6,"});
    QTest::newRow("one line") << QByteArray("1,2,3,\r\n") << QStringList{"1,2,3,"} << untouched;
    QTest::newRow("empty first line")
        << QByteArray("\r\n4,\r\n") << QStringList{""} << rows({"4,,,,,,"});
    QTest::newRow("LF-only line ends")
        << QByteArray("1,2,\n3,4,\n5,6,\n") << QStringList{"1,2,\n3,4,\n5,6,\n"} << untouched;
    QTest::newRow("lone LF inside lines")
        << QByteArray("1,2,\n3,\r\n5,\n6,\r\n\n7\r\n") << QStringList{"1,2,\n3,"}
        << rows({"5,\n6,,,,,", "\n7,,,,,,"});
    QTest::newRow("CR CR: an empty row line")
        << QByteArray("s\r\r1,\r") << QStringList{"s"} << rows({",,,,,,", "1,,,,,,"});
    QTest::newRow("Ctrl-Z inside a row line") << QByteArray("s\r\n1,2\x1a"
                                                            "3,4\r\n5,\r\n")
                                              << QStringList{"s"} << rows({"1,2,,,,,"});
    QTest::newRow("Ctrl-Z after a line end")
        << QByteArray("s\r\n1,\r\n\x1a\r\n2,\r\n") << QStringList{"s"} << rows({"1,,,,,,"});
    QTest::newRow("last line without an end")
        << QByteArray("s\r\n1,2,3,4,5,6") << QStringList{"s"} << rows({"1,2,3,4,5,6,"});
    QTest::newRow("first line without an end")
        << QByteArray("1,2,") << QStringList{"1,2,"} << untouched;
    QTest::newRow("short rows") << QByteArray("s\r\n7,8,9,\r\n10\r\n") << QStringList{"s"}
                                << rows({"7,8,9,,,,", "10,,,,,,"});
    QTest::newRow("spaces and tabs kept") << QByteArray("  s \r\n 1, 2 ,\t3,a b,,x\r\n")
                                          << QStringList{"  s "} << rows({" 1, 2 ,\t3,a b,,x,"});
    QTest::newRow("texts that only look like numbers")
        << QByteArray("s\r\n07,00,1,2,3,4\r\n100,-1,5,99,+1,1 \r\n") << QStringList{"s"}
        << rows({"07,00,1,2,3,4,", "100,-1,5,99,+1,1 ,"});
    QTest::newRow("more than six fields") << QByteArray("s\r\n1,2,3,4,5,6,7,8\r\n9,\r\n")
                                          << QStringList{"s"} << rows({"1,2,3,4,5,6,", "9,,,,,,"});
    QTest::newRow("more row lines than rows")
        << QByteArray("s\r\n1,\r\n2,\r\n3,\r\n4,\r\n5,\r\n") << QStringList{"s"}
        << rows({"1,,,,,,", "2,,,,,,", "3,,,,,,", "4,,,,,,", "5,,,,,,"});
    QTest::newRow("single-byte text")
        << QByteArray("\xe9\xff,\r\n\xe9,\x80\r\n") << QStringList{QString::fromLatin1("\xe9\xff,")}
        << rows({QString::fromLatin1("\xe9,\x80,,,,,")});
}

void TestSelectionFile::openLines() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, memo);
    QFETCH(QStringList, rows);

    QTemporaryDir dir;
    const QString path = dir.filePath("in.txt");
    QVERIFY(writeBytes(path, file));
    ResultsGrid grid(4);
    fillRows(grid, QStringList(6, QStringLiteral("x,x,x,x,x,x")));
    MemoList memoList;
    ReadSelectionFile(path, memoList, grid);
    QCOMPARE(memoList.lines, memo);
    QCOMPARE(rowTexts(grid, 6), rows);
    QCOMPARE(grid.rowCount(), 4);

    // The reader fed the same bytes in pieces gives the same, wherever the pieces end: cut
    // in two at every point, and one byte at a time with an empty piece between bytes.
    const auto readInPieces = [&](const QList<qsizetype>& cuts) {
        ResultsGrid pieceGrid(4);
        fillRows(pieceGrid, QStringList(6, QStringLiteral("x,x,x,x,x,x")));
        MemoList pieceMemo;
        SelectionFileReader reader(pieceMemo, pieceGrid);
        qsizetype from = 0;
        bool more = true;
        for (const qsizetype cut : cuts) {
            if (more) more = reader.feed(std::string_view(file.constData() + from, cut - from));
            from = cut;
        }
        if (more) reader.feed(std::string_view(file.constData() + from, file.size() - from));
        reader.finish();
        return pieceMemo.lines == memo && rowTexts(pieceGrid, 6) == rows;
    };
    for (qsizetype cut = 0; cut <= file.size(); ++cut)
        QVERIFY2(readInPieces({cut}), qPrintable(QStringLiteral("cut at %1").arg(cut)));
    QList<qsizetype> everyByte;
    for (qsizetype cut = 0; cut <= file.size(); ++cut)
        everyByte << cut << cut;
    QVERIFY(readInPieces(everyByte));
}

void TestSelectionFile::openAcrossBlocks_data() {
    // Open reads in blocks; line ends and fields must come out the same wherever a block ends.
    QTest::addColumn<int>("firstLineLength");
    const int block = static_cast<int>(kSelectionReadBlockBytes);
    QTest::newRow("CR ends a block, LF starts the next") << block - 1;
    QTest::newRow("the line end starts a block") << block;
    QTest::newRow("a number split between blocks") << block - 3;
    QTest::newRow("a comma starts a block") << block - 4;
}

void TestSelectionFile::openAcrossBlocks() {
    QFETCH(int, firstLineLength);
    QTemporaryDir dir;
    const QString path = dir.filePath("blocks.txt");
    QVERIFY(writeBytes(path, QByteArray(firstLineLength, 'a') + "\r\n12,34,\r\n5,\r\n"));
    ResultsGrid grid(3);
    MemoList memo;
    ReadSelectionFile(path, memo, grid);
    QCOMPARE(memo.lines.size(), 1);
    QCOMPARE(memo.lines[0], QString(firstLineLength, QLatin1Char('a')));
    QCOMPARE(grid.rowText(1), QStringLiteral("12,34,,,,,"));
    QCOMPARE(grid.rowText(2), QStringLiteral("5,,,,,,"));
}

void TestSelectionFile::cancelChangesNothing() {
    QTemporaryDir dir;
    ResultsGrid grid;
    fillRows(grid, {"", "1,2,3,4,5,6"});
    const auto revision = grid.revision();
    MemoList memo;
    ScriptedDialog dialog; // cancels

    SaveBtnClick(dialog, dir.path(), {1, 2, 3, 4, 5, 6}, grid);
    OpenBtnClick(dialog, dir.path(), memo, grid);
    QCOMPARE(dialog.asked, QStringList({"save", "open"}));
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QVERIFY(memo.lines.isEmpty());
    QCOMPARE(grid.revision(), revision);
}

void TestSelectionFile::failureTexts_data() {
    // "%1" stands for an empty temporary folder that also holds the file "file.txt".
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("open: missing file") << false << "%1/missing.txt"
                                        << "File not found";
    QTest::newRow("open: missing folder") << false << "%1/nofolder/a.txt"
                                          << "Invalid filename";
    QTest::newRow("open: file used as folder") << false << "%1/file.txt/a.txt"
                                               << "Invalid filename";
    QTest::newRow("open: folder") << false << "%1"
                                  << "File access denied";
    QTest::newRow("open: write-only attribute") << false << "/sys/bus/platform/uevent"
                                                << "File access denied";
    QTest::newRow("save: missing folder") << true << "%1/nofolder/a.txt"
                                          << "Invalid filename";
    QTest::newRow("save: file used as folder") << true << "%1/file.txt/a.txt"
                                               << "Invalid filename";
    QTest::newRow("save: folder") << true << "%1"
                                  << "File access denied";
    QTest::newRow("save: folder that refuses new files") << true << "/sys/numbrel-save.txt"
                                                         << "File access denied";
    QTest::newRow("save: full disk") << true << "/dev/full"
                                     << "I/O error 28";
}

void TestSelectionFile::failureTexts() {
    QFETCH(bool, save);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("file.txt"), "kept\r\n"));
    if (path.contains("%1")) path = path.arg(dir.path());
    if (!path.startsWith(dir.path()) && !QFileInfo::exists(QFileInfo(path).path()))
        QSKIP("this system has no such folder");
    if (path.startsWith("/sys/bus") && !QFileInfo::exists(path))
        QSKIP("this system has no such file");

    ResultsGrid grid;
    fillRows(grid, {"", "1,2,3,4,5,6"});
    const auto revision = grid.revision();
    MemoList memo;
    ScriptedDialog dialog;
    dialog.answer = path;
    if (save)
        QCOMPARE(failureOf([&] { SaveBtnClick(dialog, dir.path(), {1, 2}, grid); }), expected);
    else
        QCOMPARE(failureOf([&] { OpenBtnClick(dialog, dir.path(), memo, grid); }), expected);

    // A failed open or create changes nothing.
    QVERIFY(memo.lines.isEmpty());
    QCOMPARE(grid.revision(), revision);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"file.txt"});
    QCOMPARE(readBytes(dir.filePath("file.txt")), QByteArray("kept\r\n"));
}

void TestSelectionFile::errorNumberTexts_data() {
    // For the kinds the file system will not produce for root.
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ENOENT") << ENOENT << "File not found";
    QTest::newRow("ENOTDIR") << ENOTDIR << "Invalid filename";
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << "Invalid filename";
    QTest::newRow("EMFILE") << EMFILE << "Too many open files";
    QTest::newRow("ENFILE") << ENFILE << "Too many open files";
    QTest::newRow("EACCES") << EACCES << "File access denied";
    QTest::newRow("EPERM") << EPERM << "File access denied";
    QTest::newRow("EROFS") << EROFS << "File access denied";
    QTest::newRow("EISDIR") << EISDIR << "File access denied";
    QTest::newRow("EIO") << EIO << "I/O error 5";
    QTest::newRow("EFBIG") << EFBIG << "I/O error 27";
    QTest::newRow("ENOSPC") << ENOSPC << "I/O error 28";
    QTest::newRow("EDQUOT") << EDQUOT << "I/O error 122";
}

void TestSelectionFile::errorNumberTexts() {
    QFETCH(int, errorNumber);
    QFETCH(QString, expected);
    QCOMPARE(FileErrorText(errorNumber), expected);
}

void TestSelectionFile::failedSaveKeepsEarlierFile() {
    // A file size limit makes a write fail part-way, for root as for anyone.
    QTemporaryDir dir;
    const QString path = dir.filePath("earlier.txt");
    const QByteArray earlier("5,12,23,31,40,44,49,\r\n5,12,23,31,40,44,\r\n");
    QVERIFY(writeBytes(path, earlier));
    ResultsGrid grid(5000);
    for (int row = 1; row < 5000; ++row)
        grid.setRowNumbers(row, {1, 2, 3, 4, 5, row % 100});

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const QString failure = failureOf([&] { WriteSelectionFile(path, {1, 2, 3}, grid); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(failure, QStringLiteral("I/O error 27"));
    QCOMPARE(readBytes(path), earlier);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"earlier.txt"});
}

void TestSelectionFile::permissionsWithoutRoot() {
    if (geteuid() == 0) QSKIP("permission bits do not stop root");
    QTemporaryDir dir;
    ResultsGrid grid(2);
    fillRows(grid, {"", "1,2,3,4,5,6"});
    MemoList memo;

    // A write-protected file is refused, not replaced.
    const QString locked = dir.filePath("locked.txt");
    QVERIFY(writeBytes(locked, "locked\r\n"));
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner));
    QCOMPARE(failureOf([&] { WriteSelectionFile(locked, {1}, grid); }),
             QStringLiteral("File access denied"));
    QCOMPARE(readBytes(locked), QByteArray("locked\r\n"));

    // An unreadable file is refused.
    QVERIFY(QFile::setPermissions(locked, QFile::WriteOwner));
    QCOMPARE(failureOf([&] { ReadSelectionFile(locked, memo, grid); }),
             QStringLiteral("File access denied"));
    QVERIFY(memo.lines.isEmpty());

    // A writable file in a folder that takes no new files is still written, in place.
    const QString inner = dir.filePath("closed");
    QVERIFY(QDir(dir.path()).mkdir("closed"));
    const QString open = inner + "/open.txt";
    QVERIFY(writeBytes(open, QByteArray(100, 'z')));
    QVERIFY(QFile::setPermissions(inner, QFile::ReadOwner | QFile::ExeOwner));
    WriteSelectionFile(open, {1}, grid);
    QCOMPARE(readBytes(open), QByteArray("1,\r\n1,2,3,4,5,6,\r\n"));
    QCOMPARE(failureOf([&] { WriteSelectionFile(inner + "/new.txt", {1}, grid); }),
             QStringLiteral("File access denied"));
    QVERIFY(QFile::setPermissions(inner, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestSelectionFile::openStopsAtOverlongLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath("long.txt");
    QByteArray file("s\r\n1,2\r\n3,");
    file.append(QByteArray(static_cast<qsizetype>(kSelectionMaxLineBytes), 'y'));
    file.append("\r\n4,\r\n");
    QVERIFY(writeBytes(path, file));
    file.clear();

    ResultsGrid grid(4);
    fillRows(grid, QStringList(4, QStringLiteral("x,x,x,x,x,x")));
    MemoList memo;
    QCOMPARE(failureOf([&] { ReadSelectionFile(path, memo, grid); }),
             QStringLiteral("Line 3 of the file is longer than 1048576 bytes; it and the lines "
                            "after it were not read"));
    QCOMPARE(memo.lines, QStringList{"s"});
    QCOMPARE(rowTexts(grid, 4), QStringList({kMarked, "1,2,,,,,", kMarked, kMarked}));
}

void TestSelectionFile::openStopsAtGridCapacity() {
    // Empty row lines up to the last row the grid can store, one filled row, then one more.
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.txt");
    QByteArray file("s\r");
    file.append(QByteArray(ResultsGrid::kCapacity - 2, '\r'));
    file.append("7\r8\r");
    QVERIFY(writeBytes(path, file));
    file.clear();

    ResultsGrid grid(4);
    MemoList memo;
    QCOMPARE(failureOf([&] { ReadSelectionFile(path, memo, grid); }),
             QStringLiteral("The file has more rows than the results grid can hold; only the "
                            "first 16777215 were read"));
    QCOMPARE(memo.lines, QStringList{"s"});
    QCOMPARE(grid.rowText(ResultsGrid::kCapacity - 1), QStringLiteral("7,,,,,,"));
    QCOMPARE(grid.rowCount(), 4);
}

void TestSelectionFile::openStopsAtTextCapacity() {
    // Twelve bytes of text: row 1's new text replaces its old, number cells cost nothing, and
    // row 3 would pass the bound, so it and the rows after it stay as they were.
    QTemporaryDir dir;
    const QString path = dir.filePath("text.txt");
    QVERIFY(writeBytes(path, "s\r\nabc,def\r\ngh,ij,1,2,3,4\r\nk,l,m\r\n5,\r\n"));
    ResultsGrid grid(4, 12);
    fillRows(grid, {"", "zzzzzzzz", "", "7,7,7,7,7,7", "8,8,8,8,8,8"});
    MemoList memo;
    QCOMPARE(failureOf([&] { ReadSelectionFile(path, memo, grid); }),
             QStringLiteral("The file has more text than the results grid can hold (12 bytes); "
                            "only the first 2 rows were read"));
    QCOMPARE(memo.lines, QStringList{"s"});
    QCOMPARE(rowTexts(grid, 5), QStringList({",,,,,,", "abc,def,,,,,", "gh,ij,1,2,3,4,",
                                             "7,7,7,7,7,7,", "8,8,8,8,8,8,"}));
    QCOMPARE(grid.textBytes(), std::size_t{10});
}

QTEST_APPLESS_MAIN(TestSelectionFile)
#include "tst_selectionfile.moc"
