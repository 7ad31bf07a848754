#include "MainU.h"

#include "AboutU.h"
#include "Accessibility.h"
#include "GridModel.h"
#include "HelpText.h"
#include "MainWindowLook.h"
#include "NumbrelError.h"
#include "NumbrelPictures.h"
#include "PrintCommand.h"
#include "QtPrintProgress.h"
#include "SelectionFile.h"
#include "ui_MainU.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QPrinter>
#include <QScopeGuard>

#include <iterator>
#include <utility>

namespace numbrel {

namespace {

// A display frame: the view is brought up to date at most this often during a run.
constexpr qint64 kFrameMs = 16;
// Rows between two looks at the clock, so a fast run does not pay for the clock per row.
constexpr int kRowsPerClockCheck = 64;

// The command table: the tool bar's buttons from the left, each with the command a screen
// reader announces for it and its handler. A button shows the picture at its place in
// ImageList1.
struct Command {
    QToolButton* TForm1::*button;
    const char* name;
    void (TForm1::*handler)(QObject*);
};
constexpr Command kCommands[] = {
    {&TForm1::OpenBtn, "Open", &TForm1::OpenBtnClick},
    {&TForm1::ClearBtn, "Clear", &TForm1::ClearBtnClick},
    {&TForm1::StartBtn, "Start", &TForm1::StartBtnClick},
    {&TForm1::StopBtn, "Stop", &TForm1::StopBtnClick},
    {&TForm1::QuickPickBtn, "Quick Pick", &TForm1::QuickPickBtnClick},
    {&TForm1::SaveBtn, "Save", &TForm1::SaveBtnClick},
    {&TForm1::PrintBtn, "Print", &TForm1::PrintBtnClick},
    {&TForm1::AboutBtn, "About", &TForm1::AboutBtnClick},
    {&TForm1::ExitBtn, "Exit", &TForm1::ExitBtnClick},
};

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Ui::TForm1 layout;
    layout.setupUi(this);
    GroupBox1 = layout.GroupBox1;
    QueryMemo = layout.QueryMemo;
    GroupBox2 = layout.GroupBox2;
    Grid = layout.Grid;
    GroupBox3 = layout.GroupBox3;
    Label1 = layout.Label1;
    CombinationEdit = layout.CombinationEdit;
    Label2 = layout.Label2;
    MoneyEdit = layout.MoneyEdit;
    ToolBar1 = layout.ToolBar1;
    OpenBtn = layout.OpenBtn;
    ClearBtn = layout.ClearBtn;
    StartBtn = layout.StartBtn;
    StopBtn = layout.StopBtn;
    QuickPickBtn = layout.QuickPickBtn;
    SaveBtn = layout.SaveBtn;
    PrintBtn = layout.PrintBtn;
    AboutBtn = layout.AboutBtn;
    GroupBox4 = layout.GroupBox4;
    FastCb = layout.FastCb;
    SlowCb = layout.SlowCb;
    ExitBtn = layout.ExitBtn;

    // A fixed single border: no maximize button, and no border to drag (Windows draws one for
    // a window of fixed size unless told it is a fixed-size window).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(452, 436);
    move(227, 71);
    setAttribute(Qt::WA_AlwaysShowToolTips);

    // Stacking, bottom to top, where neighbouring boxes overlap by a pixel or two.
    GroupBox1->raise();
    GroupBox2->raise();
    GroupBox3->raise();
    ToolBar1->raise();
    GroupBox4->raise();

    model_ = std::make_unique<GridModel>(grid_);
    Grid->setModel(model_.get());
    QueryMemo->setPlainText(numbrel::StartupHelpText().join(QLatin1Char('\n')));

    const QStringList pictures = numbrel::pictures::ToolBarPictures();
    for (std::size_t place = 0; place < std::size(kCommands); ++place) {
        const QString picture = pictures.value(static_cast<int>(place));
        ImageList1 << QPixmap(picture);
        // Sharp at any density.
        (this->*kCommands[place].button)->setIcon(numbrel::pictures::Picture(picture));
    }
    setWindowIcon(numbrel::pictures::ProgramIconSet());

    numbrel::ApplyMainWindowLook(*this);
    nameForScreenReaders();
    wireCommands();
    frameClock_.start();
}

TForm1::~TForm1() = default;

bool TForm1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        numbrel::FitFaceColour(*this); // a theme switch
    return handled;
}

void TForm1::nameForScreenReaders() {
    // What a screen reader announces: the tool buttons by their commands (the hint stays their
    // description), the result fields by their labels, the window and its tool bar as such.
    numbrel::SetAccessibleRole(this, QAccessible::Window);
    numbrel::SetAccessibleRole(ToolBar1, QAccessible::ToolBar);
    ToolBar1->setAccessibleName(QStringLiteral("Tool Bar"));
    for (const Command& command : kCommands)
        (this->*command.button)->setAccessibleName(QString::fromLatin1(command.name));
    // The labels carry no mnemonic, so a buddy adds no shortcut; it only ties label and field.
    for (const auto& [label, field] :
         {std::pair<QLabel*, QLineEdit*>{Label1, CombinationEdit}, {Label2, MoneyEdit}}) {
        label->setBuddy(field);
        field->setAccessibleName(label->text());
    }
}

template <class Handler> void TForm1::guarded(Handler&& handler) {
    try {
        handler();
    } catch (const numbrel::SavedWithNotice& notice) {
        // Saved, with something for the user to look at: information, not a failure.
        refreshView();
        messages_->message(this, numbrel::MessageKind::Information,
                           numbrel::FailureReportText(notice.message()),
                           numbrel::MessageButtons::Ok);
    } catch (...) {
        reportFailure(numbrel::FailureMessage(std::current_exception()));
    }
    refreshView();
}

