#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;

// The About window: the banner, the program's name and version, the program icon and where
// to send suggestions and fetch updates. Created hidden once at start-up and shown modally by
// ShowModal() as often as the user asks; closing only hides it.
class TAboutFrm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutFrm(QWidget* parent = nullptr);

    // Shows the window modally and returns when the user has closed it. The first showing
    // centres the window on the whole desktop; later ones keep the place where it was last
    // closed. Returns the dialog result, which callers ignore.
    int ShowModal();

    // Set once the program has been asked to end while a command still runs: from then on a
    // showing of the window closes again by itself at the next event.
    void setApplicationEnding(bool ending) { applicationEnding_ = ending; }
    bool applicationEnding() const { return applicationEnding_; }

    QLabel* Image1;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Image2;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeFirstTime();

    bool placed_ = false;
    bool applicationEnding_ = false;
};
