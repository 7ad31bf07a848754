#include "NumbrelPictures.h"

namespace numbrel::pictures {

QStringList ToolBarPictures() {
    return {
        QStringLiteral(":/toolbar/open.png"),      QStringLiteral(":/toolbar/clear.png"),
        QStringLiteral(":/toolbar/start.png"),     QStringLiteral(":/toolbar/stop.png"),
        QStringLiteral(":/toolbar/quickpick.png"), QStringLiteral(":/toolbar/save.png"),
        QStringLiteral(":/toolbar/print.png"),     QStringLiteral(":/toolbar/about.png"),
        QStringLiteral(":/toolbar/exit.png"),
    };
}

} // namespace numbrel::pictures
