#pragma once

#include "FileNameDialog.h"

class QWidget;

namespace numbrel {

// The system's file-name dialogs behind the Save and Open commands' seam: one file, no
// question before an existing file is replaced, no default extension, no demand that the
// named file or its folder exists.
class QtFileNameDialog : public numbrel::FileNameDialog {
public:
    explicit QtFileNameDialog(QWidget* owner) : owner_(owner) {}
    std::optional<QString> saveFileName(const numbrel::FileDialogRequest& request) override;
    std::optional<QString> openFileName(const numbrel::FileDialogRequest& request) override;

private:
    QWidget* owner_;
};

} // namespace numbrel
