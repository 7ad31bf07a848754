#pragma once

#include "MessageBoxes.h"

namespace numbrel {

// The real boxes, centred on the screen and modal.
class QtMessageBoxes : public MessageBoxes {
public:
    numbrel::MessageAnswer message(QWidget* owner, numbrel::MessageKind kind, const QString& text,
                                   numbrel::MessageButtons buttons) override;
    void failure(QWidget* owner, const QString& title, const QString& text) override;
};

} // namespace numbrel
