/*
 * Drives the main window through its own controls and compares what it then shows: the memo, the
 * grid's rows, the totals, the speed boxes, the message boxes, saved files and printed text. A
 * window is opened before every case and every data row and closed after it, so a row starts from
 * the start-up state. The inherited script holds the window and answers its dialogs: a case sets
 * the file name or the print choice before it clicks, then reads back the boxes and requests
 * recorded. Clicks run their command before returning, so what must happen during a run is queued
 * or put on a timer first.
 */
#include "AboutU.h"
#include "Files.h"
#include "HelpText.h"
#include "PrintQueue.h"
#include "ProgramTitle.h"
#include "SaveFixtures.h"
#include "ScriptedWindow.h"
#include "SelectionParser.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using numbrel::MessageAnswer;

namespace {

// The grid as the view sees it, one "a,b,c,d,e,f," text per row.
QStringList shownRows(const numbrel::TForm1& form) {
    // Reads through the Qt model, as the view does, not through the window's own grid. A comma
    // follows each cell, empty or not, so a blank row of six columns reads ",,,,,,".
    QStringList rows;
    const numbrel::GridModel* model = form.gridModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        QString text;
        for (int col = 0; col < model->columnCount(); ++col)
            text += model->index(row, col).data().toString() + QLatin1Char(',');
        rows << text;
    }
    return rows;
}

// Makes `window` the active window; false when it never becomes active.
[[nodiscard]] bool activate(QWidget* window) {
    // Activation arrives from the window system through events, so the request alone proves
    // nothing; the wait lets those events in.
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// Returns before the click has happened. The caller must go on to something that dispatches
// events, or the button's command does not run within the case.
void postClick(QAbstractButton* button) {
    // Arrives with the run's next event dispatch, as a user's click would.
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

// The form in which a shown box is recorded: its kind, the answer it offers and its text, with
// bars between. Comparisons are exact, so a change of kind fails as well as a change of wording.
const QString kOnlyDigits = QStringLiteral("warning|ok|") + numbrel::messages::kOnlyDigits;

} // namespace

// QTest runs the private slots in the order they are declared and calls a slot's _data partner
// first to get its rows. The script is a private base, so its members are used directly as the
// window's surroundings.
class TestMainWindow : public QObject, private ScriptedWindow {
    Q_OBJECT
private slots:
    // Started once, before the first case. When this check fails QTest runs none of the cases, and
    // the queue's own error text is the message.
    void initTestCase() { QVERIFY2(queue.start(), qPrintable(queue.error())); }
    void init();
    void cleanup();
    void windowFrame();
    void helpTextAtStart();
    void emptyGridAndExtraSlowAtStart();
    void gridPlacement();
    void toolBarButton_data();
    void toolBarButton();
    void toolBarPictures();
    void tabOrder();
    void startFolderRecordedOnce();
    void commandWiring_data();
    void commandWiring();
    void clear();
    void busyPointerDuringARun();
    void wrappedLinesAreLines();
    void pastedSelectionWraps();
    void saveAndOpen();
    void savedWithANoticeIsInformation();
    void lineFeedsInAFileLine();
    void openedLinesAsTheFileHasThem_data();
    void openedLinesAsTheFileHasThem();
    void print();
    void about();
    void exitDuringASlowRun();
    void programTitle_data();
    void programTitle();

private:
    // Shared by the cases that print and kept for the whole test object, so jobs add up: a case
    // notes the jobs there before it prints and asks only for what came after.
    PrintQueue queue; // for the cases that print
};

// Runs before each data row too, not just once per function. Cases that depend on layout, focus or
// show events call show() themselves.
void TestMainWindow::init() {
    openWindow();
}

void TestMainWindow::cleanup() {
    closeWindow();
}

void TestMainWindow::windowFrame() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Kelvane Numbrel"));
    QCOMPARE(form->size(), QSize(452, 436));
    // Equal limits are what keep the user from resizing the window; the missing maximize button
    // belongs to the same rule.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
}

