#pragma once

// Stand-ins and probes for driving the real main window into failures: file dialogs that can
// act between being answered and the file being touched, a print dialog that sets the printer
// up as a test needs, and a way to run an action between two rows of an "Extra Slow" run.

#include "AboutU.h"
#include "FileNameDialog.h"
#include "GridModel.h"
#include "MainU.h"
#include "PrintCommand.h"
#include "ProgramTitle.h"
#include "app/FakeMessageBoxes.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// QVERIFY and QCOMPARE for helpers that return bool: a failure is recorded and the helper
// returns false at once; the caller checks the result with QVERIFY, so the test stops there.
#define HELPER_VERIFY(statement)                                                                   \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__))     \
            return false;                                                                          \
    } while (false)
#define HELPER_COMPARE(actual, expected)                                                           \
    do {                                                                                           \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__))            \
            return false;                                                                          \
    } while (false)

// Checks the grid model at every change the window makes to it, as a failure of the running
// test; the checker dies with the model. It walks every cell at each batch of inserted or
// removed rows, so it watches windows with grids of up to some thousand rows.
inline void watchGridModel(TForm1& form) {
    new QAbstractItemModelTester(form.gridModel(),
                                 QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 form.gridModel());
}

// Answers both file dialogs with `name` (cancelled when empty); `beforeAnswer` runs after the
// user has picked the name and before the command gets it.
class ScriptedFileDialog : public numbrel::FileNameDialog {
public:
    QString name;
    std::function<void()> beforeAnswer;
    std::optional<QString> saveFileName(const numbrel::FileDialogRequest&) override {
        return answer();
    }
    std::optional<QString> openFileName(const numbrel::FileDialogRequest&) override {
        return answer();
    }

private:
    std::optional<QString> answer() {
        if (beforeAnswer) beforeAnswer();
        if (name.isEmpty()) return std::nullopt;
        return name;
    }
};

// Confirms the print dialog after `setUp` has chosen the printer and its settings.
class ScriptedPrintDialog : public numbrel::PrintDialogSeam {
public:
    std::function<void(QPrinter&)> setUp;
    bool run(QPrinter& printer) override {
        if (setUp) setUp(printer);
        return true;
    }
};

// Runs `action` once, inside the event dispatch a run makes after row `row` has been counted
// (the grid then has row + 1 rows and row `row` is still empty), as a click would arrive there.
class BetweenRows : public QObject {
public:
    BetweenRows(TForm1& form, int row, std::function<void()> action)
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
    TForm1& form_;
    int row_;
    std::function<void()> action_;
    QTimer timer_;
    bool done_ = false;
};

// The grid as the store holds it, one "a,b,c,d,e,f," text per row, rows [0, rows).
inline QStringList gridRows(TForm1& form, int rows) {
    QStringList texts;
    for (int row = 0; row < rows; ++row)
        texts << form.grid().rowText(row);
    return texts;
}

// Everything a failed command must leave alone: the memo, every cell up to a few rows past the
// row count, the row count, the fields, the speed boxes and the view's row count.
inline QString windowState(TForm1& form) {
    QStringList parts;
    parts << form.QueryMemo->toPlainText() << QString::number(form.grid().rowCount())
          << gridRows(form, form.grid().rowCount() + 3) << form.CombinationEdit->text()
          << form.MoneyEdit->text() << QString::number(form.FastCb->isChecked())
          << QString::number(form.gridModel()->rowCount());
    return parts.join(QLatin1Char('|'));
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<unreadable>");
}

// The text of a PDF, page by page, or empty when it cannot be read.
inline QString pdfText(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, "-"});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The failure report as FakeMessageBoxes records it.
inline QString failureShown(const QString& text) {
    return QStringLiteral("failure|%1|%2")
        .arg(ProgramTitle(QCoreApplication::applicationFilePath()), text);
}

// The main window wired to scripted boxes and dialogs, with the program's state as at start-up.
// A test class derives from it and calls openWindow() from init() and closeWindow() from
// cleanup().
class ScriptedWindow {
protected:
    void openWindow() {
        Generating = false;
        NumberList.clear();
        TAboutFrm::SetApplicationEnding(false);
        boxes = FakeMessageBoxes();
        files = ScriptedFileDialog();
        printing = ScriptedPrintDialog();
        form = std::make_unique<TForm1>();
        form->setMessageBoxes(&boxes);
        form->setFileNameDialog(&files);
        form->setPrintDialog(&printing);
        watchGridModel(*form);
    }
    void closeWindow() { form.reset(); }

    std::unique_ptr<TForm1> form;
    FakeMessageBoxes boxes;
    ScriptedFileDialog files;
    ScriptedPrintDialog printing;
};
