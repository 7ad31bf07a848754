#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace numbrel {

// A failure a command does not handle itself; the window's failure report shows its text.
class NumbrelError : public std::runtime_error {
public:
    explicit NumbrelError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The text of the failure report: the message, with a full stop added when its last
// character sorts after "." (letters and digits do; ".", "!", ")" and quotes do not).
QString FailureReportText(const QString& message);

// The message of a failure caught anywhere: our own text, "Out of memory" when memory ran
// out, or the library's own words for anything else.
QString FailureMessage(const std::exception_ptr& failure);

} // namespace numbrel