void TestMainWindow::helpTextAtStart() {
    const QStringList help = form->QueryMemo->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(help, numbrel::StartupHelpText());
    QCOMPARE(help.size(), 22);
    QCOMPARE(help.at(2), QStringLiteral(" End Your Selection With A Comma."));
    QCOMPARE(help.at(15),
             QStringLiteral("Project.  All Suggestions Extremely Welcome None Will Be "));
    // These numbers count lines from 1, hence the "- 1", while the at() calls around them count
    // from 0. The trailing spaces are part of the text and easily lost in an editor that trims
    // lines.
    for (int line : {4, 16, 18, 20, 21})
        QVERIFY2(help.at(line - 1).endsWith(QLatin1Char(' ')), qPrintable(help.at(line - 1)));
    QVERIFY(help.at(9).startsWith(QLatin1Char(' ')));
}

void TestMainWindow::emptyGridAndExtraSlowAtStart() {
    // The grid starts with six rows of six empty cells, not with none. Other cases rely on this as
    // the state in which no run has filled anything.
    QCOMPARE(shownRows(*form), QStringList(6, ",,,,,,"));
    QVERIFY(form->SlowCb->isChecked());
    QVERIFY(!form->FastCb->isChecked());
}

void TestMainWindow::gridPlacement() {
    QCOMPARE(form->Grid->geometry(), QRect(8, 16, 425, 153));
    QCOMPARE(form->Grid->parentWidget(), form->GroupBox2);
    QCOMPARE(form->GroupBox4->geometry(), QRect(6, 314, 442, 40));
    QCOMPARE(form->MoneyEdit->geometry(), QRect(256, 48, 177, 21));
    // Cells are 64 by 24 with a one-pixel line after each, and no header moves them: column 2
    // starts at 2 * 65 = 130 and row 1 at 1 * 25 = 25.
    QCOMPARE(form->Grid->visualRect(form->gridModel()->index(1, 2)), QRect(130, 25, 64, 24));
    QCOMPARE(form->Grid->selectionMode(), QAbstractItemView::ContiguousSelection);
    QCOMPARE(form->Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestMainWindow::toolBarButton_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("position");
    // Names and hints are matched by position, and the index is also the button's place in the
    // bar, so both lists must keep the bar's order.
    const QStringList names{"OpenBtn", "ClearBtn", "StartBtn", "StopBtn", "QuickPickBtn",
                            "SaveBtn", "PrintBtn", "AboutBtn", "ExitBtn"};
    const QStringList hints{"Load From Disk",
                            "Clear All",
                            "Start",
                            "Stop",
                            "Quick Pick",
                            "Save To Disk",
                            "Print",
                            "About Kelvane Numbrel",
                            "Exit"};
    for (int i = 0; i < names.size(); ++i)
        QTest::newRow(qPrintable(names[i])) << names[i] << hints[i] << i;
}

void TestMainWindow::toolBarButton() {
    QFETCH(QString, name);
    QFETCH(QString, hint);
    QFETCH(int, position);
    const auto* button = form->findChild<QToolButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), hint);
    QCOMPARE(button->geometry().size(), QSize(49, 48));
    // Buttons stand side by side with no gap, each 49 wide: the first at 0, Exit, at position 8,
    // at 392.
    QCOMPARE(button->x(), position * 49);
    QVERIFY(button->isEnabled());
    // A click on the bar leaves the keyboard focus where it was, and Tab passes the buttons by,
    // which the tab order case depends on.
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
}

void TestMainWindow::toolBarPictures() {
    // One picture for each of the nine buttons.
    QCOMPARE(form->ImageList1.size(), 9);
}

