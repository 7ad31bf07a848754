#pragma once

#include "MessageBoxes.h"

#include <QtGlobal>

// Answers Yes to every question (to go on with a large selection, and to "Extra Fast" when
// asked at "Extra Slow") and Ok to every message; a failure report ends the timing program.
class QuietBoxes : public numbrel::MessageBoxes {
public:
    numbrel::MessageAnswer message(QWidget*, numbrel::MessageKind, const QString&,
                                   numbrel::MessageButtons buttons) override {
        return buttons == numbrel::MessageButtons::Ok ? numbrel::MessageAnswer::Ok
                                                      : numbrel::MessageAnswer::Yes;
    }
    void failure(QWidget*, const QString&, const QString& text) override {
        qFatal("failure report during a benchmark: %s", qPrintable(text));
    }
};
