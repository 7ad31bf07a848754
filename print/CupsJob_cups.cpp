/*
 * Turns a printer's settings into a list of name and value pairs for the print server. The
 * printer's own settings come first and the dialog's further options are appended after them, with
 * no check for a name that is there already.
 */
#include "CupsJob.h"

#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>
#include <QStringList>

namespace numbrel {

namespace {

// Where Qt's print dialog leaves the server options it offers beside the printer's own
// settings: name, value, name, value...
const auto kDialogCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

} // namespace

CupsJob CupsJobFor(const QPrinter& printer) {
    CupsJob job;
    job.queue = printer.printerName();
    job.title = printer.docName();
    auto add = [&job](const QByteArray& name, const QByteArray& value) {
        job.options.append(qMakePair(name, value));
    };
    const QPageLayout layout = printer.pageLayout();
    add("media", layout.pageSize().key().toUtf8());
    const int copies = printer.copyCount();
    // A single copy adds neither option, and uncollated copies add only the count.
    if (copies > 1) {
        add("copies", QByteArray::number(copies));
        if (printer.collateCopies()) add("Collate", "True");
    }
    // Decides which edge automatic duplex turns on: the long one for portrait, the short one for
    // landscape.
    const bool portrait = layout.orientation() == QPageLayout::Portrait;
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        add("sides", "one-sided");
        break;
    case QPrinter::DuplexAuto:
        add("sides", portrait ? "two-sided-long-edge" : "two-sided-short-edge");
        break;
    case QPrinter::DuplexLongSide:
        add("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        add("sides", "two-sided-short-edge");
        break;
    }
    if (!portrait) add("landscape", "");
    const QStringList chosen = printer.printEngine()->property(kDialogCupsOptions).toStringList();
    // Takes whole pairs only: of five entries, 0 to 3 make two options and the last is left out.
    for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
        add(chosen.at(i).toUtf8(), chosen.at(i + 1).toUtf8());
    return job;
}

} // namespace numbrel
