#pragma once

#include <QString>

#include <optional>

namespace numbrel {

// What the Save and Open commands ask of their file-name dialog.
struct FileDialogRequest {
    QString initialDir;
    QString filter;
};

// The window's save and open dialogs: one file, no overwrite question, no default extension,
// no demand that the file or its folder exists. nullopt means the user cancelled.
class FileNameDialog {
public:
    virtual ~FileNameDialog() = default;
    virtual std::optional<QString> saveFileName(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> openFileName(const FileDialogRequest& request) = 0;
};

} // namespace numbrel
