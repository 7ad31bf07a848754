/*
 * Turns a caught failure into the words a user reads, and closes a report with a full stop where
 * one is due.
 */
#include "NumbrelError.h"

#include <new>

namespace numbrel {

QString FailureReportText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

QString FailureMessage(const std::exception_ptr& failure) {
    try {
        // The NumbrelError handler must stay ahead of std::exception, its base, or the text would
        // come from what().
        std::rethrow_exception(failure);
    } catch (const NumbrelError& error) {
        return error.message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unknown failure");
    }
}

} // namespace numbrel
