/*
 * Runs Qt's own print dialog on the caller's printer; only an accepted dialog returns true.
 */
#include "QtPrintDialog.h"

#include <QPrintDialog>
#include <QPrinter>

namespace numbrel {

bool QtPrintDialog::run(QPrinter& printer, const std::function<void()>& listed) {
    // Making the dialog lists the printers.
    QPrintDialog dialog(&printer, owner_);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // Comes before exec(), which does not return until the user closes the dialog.
    listed();
    return dialog.exec() == QDialog::Accepted;
}

} // namespace numbrel