void TestMainWindow::tabOrder() {
    // Memo, grid, the two fields, the two speed boxes, and round again.
    form->show();
    // Only the active window has a focus widget; without this the keys below would have nowhere to
    // go.
    QVERIFY(activate(form.get()));
    form->QueryMemo->setFocus();
    // The list begins at the grid because the focus starts in the memo, and ends with the memo to
    // close the circle. It also shows that Tab leaves the memo rather than being typed into it.
    for (QWidget* next :
         {static_cast<QWidget*>(form->Grid), static_cast<QWidget*>(form->CombinationEdit),
          static_cast<QWidget*>(form->MoneyEdit), static_cast<QWidget*>(form->FastCb),
          static_cast<QWidget*>(form->SlowCb), static_cast<QWidget*>(form->QueryMemo)}) {
        // The key goes to whichever widget has the focus now, so the chain is followed step by
        // step and a wrong order fails at the first wrong stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestMainWindow::startFolderRecordedOnce() {
    form->show();
    QCOMPARE(form->StartDir, QDir::currentPath());
    const QString recorded = form->StartDir;
    // Moves the process to another folder and shows the window a second time; a window that
    // recorded the folder at every show would now hold the temporary one.
    QDir::setCurrent(QDir::tempPath());
    form->hide();
    form->show();
    const QString afterMove = form->StartDir;
    // The current folder belongs to the whole process. It is put back before the comparison
    // because a failing QCOMPARE returns at once and would leave the later cases in the temporary
    // folder.
    QDir::setCurrent(recorded);
    QCOMPARE(afterMove, recorded); // recorded once, never moved
}

void TestMainWindow::commandWiring_data() {
    // What the window's controls are wired to, one row per way through them. The rules of a
    // run itself (its rows, Stop, the speeds, the parser, nesting) are the run's and the
    // differential test's; a row here shows that the window hands each command its real
    // controls and shows what the command did. Steps: "memo:TEXT" types TEXT into the box,
    // "later:NAME" clicks NAME as the next command's run dispatches events, "NAME" clicks it.
    QTest::addColumn<QStringList>("steps");
    // Only as many rows as are listed here get compared, so a long result can be given by its
    // beginning and an empty list checks no row; the row count covers the rest.
    QTest::addColumn<QStringList>("rows");  // the view's rows, from row 0
    QTest::addColumn<int>("rowCount");      // the view's row count
    // An empty count means that both fields are empty, since the cost is worked out from it.
    QTest::addColumn<QString>("count");     // CombinationEdit; MoneyEdit shows its cost
    QTest::addColumn<bool>("slow");         // SlowCb, and FastCb the opposite
    QTest::addColumn<QString>("memo");      // the box afterwards; null: the help text
    QTest::addColumn<QStringList>("shown"); // the boxes shown

    const QString seven = QStringLiteral("memo:1,2,3,4,5,6,7,");
    const QString eight = QStringLiteral("memo:1,2,3,4,5,6,7,8,");
    // Row 0 stays blank and the combinations start at row 1. Seven numbers taken six at a time
    // give 7 combinations, hence 8 rows; eight numbers give 28, hence 29 rows.
    const QStringList sevenRows{",,,,,,",       "1,2,3,4,5,6,", "1,2,3,4,5,7,", "1,2,3,4,6,7,",
                                "1,2,3,5,6,7,", "1,2,4,5,6,7,", "1,3,4,5,6,7,", "2,3,4,5,6,7,"};
    const QStringList none;
    QTest::newRow("Start at Extra Slow") << QStringList{seven, "StartBtn"} << sevenRows << 8 << "7"
                                         << true << "1,2,3,4,5,6,7," << none;
    QTest::newRow("Start at Extra Fast") << QStringList{seven, "FastCb", "StartBtn"} << sevenRows
                                         << 8 << "7" << false << "1,2,3,4,5,6,7," << none;
    QTest::newRow("Start reads the help text as typed")
        << QStringList{"StartBtn"} << QStringList(6, ",,,,,,") << 6 << "" << true << QString()
        << QStringList{kOnlyDigits};
    // The slow run lets the queued click in: it ends after 3 of the 28 combinations, leaving rows
    // 0 to 3. The exact count fixes the point in the run at which Stop takes effect.
    QTest::newRow("Stop arrives during a slow run")
        << QStringList{eight, "later:StopBtn", "StartBtn"}
        << QStringList{",,,,,,", "1,2,3,4,5,6,", "1,2,3,4,5,7,", "1,2,3,4,5,8,"} << 4 << "3" << true
        << "1,2,3,4,5,6,7,8," << none;
    // The same queued click changes nothing here: all 28 combinations are there and the count says
    // so.
    QTest::newRow("Stop waits for the end of a fast run")
        << QStringList{eight, "FastCb", "later:StopBtn", "StartBtn"}
        << QStringList{",,,,,,", "1,2,3,4,5,6,"} << 29 << "28" << false << "1,2,3,4,5,6,7,8,"
        << none;
    QTest::newRow("Extra Slow again") << QStringList{"FastCb", "SlowCb"} << QStringList(6, ",,,,,,")
                                      << 6 << "" << true << QString() << none;
    // The space in "1, 2," is what stops the parser. The 29 rows of the earlier run are blanked,
    // not removed, and the totals are emptied.
    QTest::newRow("a parser stop after a run blanks the shown rows")
        << QStringList{eight, "StartBtn", "memo:1, 2,", "StartBtn"} << QStringList(29, ",,,,,,")
        << 29 << "" << true << "1, 2," << QStringList{kOnlyDigits};
    // Two commas together leave an empty number, which is reported as a failure. The second Start
    // then works as usual: six numbers make one combination, so 2 rows.
    QTest::newRow("a failure is reported and the window goes on")
        << QStringList{"memo:1,,", "StartBtn", "memo:1,2,3,4,5,6,", "StartBtn"}
        << QStringList{",,,,,,", "1,2,3,4,5,6,"} << 2 << "1" << true << "1,2,3,4,5,6,"
        << QStringList{failureShown("'' is not a valid integer value.")};
    // The picked rows are not compared, only their count of 10. The box is emptied, yet the 7 and
    // its cost stay from the run before.
    QTest::newRow("Quick Pick keeps the totals")
        << QStringList{seven, "StartBtn", "QuickPickBtn"} << QStringList() << 10 << "7" << true
        << "" << none;
    QTest::newRow("a Start after Quick Pick finds no numbers")
        << QStringList{seven, "StartBtn", "QuickPickBtn", "StartBtn"} << QStringList(10, ",,,,,,")
        << 10 << "" << true << ""
        << QStringList{QStringLiteral("warning|ok|") + numbrel::messages::kNoNumbers};
}

void TestMainWindow::commandWiring() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, rows);
    QFETCH(int, rowCount);
    QFETCH(QString, count);
    QFETCH(bool, slow);
    QFETCH(QString, memo);
    QFETCH(QStringList, shown);
    // Steps run in order on one window, so a later step sees what the earlier ones left. The
    // prefix lengths, 5 for "memo:" and 6 for "later:", are those cut off by mid().
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("memo:"))) {
            form->QueryMemo->setPlainText(step.mid(5));
            continue;
        }
        const bool later = step.startsWith(QLatin1String("later:"));
        auto* control = form->findChild<QAbstractButton*>(later ? step.mid(6) : step);
        QVERIFY2(control, qPrintable(step));
        // A queued click needs a later step whose command dispatches events, so a "later:" step
        // stands before the Start it is meant to fall into.
        if (later)
            postClick(control);
        else
            control->click();
    }
    const QStringList view = shownRows(*form);
    QCOMPARE(view.size(), rowCount);
    QCOMPARE(form->grid().rowCount(), rowCount);
    QCOMPARE(view.mid(0, rows.size()), rows);
    QCOMPARE(form->CombinationEdit->text(), count);
    QCOMPARE(form->MoneyEdit->text(),
             count.isEmpty() ? QString() : numbrel::CostText(count.toInt()));
    QCOMPARE(form->SlowCb->isChecked(), slow);
    QCOMPARE(form->FastCb->isChecked(), !slow);
    // Null and empty differ here: a null text stands for the untouched help text, an empty one for
    // a box that must be empty.
    if (memo.isNull())
        QCOMPARE(form->QueryMemo->toPlainText().split(QLatin1Char('\n')),
                 numbrel::StartupHelpText());
    else
        QCOMPARE(form->QueryMemo->toPlainText(), memo);
    QCOMPARE(boxes.shown, shown);
    // The arrow must be back however the command ended, including after a stop or a reported
    // failure.
    QVERIFY(form->cursor().shape() == Qt::ArrowCursor);
}

