#include "MainU.h"

#include "AboutU.h"
#include "GridAccessible.h"
#include "GridModel.h"
#include "HelpText.h"
#include "NumbrelError.h"
#include "NumbrelFonts.h"
#include "NumbrelPictures.h"
#include "ProgramTitle.h"
#include "SelectionFile.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QPlainTextDocumentLayout>
#include <QPrinter>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

TForm1* Form1 = nullptr;
bool Generating = false;
QString StartDir;
numbrel::SelectionNumbers NumberList;

namespace {

const QColor kYellow(255, 255, 0);
const QColor kNavy(0, 0, 128);
const QColor kCountGreen(128, 255, 0);
const QColor kMoneyGreen(0, 255, 64);
// The button face of a light desktop: what the navy texts are meant to stand on.
const QColor kLightFace(240, 240, 240);
// Below this contrast with its background, text is hard to read.
constexpr double kReadableContrast = 4.5;

double RelativeLuminance(const QColor& colour) {
    auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A display frame: the view is brought up to date at most this often during a run.
constexpr qint64 kFrameMs = 16;
// Rows between two looks at the clock, so a fast run does not pay for the clock per row.
constexpr int kRowsPerClockCheck = 64;
// Longer lines from a file wrap anywhere rather than at word boundaries.
constexpr qsizetype kLongLine = 10'000;
// A line feed inside a line from a file is a character of that line. The box would take it
// for a line break, so it shows as this mark, and the box's lines read it back as a line feed.
constexpr QChar kLineFeedMark(0x240A);
// The state of a block that Open added empty: a line of its own, not a typed empty last line.
constexpr int kOpenedEmptyLine = 1;

void setColours(QWidget* widget, const QColor& text, const QColor* base = nullptr) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    if (base) palette.setColor(QPalette::Base, *base);
    widget->setPalette(palette);
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(452, 436);
    move(227, 71);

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
    QToolButton* buttons[] = {OpenBtn, ClearBtn, StartBtn, StopBtn, QuickPickBtn,
                              SaveBtn, PrintBtn, AboutBtn, ExitBtn};
    for (int i = 0; i < 9; ++i) {
        ImageList1 << QPixmap(pictures.value(i));
        buttons[i]->setIcon(numbrel::pictures::Picture(pictures.value(i))); // sharp at any density
    }
    setWindowIcon(numbrel::pictures::ProgramIconSet());

    applyLook();
    nameForScreenReaders();
    wireCommands();
    frameClock_.start();
}

TForm1::~TForm1() = default;

void TForm1::fitFaceColour() {
    // The navy texts stand on the window's face colour. A dark theme's face would swallow
    // them, so there the window takes a light desktop's face with the text and shading
    // colours that go with it; a light theme's own colours stay.
    const QPalette system = QApplication::palette(this);
    if (Contrast(kNavy, system.color(QPalette::Window)) >= kReadableContrast &&
        Contrast(kNavy, system.color(QPalette::Button)) >= kReadableContrast) {
        setPalette(QPalette());
        return;
    }
    QPalette light(kLightFace);
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText, QPalette::Link,
                      QPalette::LinkVisited, QPalette::ToolTipBase, QPalette::ToolTipText})
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            light.setColor(group, role, system.color(group, role));
    setPalette(light);
}

bool TForm1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ApplicationPaletteChange) fitFaceColour(); // a theme switch
    return handled;
}

void TForm1::applyLook() {
    fitFaceColour();
    setFont(numbrel::SansFont(11, false));
    setAttribute(Qt::WA_AlwaysShowToolTips);

    GroupBox1->setFont(numbrel::SansFont(5, true));
    for (QGroupBox* box : {GroupBox2, GroupBox3, GroupBox4})
        box->setFont(numbrel::SansFont(11, true));
    for (QGroupBox* box : {GroupBox1, GroupBox2, GroupBox3, GroupBox4})
        setColours(box, kNavy);

    QueryMemo->setFont(numbrel::SansFont(11, true));
    setColours(QueryMemo, kNavy, &kYellow);

    Grid->setFont(numbrel::SansFont(11, true));
    setColours(Grid, kNavy, &kYellow);
    for (QWidget* label : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                           static_cast<QWidget*>(FastCb), static_cast<QWidget*>(SlowCb)}) {
        label->setFont(numbrel::SansFont(11, false));
        setColours(label, kNavy);
    }
    Label1->adjustSize(); // labels are sized to their text
    Label2->adjustSize();
    CombinationEdit->setFont(numbrel::SansFont(11, false));
    setColours(CombinationEdit, kNavy, &kCountGreen);
    MoneyEdit->setFont(numbrel::SansFont(11, false));
    setColours(MoneyEdit, kNavy, &kMoneyGreen);
}

void TForm1::nameForScreenReaders() {
    // What a screen reader announces: the tool buttons by their commands (the hint stays their
    // description), the result fields by their labels, the window and its tool bar as such.
    numbrel::setAccessibleRole(this, QAccessible::Window);
    numbrel::setAccessibleRole(ToolBar1, QAccessible::ToolBar);
    ToolBar1->setAccessibleName(QStringLiteral("Tool Bar"));
    const std::pair<QToolButton*, const char*> commands[] = {
        {OpenBtn, "Open"},   {ClearBtn, "Clear"},          {StartBtn, "Start"},
        {StopBtn, "Stop"},   {QuickPickBtn, "Quick Pick"}, {SaveBtn, "Save"},
        {PrintBtn, "Print"}, {AboutBtn, "About"},          {ExitBtn, "Exit"}};
    for (const auto& [button, name] : commands)
        button->setAccessibleName(QString::fromLatin1(name));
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
    } catch (...) {
        reportFailure(numbrel::FailureMessage(std::current_exception()));
    }
    refreshView();
}

