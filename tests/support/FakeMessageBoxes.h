#pragma once

#include "MessageBoxes.h"

#include <QStringList>

#include <deque>
#include <functional>

// Answers the window's boxes from a script and records what was shown, as
// "warning|ok|text", "information|yesno|text" or "failure|<title>|text".
class FakeMessageBoxes : public numbrel::MessageBoxes {
public:
    QStringList shown;
    std::deque<numbrel::MessageAnswer> answers; // for Yes/No boxes; none left means No

    numbrel::MessageAnswer message(QWidget*, numbrel::MessageKind kind, const QString& text,
                                   numbrel::MessageButtons buttons) override {
        shown << QStringLiteral("%1|%2|%3")
                     .arg(kind == numbrel::MessageKind::Warning ? "warning" : "information",
                          buttons == numbrel::MessageButtons::Ok ? "ok" : "yesno", text);
        if (buttons == numbrel::MessageButtons::Ok) return numbrel::MessageAnswer::Ok;
        if (answers.empty()) return numbrel::MessageAnswer::No;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void failure(QWidget*, const QString& title, const QString& text) override {
        shown << QStringLiteral("failure|%1|%2").arg(title, text);
    }
};
