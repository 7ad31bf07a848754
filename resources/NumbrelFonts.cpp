/*
 * Builds a font from a list of families that Qt tries in order.
 */
#include "NumbrelFonts.h"

#include <QStringList>

namespace numbrel {

QFont SansFont(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
                      QStringLiteral("Sans Serif")});
    // Guides Qt's substitute when none of the families above is installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace numbrel
