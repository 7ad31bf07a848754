/*
 * Both methods run one modal dialog through a shared helper and differ only in the accept mode
 * they pass; the dialog is built anew for each call, so the object itself keeps nothing but the
 * owner.
 */
#include "QtFileNameDialog.h"

#include <QFileDialog>

namespace numbrel {

namespace {

std::optional<QString> runFileDialog(QWidget* owner, const numbrel::FileDialogRequest& request,
                                     QFileDialog::AcceptMode mode) {
    // Qt's own dialog is titled by its mode; the system's takes the title it is given.
    QFileDialog dialog(owner, mode == QFileDialog::AcceptSave ? QStringLiteral("Save As")
                                                              : QStringLiteral("Open"));
    dialog.setAcceptMode(mode);
    // AnyFile yields a single name, existing or not, in Open mode too, so the first entry returned
    // below is the whole answer.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDirectory(request.initialDir);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(QString());
    // Cancelling gives nullopt, never an empty list's first entry.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> QtFileNameDialog::saveFileName(const numbrel::FileDialogRequest& request) {
    return runFileDialog(owner_, request, QFileDialog::AcceptSave);
}

std::optional<QString> QtFileNameDialog::openFileName(const numbrel::FileDialogRequest& request) {
    return runFileDialog(owner_, request, QFileDialog::AcceptOpen);
}

} // namespace numbrel
