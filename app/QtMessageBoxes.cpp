/*
 * Shows modal message boxes and turns the way a box was dismissed into an answer for the caller.
 * Both entry points build the box on the stack, give it its buttons and block in exec(). The
 * shared box class centres itself when shown and records a close from the title bar, which
 * message() reads after exec() returns to tell that close from a press of No.
 */
#include "QtMessageBoxes.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace numbrel {

namespace {

// A message box centred on the screen whose title-bar close answers neither Yes nor No
// (a plain QMessageBox treats it as its escape button).
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool closedFromTitleBar = false;

protected:
    void showEvent(QShowEvent* event) override {
        // The base handles the show first; the frame is measured for centring only after that.
        QMessageBox::showEvent(event);
        QScreen* screen = owner() ? owner()->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->geometry();
            const QSize size = frameGeometry().size();
            // The screen's own origin is added, so a box 400 wide on a 1920 wide screen that
            // starts at x = 1920 lands at 1920 + 760 = 2680.
            move(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2);
        }
    }
    void closeEvent(QCloseEvent* event) override {
        if (event->spontaneous()) {
            closedFromTitleBar = true;
            // Goes past QMessageBox::closeEvent(), which would record the escape button, No, as
            // the one clicked.
            QDialog::closeEvent(event);
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    QWidget* owner() const { return parentWidget(); }
};

} // namespace

numbrel::MessageAnswer QtMessageBoxes::message(QWidget* owner, numbrel::MessageKind kind,
                                               const QString& text,
                                               numbrel::MessageButtons buttons) {
    const bool warning = kind == numbrel::MessageKind::Warning;
    CentredMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information,
                          warning ? QStringLiteral("Warning") : QStringLiteral("Information"), text,
                          QMessageBox::NoButton, owner);
    box.setWindowModality(Qt::ApplicationModal);
    if (buttons == numbrel::MessageButtons::Ok) {
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
        // OK is the answer however the box was dismissed.
        return numbrel::MessageAnswer::Ok;
    }
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // The Escape key answers No, while a title-bar close gives None.
    box.setEscapeButton(no);
    box.exec();
    if (box.closedFromTitleBar) return numbrel::MessageAnswer::None;
    if (box.clickedButton() == yes) return numbrel::MessageAnswer::Yes;
    if (box.clickedButton() == no) return numbrel::MessageAnswer::No;
    return numbrel::MessageAnswer::None;
}

void QtMessageBoxes::failure(QWidget* owner, const QString& title, const QString& text) {
    CentredMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace numbrel
