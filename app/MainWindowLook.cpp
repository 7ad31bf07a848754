/*
 * Gives the main window its fonts and colours, and picks a face colour on which navy text can be
 * read. The full pass runs once the controls exist and starts with the face colour; a later theme
 * change repeats only that step. The controls keep their colours then, because roles set on a
 * widget itself override those inherited from the window.
 */
#include "MainWindowLook.h"

#include "MainU.h"
#include "NumbrelFonts.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace numbrel {

namespace {

const QColor kYellow(255, 255, 0);
const QColor kNavy(0, 0, 128);
const QColor kCountGreen(128, 255, 0);
const QColor kMoneyGreen(0, 255, 64);
// The button face of a light desktop: what the navy texts are meant to stand on.
const QColor kLightFace(240, 240, 240);
// Below this contrast with its background, text is hard to read.
constexpr double kReadableContrast = 4.5;

// Undoes the sRGB curve per channel, then weights the channels by their share in brightness: 0 for
// black, 1 for white, about 0.016 for navy.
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

// Starts from the widget's current palette, so other roles keep their colours; a null base leaves
// the background alone.
void SetColours(QWidget* widget, const QColor& text, const QColor* base = nullptr) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    if (base) palette.setColor(QPalette::Base, *base);
    widget->setPalette(palette);
}

} // namespace

void FitFaceColour(TForm1& window) {
    // The application's palette, not the window's own, so a light face set earlier cannot
    // influence the test.
    const QPalette system = QApplication::palette(&window);
    if (Contrast(kNavy, system.color(QPalette::Window)) >= kReadableContrast &&
        Contrast(kNavy, system.color(QPalette::Button)) >= kReadableContrast) {
        // An empty palette drops an earlier light face, and the window inherits the theme again.
        window.setPalette(QPalette());
        return;
    }
    QPalette light(kLightFace);
    // Selection, link and tooltip colours stay the theme's, copied per group because the groups
    // may differ.
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText, QPalette::Link,
                      QPalette::LinkVisited, QPalette::ToolTipBase, QPalette::ToolTipText})
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            light.setColor(group, role, system.color(group, role));
    window.setPalette(light);
}

void ApplyMainWindowLook(TForm1& window) {
    FitFaceColour(window);
    window.setFont(SansFont(11, false));

    window.GroupBox1->setFont(SansFont(5, true));
    for (QGroupBox* box : {window.GroupBox2, window.GroupBox3, window.GroupBox4})
        box->setFont(SansFont(11, true));
    for (QGroupBox* box : {window.GroupBox1, window.GroupBox2, window.GroupBox3, window.GroupBox4})
        SetColours(box, kNavy);

    window.QueryMemo->setFont(SansFont(11, true));
    SetColours(window.QueryMemo, kNavy, &kYellow);

    window.Grid->setFont(SansFont(11, true));
    SetColours(window.Grid, kNavy, &kYellow);
    for (QWidget* label :
         {static_cast<QWidget*>(window.Label1), static_cast<QWidget*>(window.Label2),
          static_cast<QWidget*>(window.FastCb), static_cast<QWidget*>(window.SlowCb)}) {
        label->setFont(SansFont(11, false));
        SetColours(label, kNavy);
    }
    // Must follow setFont, since the size depends on the font.
    window.Label1->adjustSize(); // labels are sized to their text
    window.Label2->adjustSize();
    window.CombinationEdit->setFont(SansFont(11, false));
    SetColours(window.CombinationEdit, kNavy, &kCountGreen);
    window.MoneyEdit->setFont(SansFont(11, false));
    SetColours(window.MoneyEdit, kNavy, &kMoneyGreen);
}

} // namespace numbrel
