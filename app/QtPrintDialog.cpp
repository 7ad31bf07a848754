/*
 * Runs a modal print dialog on the caller's printer, with three range choices switched off, and
 * returns true only if the user accepts it.
 */
#include "QtPrintDialog.h"

#include <QPrintDialog>
#include <QPrinter>

namespace numbrel {

bool QtPrintDialog::run(QPrinter& printer) {
    QPrintDialog dialog(&printer, owner_);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace numbrel
