/*
 * Adds a full stop to text ending in a letter or digit.
 */
#include "NumbrelError.h"

namespace numbrel {

QString FailureReportText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

} // namespace numbrel
