/*
 * Turns an executable's path into a title: "/opt/NUMBREL.old.exe" gives "Numbrel"; empty or
 * one-character names return unchanged.
 */
#include "ProgramTitle.h"

#include <QFileInfo>

namespace numbrel {

QString ProgramTitle(const QString& executablePath) {
    const QString name = QFileInfo(executablePath).baseName();
    if (name.size() <= 1) return name;
    return name.left(1) + name.mid(1).toLower();
}

} // namespace numbrel
