#pragma once

// QVERIFY and QCOMPARE for helpers that return bool: a failure is recorded and the helper
// returns false at once; the caller checks the result with QVERIFY, so the test stops there.

#include <QTest>

#define HELPER_VERIFY(statement)                                                                   \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__))     \
            return false;                                                                          \
    } while (false)
#define HELPER_COMPARE(actual, expected)                                                           \
    do {                                                                                           \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__))            \
            return false;                                                                          \
    } while (false)
