#pragma once

#include "FileNameDialog.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

// Answers both file dialogs with `name` (cancelled when empty) and keeps what it was asked, in
// order: "save" or "open", and each request. `beforeAnswer` runs after the user has picked the
// name and before the command gets it.
class FakeFileDialog : public numbrel::FileNameDialog {
public:
    QString name;
    std::function<void()> beforeAnswer;
    QStringList asked;
    QList<numbrel::FileDialogRequest> requests;

    std::optional<QString> saveFileName(const numbrel::FileDialogRequest& request) override {
        return answerTo(QStringLiteral("save"), request);
    }
    std::optional<QString> openFileName(const numbrel::FileDialogRequest& request) override {
        return answerTo(QStringLiteral("open"), request);
    }

private:
    std::optional<QString> answerTo(const QString& kind, const numbrel::FileDialogRequest& request) {
        asked << kind;
        requests << request;
        if (beforeAnswer) beforeAnswer();
        if (name.isEmpty()) return std::nullopt;
        return name;
    }
};
