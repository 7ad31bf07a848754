#pragma once

#include "GenerationRun.h"
#include "GridView.h"
#include "MemoAppender.h"
#include "MessageBoxes.h"
#include "QtFileNameDialog.h"
#include "QtMessageBoxes.h"
#include "QtPrintDialog.h"
#include "QuickPick.h"
#include "ResultsGrid.h"
#include "Selection.h"
#include "SelectionMemo.h"
#include "WindowSeams.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

#include <memory>

class QPrinter;
class TAboutFrm;

namespace numbrel {

class GridModel;

// The main window: the layout (MainU.ui), the command table and the handlers. Every command
// runs inside its handler on the one window thread; during an "Extra Slow" run any handler can
// run nested between two rows.
class TForm1 : public QWidget,
               public numbrel::RunWindow,
               public numbrel::QuickPickWindow,
               public numbrel::MemoAppender {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls and components of the layout; the window owns them.
    QGroupBox* GroupBox1;
    SelectionMemo* QueryMemo;
    QGroupBox* GroupBox2;
    GridView* Grid;
    QGroupBox* GroupBox3;
    QLabel* Label1;
    QLineEdit* CombinationEdit;
    QLabel* Label2;
    QLineEdit* MoneyEdit;
    QFrame* ToolBar1;
    QToolButton* OpenBtn;
    QToolButton* ClearBtn;
    QToolButton* StartBtn;
    QToolButton* StopBtn;
    QToolButton* QuickPickBtn;
    QToolButton* SaveBtn;
    QToolButton* PrintBtn;
    QList<QPixmap> ImageList1; // the tool bar's pictures, one per button in the bar's order
    QToolButton* AboutBtn;
    QtFileNameDialog SaveDialog{this};
    QtFileNameDialog OpenDialog{this};
    QtPrintDialog PrintDialog{this};
    QGroupBox* GroupBox4;
    QCheckBox* FastCb;
    QCheckBox* SlowCb;
    QToolButton* ExitBtn;

    // The program's state beside the window's controls. A run is going; Stop clears it.
    bool Generating = false;
    // The working directory when the window was first shown: where Save and Open start.
    QString StartDir;
    // The selection as the last Start parsed it: what Save writes and a run lists.
    numbrel::SelectionNumbers NumberList;

    // Handlers. Each takes the sending control, which none of them uses.
    void ClearBtnClick(QObject* Sender);
    void StartBtnClick(QObject* Sender);
    void StopBtnClick(QObject* Sender);
    void ExitBtnClick(QObject* Sender);
    void AboutBtnClick(QObject* Sender);
    void SaveBtnClick(QObject* Sender);
    void FormShow(QObject* Sender);
    void OpenBtnClick(QObject* Sender);
    void PrintBtnClick(QObject* Sender);
    void FastCbClick(QObject* Sender);
    void SlowCbClick(QObject* Sender);
    void QuickPickBtnClick(QObject* Sender);

    // Seams: tests put scripted stand-ins here; the window owns the real ones.
    void setMessageBoxes(MessageBoxes* boxes) { messages_ = boxes; }
    void setRandomSource(numbrel::RandomSource* random) { random_ = random; }
    void setFileNameDialog(numbrel::FileNameDialog* dialog) { fileDialog_ = dialog; }
    void setPrintDialog(numbrel::PrintDialogSeam* dialog) { printDialog_ = dialog; }
    // The About window that About shows; start-up makes it after this window.
    void setAboutWindow(TAboutFrm* about) { aboutWindow_ = about; }

    GridModel* gridModel() const { return model_.get(); }
    // Brings the grid view and the running count up to date (done at display rate in a run).
    void refreshView();
    // Start commands under way, nested ones included.
    int runDepth() const { return runDepth_; }

    // What the run and the parser need of the window.
    int memoLineCount() const override;
    QString memoLine(int index) const override;
    numbrel::MessageAnswer showMessage(numbrel::MessageKind kind, const QString& text,
                                       numbrel::MessageButtons buttons) override;
    bool isChecked(numbrel::SpeedBox box) const override;
    void setChecked(numbrel::SpeedBox box, bool checked) override;
    void setBusyPointer(bool busy) override;
    void repaintNow() override;
    void processPendingEvents() override;
    numbrel::ResultsGrid& grid() override { return grid_; }
    void setCombinationText(const QString& text) override;
    void setMoneyText(const QString& text) override;
    void showRunningCount(int count) override;
    // What Quick Pick needs of the window.
    void clearMemo() override;
    // What Open needs of the window.
    void appendMemoLine(const QString& line) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Runs a handler; a failure it does not handle ends it alone and shows the failure report.
    template <class Handler> void guarded(Handler&& handler);
    void reportFailure(const QString& message);
    void nameForScreenReaders();
    void wireCommands();

    numbrel::ResultsGrid grid_;
    // Declared after the store, so it goes before the store does; the view falls back to no
    // model when it goes.
    std::unique_ptr<GridModel> model_;
    QtMessageBoxes realMessages_;
    MessageBoxes* messages_ = &realMessages_;
    numbrel::ClockSeededRandom realRandom_;
    numbrel::RandomSource* random_ = &realRandom_;
    numbrel::FileNameDialog* fileDialog_ = nullptr; // SaveDialog or OpenDialog unless replaced
    numbrel::PrintDialogSeam* printDialog_ = &PrintDialog;
    TAboutFrm* aboutWindow_ = nullptr;
    std::unique_ptr<QPrinter> printer_; // made at the first Print; keeps the user's choices

    int runDepth_ = 0;
    bool shownOnce_ = false;
    int pendingCount_ = 0;
    bool countPending_ = false;
    int rowsSinceClockCheck_ = 0;
    QElapsedTimer frameClock_;
};

} // namespace numbrel