void TForm1::reportFailure(const QString& message) {
    refreshView(); // what the command did before it failed stays, and shows
    messages_->failure(this, QCoreApplication::applicationName(),
                       numbrel::FailureReportText(message));
}

void TForm1::wireCommands() {
    for (const Command& command : kCommands) {
        QToolButton* button = this->*command.button;
        connect(button, &QToolButton::clicked, this, [this, button, handler = command.handler] {
            guarded([&] { (this->*handler)(button); });
        });
    }
    // A change of state, by a click or from code, runs the box's handler once.
    connect(FastCb, &QCheckBox::toggled, this, [this] { guarded([&] { FastCbClick(FastCb); }); });
    connect(SlowCb, &QCheckBox::toggled, this, [this] { guarded([&] { SlowCbClick(SlowCb); }); });
}

// ---- Handlers ----

void TForm1::ClearBtnClick(QObject*) {
    const auto busy = numbrel::BusyPointerScope(*this);
    clearMemo();
    grid_.clearRows(0, grid_.rowCount());
    setCombinationText(QString());
    setMoneyText(QString());
}

void TForm1::StartBtnClick(QObject*) {
    ++runDepth_;
    const auto leave = qScopeGuard([this] { --runDepth_; });
    numbrel::RunGeneration(*this, numbrel::RunState{Generating, NumberList});
}

void TForm1::StopBtnClick(QObject*) {
    numbrel::StopGeneration(numbrel::RunState{Generating, NumberList});
}

void TForm1::ExitBtnClick(QObject*) {
    // Only asks: a run in progress goes on, and the program ends once Start has returned.
    if (aboutWindow_) aboutWindow_->setApplicationEnding(true);
    QCoreApplication::exit(0);
}

void TForm1::AboutBtnClick(QObject*) {
    if (aboutWindow_) aboutWindow_->ShowModal();
}

void TForm1::SaveBtnClick(QObject*) {
    numbrel::AskAndWriteSelectionFile(fileDialog_ ? *fileDialog_ : SaveDialog, StartDir, NumberList,
                                      grid_);
}

void TForm1::FormShow(QObject*) {
    StartDir = QDir::currentPath();
}

void TForm1::OpenBtnClick(QObject*) {
    numbrel::AskAndReadSelectionFile(fileDialog_ ? *fileDialog_ : OpenDialog, StartDir, *this,
                                     grid_);
}

void TForm1::PrintBtnClick(QObject*) {
    QtPrintProgress progress(this);
    numbrel::PrintListingOnChosenPrinter({.dialog = *printDialog_,
                                          .printer = printer_,
                                          .window = *this,
                                          .memo = *this,
                                          .grid = grid_,
                                          .font = Grid->font(),
                                          .textColour = Grid->palette().color(QPalette::Text),
                                          .progress = &progress});
}

void TForm1::FastCbClick(QObject*) {
    numbrel::FollowFastBox(*this);
}

void TForm1::SlowCbClick(QObject*) {
    numbrel::FollowSlowBox(*this);
}

void TForm1::QuickPickBtnClick(QObject*) {
    numbrel::MakeQuickPicks(*this, *random_);
}

// ---- Window events ----

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window is never hidden again (minimising does not count), so this runs once.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow(this);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing asks the program to end, like Exit. While a run is going the window stays, so
    // the run can still be watched and stopped; the program ends once Start has returned.
    ExitBtnClick(this);
    if (runDepth_ > 0)
        event->ignore();
    else
        event->accept();
}

// ---- What the run needs of the window ----

int TForm1::memoLineCount() const {
    return QueryMemo->shownLineCount();
}

QString TForm1::memoLine(int index) const {
    return QueryMemo->shownLine(index);
}

numbrel::MessageAnswer TForm1::showMessage(numbrel::MessageKind kind, const QString& text,
                                           numbrel::MessageButtons buttons) {
    return messages_->message(this, kind, text, buttons);
}

bool TForm1::isChecked(numbrel::SpeedBox box) const {
    return (box == numbrel::SpeedBox::Fast ? FastCb : SlowCb)->isChecked();
}

void TForm1::setChecked(numbrel::SpeedBox box, bool checked) {
    (box == numbrel::SpeedBox::Fast ? FastCb : SlowCb)->setChecked(checked);
}

void TForm1::setBusyPointer(bool busy) {
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void TForm1::repaintNow() {
    // Repainting the whole window per row would turn a large run into hours; the window is
    // repainted at display rate instead, and only when the run lets events through (at
    // "Extra Fast" nothing new shows until the run has ended).
    if (++rowsSinceClockCheck_ < kRowsPerClockCheck) return;
    rowsSinceClockCheck_ = 0;
    if (frameClock_.elapsed() < kFrameMs || !SlowCb->isChecked()) return;
    frameClock_.restart();
    refreshView();
    repaint();
}

void TForm1::processPendingEvents() {
    QCoreApplication::processEvents();
}

void TForm1::setCombinationText(const QString& text) {
    countPending_ = false;
    CombinationEdit->setText(text);
}

void TForm1::setMoneyText(const QString& text) {
    MoneyEdit->setText(text);
}

void TForm1::showRunningCount(int count) {
    pendingCount_ = count;
    countPending_ = true;
}

void TForm1::clearMemo() {
    QueryMemo->clearLines();
}

void TForm1::appendMemoLine(const QString& line) {
    QueryMemo->appendLine(line);
}

void TForm1::refreshView() {
    model_->sync();
    if (countPending_) {
        countPending_ = false;
        CombinationEdit->setText(QString::number(pendingCount_));
    }
}

} // namespace numbrel