void TForm1::reportFailure(const QString& message) {
    refreshView(); // what the command did before it failed stays, and shows
    messages_->failure(this, ProgramTitle(QCoreApplication::applicationFilePath()),
                       numbrel::FailureReportText(message));
}

void TForm1::wireCommands() {
    auto bind = [this](QToolButton* button, void (TForm1::*handler)(QObject*)) {
        connect(button, &QToolButton::clicked, this,
                [this, button, handler] { guarded([&] { (this->*handler)(button); }); });
    };
    bind(OpenBtn, &TForm1::OpenBtnClick);
    bind(ClearBtn, &TForm1::ClearBtnClick);
    bind(StartBtn, &TForm1::StartBtnClick);
    bind(StopBtn, &TForm1::StopBtnClick);
    bind(QuickPickBtn, &TForm1::QuickPickBtnClick);
    bind(SaveBtn, &TForm1::SaveBtnClick);
    bind(PrintBtn, &TForm1::PrintBtnClick);
    bind(AboutBtn, &TForm1::AboutBtnClick);
    bind(ExitBtn, &TForm1::ExitBtnClick);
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
    numbrel::StartBtnClick(*this, numbrel::RunState{Generating, NumberList});
}

void TForm1::StopBtnClick(QObject*) {
    numbrel::StopBtnClick(numbrel::RunState{Generating, NumberList});
}

void TForm1::ExitBtnClick(QObject*) {
    // Only asks: a run in progress goes on, and the program ends once Start has returned.
    TAboutFrm::SetApplicationEnding(true);
    QCoreApplication::exit(0);
}

void TForm1::AboutBtnClick(QObject*) {
    if (AboutFrm) AboutFrm->ShowModal();
}

void TForm1::SaveBtnClick(QObject*) {
    numbrel::SaveBtnClick(fileDialog_ ? *fileDialog_ : SaveDialog, StartDir, NumberList, grid_);
}

void TForm1::FormShow(QObject*) {
    StartDir = QDir::currentPath();
}

void TForm1::OpenBtnClick(QObject*) {
    numbrel::OpenBtnClick(fileDialog_ ? *fileDialog_ : OpenDialog, StartDir, *this, grid_);
}

void TForm1::PrintBtnClick(QObject*) {
    // A printer whose last job could not start stays active and takes no new settings.
    if (!printer_ || printer_->printerState() == QPrinter::Active)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    numbrel::PrintBtnClick(*printDialog_, *printer_, *this, *this, grid_, Grid->font(),
                           Grid->palette().color(QPalette::Text));
}

void TForm1::FastCbClick(QObject*) {
    numbrel::FastCbClick(*this);
}

void TForm1::SlowCbClick(QObject*) {
    numbrel::SlowCbClick(*this);
}

void TForm1::QuickPickBtnClick(QObject*) {
    numbrel::QuickPickBtnClick(*this, *random_);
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

const QStringList& TForm1::shownLines() const {
    // The lines as the box shows them: every wrapped piece is a line; an empty last line
    // is not.
    QTextDocument* document = QueryMemo->document();
    if (lineCacheRevision_ == document->revision()) return lineCache_;
    lineCache_.clear();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (!block.next().isValid() && text.isEmpty()) break;
        if (layout) layout->ensureBlockLayout(block);
        QTextLayout* lines = block.layout();
        if (!lines || lines->lineCount() <= 1) {
            lineCache_ << text;
        } else {
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                lineCache_ << text.mid(line.textStart(), line.textLength());
            }
        }
    }
    for (QString& line : lineCache_)
        line.replace(kLineFeedMark, QLatin1Char('\n'));
    lineCacheRevision_ = document->revision();
    return lineCache_;
}

int TForm1::memoLineCount() const {
    return static_cast<int>(shownLines().size());
}

QString TForm1::memoLine(int index) const {
    const QStringList& lines = shownLines();
    return index >= 0 && index < lines.size() ? lines.at(index) : QString();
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
    QueryMemo->clear();
    QueryMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TForm1::appendMemoLine(const QString& line) {
    // Wrapping at word boundaries takes time that grows with the square of a word's length,
    // and a file's line can be megabytes without a space: such text wraps anywhere instead.
    if (line.size() > kLongLine) QueryMemo->setWordWrapMode(QTextOption::WrapAnywhere);
    // A new last line. An empty last line of the box (typed text ending in a line end, or no
    // text at all) is not a line of its own, so the new one takes its place; an empty line
    // that Open added is one, and stays.
    QString shown = line;
    shown.replace(QLatin1Char('\n'), kLineFeedMark);
    QTextDocument* document = QueryMemo->document();
    const QTextBlock last = document->lastBlock();
    const bool openedEmptyLine = last.userState() == kOpenedEmptyLine;
    if (!document->isEmpty() && !(last.text().isEmpty() && !openedEmptyLine)) {
        QueryMemo->appendPlainText(shown);
    } else {
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        if (openedEmptyLine) cursor.insertBlock(); // the box's only line, an empty one
        cursor.insertText(shown);
    }
    if (line.isEmpty()) document->lastBlock().setUserState(kOpenedEmptyLine);
}

void TForm1::refreshView() {
    model_->sync();
    if (countPending_) {
        countPending_ = false;
        CombinationEdit->setText(QString::number(pendingCount_));
    }
}
