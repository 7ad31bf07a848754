#include "AboutU.h"

#include "NumbrelFonts.h"
#include "NumbrelPictures.h"

#include <algorithm>

#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

const QString kSuggestionsAddress = QStringLiteral("numbrel@kelvane.example");
const QString kUpdatesAddress = QStringLiteral("https://kelvane.example/numbrel");

// A picture box: the picture at its natural size from the box's top-left corner, in the
// pixels of the screen the window is on.
class PictureBoxLabel final : public QLabel {
public:
    PictureBoxLabel(QWidget* parent, const char* picture)
        : QLabel(parent), picture_(QLatin1String(picture)) {
        fitScreen();
    }

protected:
    bool event(QEvent* event) override {
        const bool handled = QLabel::event(event);
        if (event->type() == QEvent::Show) {
            fitScreen();
            followScreen();
        }
        return handled;
    }

private:
    // The native window exists once the box is first shown; a move to a screen of another
    // density then picks the pixels for that screen.
    void followScreen() {
        QWindow* handle = window()->windowHandle();
        if (!handle || handle == followed_) return;
        followed_ = handle;
        connect(handle, &QWindow::screenChanged, this, [this] { fitScreen(); });
    }

    void fitScreen() {
        const qreal ratio = devicePixelRatioF();
        if (!pixmap().isNull() && pixmap().devicePixelRatio() == ratio) return;
        setPixmap(numbrel::pictures::PictureAt(picture_, ratio));
    }

    QString picture_;
    QPointer<QWindow> followed_;
};

QLabel* PictureBox(QWidget* parent, const char* name, const QRect& geometry, const char* picture) {
    auto* box = new PictureBoxLabel(parent, picture);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return box;
}

// A label sized to its text, in plain text only: an address is never a link.
QLabel* TextLabel(QWidget* parent, const char* name, const QPoint& pos, const QString& text,
                  const QFont& font) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFont(font);
    label->setText(text);
    label->move(pos);
    label->adjustSize();
    return label;
}

} // namespace

TAboutFrm::TAboutFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("AboutFrm"));
    setWindowTitle(QStringLiteral("About Kelvane Numbrel"));
    setWindowIcon(numbrel::pictures::ProgramIconSet());
    setFont(numbrel::SansFont(11, false));
    setFixedSize(329, 299);
    setSizeGripEnabled(false);

    const QFont bold11 = numbrel::SansFont(11, true);

    Image1 = PictureBox(this, "Image1", QRect(0, 0, 329, 201), numbrel::pictures::Banner);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 208, 329, 89);

    Label1 = TextLabel(GroupBox1, "Label1", {64, 8}, QStringLiteral("Kelvane Numbrel 1.1"),
                       numbrel::SansFont(16, true));
    Label2 = TextLabel(GroupBox1, "Label2", {6, 40}, QStringLiteral("Suggestions/Buggs:"), bold11);
    Label3 = TextLabel(GroupBox1, "Label3", {6, 64}, QStringLiteral("Updates:"), bold11);
    Label4 = TextLabel(GroupBox1, "Label4", {126, 40}, kSuggestionsAddress, font());
    Label5 = TextLabel(GroupBox1, "Label5", {126, 64}, kUpdatesAddress, font());

    Image2 = PictureBox(GroupBox1, "Image2", QRect(293, 8, 33, 33), numbrel::pictures::ProgramIcon);
}

int TAboutFrm::ShowModal() {
    // Later showings keep the window where it was last closed, as Qt keeps a hidden
    // window's place.
    if (!placed_) placeFirstTime();
    const int result = exec();
    // exec() also returns when the application quits its event loops; the window must not
    // stay up, without modality, after that.
    if (isVisible()) hide();
    return result;
}

void TAboutFrm::placeFirstTime() {
    // Centred on the area that spans all screens, by the window's outer size. A window
    // manager frames a window only once it is shown, so before the first showing take the
    // frame from our own native window if it already knows one, else from the main window's,
    // which the same manager has framed.
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();

    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && parentWidget() && parentWidget()->window()->windowHandle())
        frame = parentWidget()->window()->windowHandle()->frameMargins();

    const int outerWidth = width() + frame.left() + frame.right();
    const int outerHeight = height() + frame.top() + frame.bottom();
    const int left = std::max(0, (desktop.width() - outerWidth) / 2);
    const int top = std::max(0, (desktop.height() - outerHeight) / 2);
    // The place is the outer frame's: the window system is told so, and a window manager that
    // frames the window later puts the frame there, with the client area inside it. (A move()
    // of a window that already has its native window would place the client area there.)
    const QPoint outer(desktop.left() + left, desktop.top() + top);
    if (QWindow* handle = windowHandle())
        handle->setFramePosition(outer);
    else
        move(outer);
    placed_ = true;
}

void TAboutFrm::keyPressEvent(QKeyEvent* event) {
    // No key does anything here: skip QDialog's handler, which would close on Escape and
    // press a default button on Enter.
    QWidget::keyPressEvent(event);
}

void TAboutFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (applicationEnding_) {
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) close();
        });
    }
}
