#pragma once

// Test functions that spend most of their time waiting (a rerun as an ordinary user, a real time
// limit run out) are registered with CTest apart, labelled slow (numbrel_add_slow_cases in
// tests/CMakeLists.txt): the same program runs them alone when given --slow, and every other
// function when not. Functions named on the command line run as named.

#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QTest>

inline int RunWithSlowCasesApart(QObject& test, int argc, char** argv, const QStringList& slow) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool slowOnly = arguments.removeAll(QStringLiteral("--slow")) > 0;
    QStringList functions;
    const QMetaObject* meta = test.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString name = QString::fromLatin1(method.name());
        if (method.access() != QMetaMethod::Private || method.methodType() != QMetaMethod::Slot ||
            name.endsWith(QLatin1String("_data")) || name == QLatin1String("initTestCase") ||
            name == QLatin1String("cleanupTestCase") || name == QLatin1String("init") ||
            name == QLatin1String("cleanup"))
            continue;
        functions << name;
    }
    for (const QString& argument : arguments.mid(1))
        if (functions.contains(argument.section(QLatin1Char(':'), 0, 0)))
            return QTest::qExec(&test, arguments);
    for (const QString& function : functions)
        if (slow.contains(function) == slowOnly) arguments << function;
    return QTest::qExec(&test, arguments);
}
