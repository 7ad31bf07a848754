#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QPrinter;

namespace numbrel {

using CupsOptions = QList<QPair<QByteArray, QByteArray>>;

// A job for a queue of the system's print server.
struct CupsJob {
    QString queue; // the printer's name, possibly with "/instance" after it
    QString title;
    CupsOptions options;
};

// The job for `printer` with the settings chosen in the print dialog, named as Qt's own print
// engine names them: media, copies and collation, sides, orientation, and the dialog's further
// server options (page set, pages per sheet, banners, priority, hold, the driver's options).
CupsJob CupsJobFor(const QPrinter& printer);

} // namespace numbrel
