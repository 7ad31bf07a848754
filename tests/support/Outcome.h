#pragma once

// What a step reported, as text a test can compare: the failure report's message of whatever
// it threw, or kNoFailure.

#include "NumbrelError.h"

#include <QString>

#include <exception>

inline const QString kNoFailure = QStringLiteral("<no failure>");

template <class Action> QString outcomeOf(Action&& action) {
    try {
        action();
    } catch (...) {
        return numbrel::FailureMessage(std::current_exception());
    }
    return kNoFailure;
}