void TestMainWindow::clear() {
    form->ClearBtn->click();
    QCOMPARE(form->QueryMemo->toPlainText(), QString());
    QCOMPARE(shownRows(*form), QStringList(6, ",,,,,,"));
    QVERIFY(form->SlowCb->isChecked());

    form->QueryMemo->setPlainText("1,2,3,4,5,6,7,8,");
    form->FastCb->click();
    form->StartBtn->click();
    form->ClearBtn->click();
    // Clear blanks the rows and keeps their number: the 28 combinations and blank row 0 leave 29
    // empty rows.
    QCOMPARE(shownRows(*form), QStringList(29, ",,,,,,"));
    QCOMPARE(form->CombinationEdit->text(), QString());
    QCOMPARE(form->MoneyEdit->text(), QString());
    // Clear touches neither the chosen speed nor the numbers read by the last run. The list below
    // stands in extra brackets because the macro would otherwise split it at its commas.
    QVERIFY(form->FastCb->isChecked());
    QCOMPARE(form->NumberList, (numbrel::SelectionNumbers{1, 2, 3, 4, 5, 6, 7, 8}));
    QVERIFY(form->cursor().shape() == Qt::ArrowCursor);
}

void TestMainWindow::busyPointerDuringARun() {
    form->QueryMemo->setPlainText("1,2,3,4,5,6,7,");
    bool busySeen = false;
    QTimer probe;
    // The pointer is busy only while Start is at work, and click() returns after that, so it has
    // to be looked at from inside the run. Both the timer and the queued call get their turn only
    // if the run dispatches events.
    connect(&probe, &QTimer::timeout, this,
            [&] { busySeen = busySeen || form->cursor().shape() == Qt::WaitCursor; });
    probe.start(0);
    QMetaObject::invokeMethod(
        this, [&] { busySeen = form->cursor().shape() == Qt::WaitCursor; }, Qt::QueuedConnection);
    form->StartBtn->click();
    QVERIFY(busySeen);
    QVERIFY(form->cursor().shape() == Qt::ArrowCursor);
}

