#pragma once

// The real main window wired to scripted boxes and dialogs, and probes for driving it: a
// checker on its grid model, an action run between two rows of an "Extra Slow" run, and the
// window's state as text. For tests linked with the window.

#include "FakeFileDialog.h"
#include "FakeMessageBoxes.h"
#include "FakePrintDialog.h"
#include "GridModel.h"
#include "GridTexts.h"
#include "MainU.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

// Checks the grid model at every change the window makes to it, as a failure of the running
// test; the checker dies with the model. It walks every cell at each batch of inserted or
// removed rows, so it watches windows with grids of up to some thousand rows.
inline void watchGridModel(numbrel::TForm1& form) {
    new QAbstractItemModelTester(
        form.gridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest, form.gridModel());
}

// Runs `action` once, inside the event dispatch a run makes after row `row` has been counted
// (the grid then has row + 1 rows and row `row` is still empty), as a click would arrive there.
class BetweenRows : public QObject {
public:
    BetweenRows(numbrel::TForm1& form, int row, std::function<void()> action)
        : form_(form), row_(row), action_(std::move(action)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (done_ || form_.runDepth() == 0 || form_.grid().rowCount() != row_ + 1) return;
            done_ = true;
            timer_.stop();
            action_();
        });
        timer_.start(0);
    }
    bool done() const { return done_; }

private:
    numbrel::TForm1& form_;
    int row_;
    std::function<void()> action_;
    QTimer timer_;
    bool done_ = false;
};

// Everything a failed command must leave alone: the memo, every cell up to a few rows past the
// row count, the row count, the fields, the speed boxes and the view's row count.
inline QString windowState(numbrel::TForm1& form) {
    QStringList parts;
    parts << form.QueryMemo->toPlainText() << QString::number(form.grid().rowCount())
          << rowTexts(form.grid(), form.grid().rowCount() + 3) << form.CombinationEdit->text()
          << form.MoneyEdit->text() << QString::number(form.FastCb->isChecked())
          << QString::number(form.gridModel()->rowCount());
    return parts.join(QLatin1Char('|'));
}

// The failure report as FakeMessageBoxes records it.
inline QString failureShown(const QString& text) {
    return QStringLiteral("failure|%1|%2").arg(QCoreApplication::applicationName(), text);
}

// A main window of its own for each test, wired to scripted boxes and dialogs.
// A test class derives from it and calls openWindow() from init() and closeWindow() from
// cleanup().
class ScriptedWindow {
protected:
    void openWindow() {
        boxes = FakeMessageBoxes();
        files = FakeFileDialog();
        printing = FakePrintDialog();
        form = std::make_unique<numbrel::TForm1>();
        form->setMessageBoxes(&boxes);
        form->setFileNameDialog(&files);
        form->setPrintDialog(&printing);
        watchGridModel(*form);
    }
    void closeWindow() { form.reset(); }

    std::unique_ptr<numbrel::TForm1> form;
    FakeMessageBoxes boxes;
    FakeFileDialog files;
    FakePrintDialog printing;
};