void TestMainWindow::wrappedLinesAreLines() {
    // A line wider than the box shows as several lines, and each counts as a line, so digits
    // either side of a wrap still join.
    form->show();
    QString text;
    // Gives "1,2,3," up to "40,", one unbroken text too wide for the box.
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("%1,").arg(i % 49 + 1);
    form->QueryMemo->setPlainText(text);
    QVERIFY(form->memoLineCount() > 1);
    // Joined with nothing between: wrapping may neither drop a character nor add one, or the
    // digits of a number broken at a wrap would no longer belong together.
    QString joined;
    for (int i = 0; i < form->memoLineCount(); ++i)
        joined += form->memoLine(i);
    QCOMPARE(joined, text);
    form->QueryMemo->setPlainText("1,2,\n");
    QCOMPARE(form->memoLineCount(), 1); // an empty last line is no line

    // A long line from a file wraps anywhere, and its pieces still join up.
    const QString fileLine(50'000, QLatin1Char('7'));
    form->appendMemoLine(fileLine);
    QCOMPARE(form->QueryMemo->wordWrapMode(), QTextOption::WrapAnywhere);
    QVERIFY(form->memoLineCount() > 100);
    joined.clear();
    for (int i = 1; i < form->memoLineCount(); ++i)
        joined += form->memoLine(i);
    QCOMPARE(form->memoLine(0), QStringLiteral("1,2,"));
    QCOMPARE(joined, fileLine);
    // Clear removes the long line and must bring word wrapping back with it, or later text would
    // be broken inside words.
    form->ClearBtn->click();
    QCOMPARE(form->QueryMemo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    form->QueryMemo->clear();
    QCOMPARE(form->memoLineCount(), 0);
}

void TestMainWindow::pastedSelectionWraps() {
    // A pasted selection is one long word. Past 10,000 characters without a space the box
    // wraps anywhere (word wrapping would take minutes) and the pieces still join up; text
    // with spaces and short selections keep word wrapping, and so the lines they show.
    form->show();
    auto memoLines = [&] {
        QStringList lines;
        for (int i = 0; i < form->memoLineCount(); ++i)
            lines << form->memoLine(i);
        return lines;
    };
    // Goes through the clipboard and paste(), as a user would, and at the end of the text, so the
    // help lines above can be compared before and after.
    auto pasteAtEnd = [&](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        form->QueryMemo->moveCursor(QTextCursor::End);
        form->QueryMemo->paste();
    };
    const QStringList help = memoLines();

    // One round is 9 numbers of 2 characters and 40 of 3, commas included: 138 characters. Sixty
    // rounds make 8,280, under the limit of 10,000; the hundred used later make 13,800, over it.
    QString round;
    for (int i = 1; i <= 49; ++i)
        round += QStringLiteral("%1,").arg(i);
    pasteAtEnd(QLatin1Char('\n') + round.repeated(60)); // about 8,000 characters
    QCOMPARE(form->QueryMemo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(memoLines().mid(0, help.size()), help);
    const int before = form->memoLineCount();
    // At 24,000 characters this is well past the limit, but its spaces keep it from being one long
    // word, so word wrapping must stay.
    pasteAtEnd(QLatin1Char('\n') + QStringLiteral("12, 34, ").repeated(3'000));
    QCOMPARE(form->QueryMemo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QStringList spaced = memoLines().mid(before);
    QVERIFY(spaced.size() > 100);
    for (const QString& line : spaced)
        QVERIFY2(line.endsWith(QLatin1String(", ")), qPrintable(line)); // broken between words

    const QString selection = round.repeated(100); // about 14,000 characters
    pasteAtEnd(QLatin1Char('\n') + selection);
    QCOMPARE(form->QueryMemo->wordWrapMode(), QTextOption::WrapAnywhere);
    QStringList lines = memoLines();
    QString joined;
    // Takes the last 13,800 / 20 = 690 lines, enough to hold the selection as long as a line shows
    // at least 20 characters. Earlier text may come along, which is why only the end is compared.
    for (const QString& line : lines.mid(lines.size() - selection.size() / 20))
        joined += line;
    QVERIFY(joined.endsWith(selection));
    QVERIFY(lines.size() > help.size() + 100);

    // Typing into the long word keeps it; taking it away brings word wrapping and the help
    // text's own lines back.
    QTest::keyClicks(form->QueryMemo, QStringLiteral("7,"));
    QCOMPARE(form->QueryMemo->wordWrapMode(), QTextOption::WrapAnywhere);
    // Two steps back: one for the typing, one for the paste. The first paste remains, but its 60
    // rounds cannot contain the 100 looked for below.
    form->QueryMemo->undo();
    form->QueryMemo->undo();
    QVERIFY(!form->QueryMemo->toPlainText().contains(selection));
    QCOMPARE(form->QueryMemo->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(memoLines().mid(0, help.size()), help);
}

void TestMainWindow::saveAndOpen() {
    QTemporaryDir dir;
    form->show();
    form->QueryMemo->setPlainText("1,2,3,4,5,6,7,");
    form->StartBtn->click();

    files.name = dir.filePath("picks.txt");
    form->SaveBtn->click();
    // The selection comes first, then one line per combination, each ended by a carriage return
    // and line feed. The blank row 0 is not written.
    QCOMPARE(fileBytes(files.name), QByteArray("1,2,3,4,5,6,7,\r\n1,2,3,4,5,6,\r\n1,2,3,4,5,7,\r\n"
                                               "1,2,3,4,6,7,\r\n1,2,3,5,6,7,\r\n1,2,4,5,6,7,\r\n"
                                               "1,3,4,5,6,7,\r\n2,3,4,5,6,7,\r\n"));

    form->ClearBtn->click();
    // The typed line end leaves an empty last line, which the file's first line then fills, so no
    // blank line appears between the two.
    form->QueryMemo->setPlainText("typed before\n");
    form->OpenBtn->click();
    QCOMPARE(form->QueryMemo->toPlainText(), QStringLiteral("typed before\n1,2,3,4,5,6,7,"));
    // Row 0 stays blank after Open as after a run, so the combinations are looked for from row 1,
    // and 7 of them make 8 rows again.
    QCOMPARE(shownRows(*form).mid(1, 2), (QStringList{"1,2,3,4,5,6,", "1,2,3,4,5,7,"}));
    QCOMPARE(form->gridModel()->rowCount(), 8);

    // Cancelling either dialog changes nothing and writes nothing.
    files.name.clear();
    form->ClearBtn->click();
    form->SaveBtn->click();
    form->OpenBtn->click();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"picks.txt"});
    QCOMPARE(form->QueryMemo->toPlainText(), QString());
    QCOMPARE(files.asked, QStringList({"save", "open", "save", "open"}));
    for (const numbrel::FileDialogRequest& request : files.requests) {
        QCOMPARE(request.initialDir, form->StartDir);
        QCOMPARE(request.filter, QStringLiteral("Text files (*.txt)"));
    }
    QVERIFY(boxes.shown.isEmpty());
}

void TestMainWindow::savedWithANoticeIsInformation() {
    // A Save that succeeds and finds beside the file (written in place, for its second name) a
    // copy an earlier save left says so in an information box, not in a failure report.
    QTemporaryDir dir;
    form->show();
    files.name = dir.filePath("picks.txt");
    QVERIFY(writeBytes(files.name, "earlier\r\n"));
    QVERIFY(save_test::makeHardLink(files.name, dir.filePath("other name.txt")));
    // The copy's name is the file's own with "~" added. It has to be there before the Save, and
    // its bytes are compared afterwards to show that it was not overwritten.
    QVERIFY(writeBytes(files.name + "~", "left\r\n"));
    form->SaveBtn->click();
    QCOMPARE(boxes.shown,
             QStringList{QStringLiteral("information|ok|The file was saved; %1~ was already beside "
                                        "it, from an earlier save that did not finish or put there "
                                        "by hand, and is left as it was.")
                             .arg(QDir::toNativeSeparators(files.name))});
    QCOMPARE(fileBytes(files.name + "~"), QByteArray("left\r\n"));
}

void TestMainWindow::lineFeedsInAFileLine() {
    // A file with line-feed line ends is one line: Start stops at its line feeds, and Print
    // takes it as one line.
    QTemporaryDir dir;
    form->show();
    files.name = dir.filePath("lf.txt");
    QFile file(files.name);
    // Written without text mode, so the line feeds reach the disk as they are: three groups of 7
    // bytes, 21 in all.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("1,2,3,\n4,5,6,\n7,8,9,\n") == 21);
    file.close();
    form->ClearBtn->click();
    form->OpenBtn->click();
    QCOMPARE(form->memoLineCount(), 1);
    // The line is given back with its line feeds, while the box's plain text has none: inside the
    // box they are kept in another form, so they do not split the line.
    QCOMPARE(form->memoLine(0), QStringLiteral("1,2,3,\n4,5,6,\n7,8,9,\n"));
    QVERIFY(!form->QueryMemo->toPlainText().contains(QLatin1Char('\n')));
    form->StartBtn->click();
    QCOMPARE(boxes.shown, QStringList{kOnlyDigits});
    QCOMPARE(form->CombinationEdit->text(), QString());
    QCOMPARE(shownRows(*form), QStringList(6, ",,,,,,"));

    PrintQueue::chooseIn(printing);
    const QList<int> before = queue.jobs();
    form->PrintBtn->click();
    // Still the one box from Start: printing the same text adds no warning.
    QCOMPARE(boxes.shown, QStringList{kOnlyDigits});
    // The line's line feeds print as nothing: it is one printed line.
    const QString printed = queue.printedText(before);
    QCOMPARE(printed.split(QLatin1Char('\n')).mid(0, 3),
             (QStringList{"Selected Numbers:", "1,2,3,4,5,6,7,8,9,", "Combinations..."}));
}

void TestMainWindow::openedLinesAsTheFileHasThem_data() {
    // The memo as typed, the files opened one after another, the memo's lines afterwards.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArrayList>("opened");
    QTest::addColumn<QStringList>("lines");
    // Only the first line of an opened file goes to the memo, so the "1," of the first file is not
    // among the lines expected.
    QTest::newRow("an empty line from a file is a line")
        << "abc" << QByteArrayList{"\r\n1,\r\n", "x\r\n"} << QStringList{"abc", "", "x"};
    QTest::newRow("also in an empty box")
        << "" << QByteArrayList{"\r\n", "x"} << QStringList{"", "x"};
    // Each file adds an empty line, but the last one in the box is not counted: "abc" and two
    // empty lines give "abc" and one empty line.
    QTest::newRow("an empty last line is no line")
        << "abc" << QByteArrayList{"\r\n", "\r\n"} << QStringList{"abc", ""};
    QTest::newRow("a typed empty last line is taken by the next line")
        << "abc\n"
        << QByteArrayList{"x"} << QStringList{"abc", "x"};
    QTest::newRow("and by an empty line from a file")
        << "abc\n"
        << QByteArrayList{"\r\n", "x"} << QStringList{"abc", "", "x"};
    QTest::newRow("line feeds stay inside the line")
        << "abc" << QByteArrayList{"1,2,3,\n4,5,6,\n7,8,9,\n"}
        << QStringList{"abc", "1,2,3,\n4,5,6,\n7,8,9,\n"};
    // The first file's line is a lone line feed ended by a carriage return and line feed; the
    // second file has the same line with no end. Both must give one line holding just the line
    // feed.
    QTest::newRow("a line feed alone")
        << "" << QByteArrayList{"\n\r\n", "\n"} << QStringList{"\n", "\n"};
}

void TestMainWindow::openedLinesAsTheFileHasThem() {
    QFETCH(QString, typed);
    QFETCH(QByteArrayList, opened);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    form->show();
    form->QueryMemo->setPlainText(typed);
    for (int i = 0; i < opened.size(); ++i) {
        // The name is the scripted dialog's answer, so it is set before Open is clicked, and the
        // file is closed first so that its bytes are on disk when the window reads it.
        files.name = dir.filePath(QStringLiteral("%1.txt").arg(i));
        QFile file(files.name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(opened[i]) == opened[i].size());
        file.close();
        form->OpenBtn->click();
    }
    QStringList shown;
    for (int i = 0; i < form->memoLineCount(); ++i)
        shown << form->memoLine(i);
    QCOMPARE(shown, lines);
    QVERIFY(boxes.shown.isEmpty());
}

void TestMainWindow::print() {
    form->QueryMemo->setPlainText("1,2,3,4,5,6,7,8,");
    form->StartBtn->click();
    PrintQueue::chooseIn(printing);
    const QList<int> before = queue.jobs();
    // Refusing comes first, so the unchanged job list shows that a cancelled dialog sends nothing.
    // The dialog itself still ran, which is why two runs are counted at the end.
    printing.confirm = false;
    form->PrintBtn->click(); // cancelled: nothing printed
    QCOMPARE(queue.jobs(), before);
    printing.confirm = true;
    form->PrintBtn->click();
    QCOMPARE(printing.runs, 2);
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(queue.printedText(before).contains("1,2,3,4,5,6,"));
}

void TestMainWindow::about() {
    // The About window made at start-up is shown modally each time, never made anew.
    auto* about = new TAboutFrm(form.get());
    form->setAboutWindow(about);
    // Becomes null if the window is deleted, so the check after each round catches a window that
    // does not survive its closing.
    QPointer<TAboutFrm> first = about;
    int shown = 0;
    for (int i = 0; i < 2; ++i) {
        // Set up before the click, because the click does not return until the modal window is
        // closed. Without this call the case would hang there.
        QTimer::singleShot(0, about, [&shown, about] {
            shown += about->isVisible() && about->isModal() ? 1 : 0;
            about->close();
        });
        form->AboutBtn->click();
        QVERIFY(first);
        QVERIFY(!about->isVisible());
    }
    QCOMPARE(shown, 2);
}

void TestMainWindow::exitDuringASlowRun() {
    // Exit only asks: the run goes on to its end and the event loop ends after Start returns.
    auto* about = new TAboutFrm(form.get());
    form->setAboutWindow(about);
    form->show();
    form->QueryMemo->setPlainText("1,2,3,4,5,6,7,8,9,10,");
    // Runs once the event loop has started. Exit is queued before Start is clicked, so its click
    // arrives while the slow run dispatches events.
    QTimer::singleShot(0, form.get(), [this] {
        postClick(form->ExitBtn);
        form->StartBtn->click();
    });
    const int code = QCoreApplication::exec();
    QCOMPARE(code, 0);
    QVERIFY(about->applicationEnding());
    // Ten numbers taken six at a time give 210 combinations, and with blank row 0 that makes 211
    // rows: the run was not cut short by Exit.
    QCOMPARE(form->CombinationEdit->text(), QStringLiteral("210"));
    QCOMPARE(form->gridModel()->rowCount(), 211);
}

void TestMainWindow::programTitle_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/Numbrel"
                           << "Numbrel";
    QTest::newRow("upper") << "/opt/NUMBREL"
                           << "Numbrel";
    // The folder goes first, then all from the first full stop on, leaving "NumBrel"; the letters
    // after the first are made small, giving "Numbrel". The first letter keeps its case, as the
    // last row shows.
    QTest::newRow("cut at the first full stop") << "C:/x/NumBrel.v1.exe"
                                                << "Numbrel";
    QTest::newRow("lower first letter stays") << "numbrel"
                                              << "numbrel";
}

void TestMainWindow::programTitle() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(numbrel::ProgramTitle(path), title);
}

// Supplies main() with the application object that the widgets need. The moc output is included
// below because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
