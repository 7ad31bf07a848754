#pragma once

// Groups of test functions that CTest runs apart from the rest of their program: `slow` for
// those that spend most of their time waiting (a rerun as an ordinary user, a real time limit
// run out), labelled slow so that the everyday run leaves them out, and any other group a test
// names, run beside the rest so that the everyday run ends sooner (numbrel_add_cases_apart in
// tests/CMakeLists.txt). Given --<group>, the program runs that group's functions alone; given
// none, every function in no group. Functions named on the command line run as named.

#include <QMap>
#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QTest>

inline int RunWithCasesApart(QObject& test, int argc, char** argv,
                             const QMap<QString, QStringList>& groups) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QStringList grouped;
    const QStringList* chosen = nullptr;
    for (auto group = groups.begin(); group != groups.end(); ++group) {
        grouped += group.value();
        if (arguments.removeAll(QStringLiteral("--") + group.key()) > 0) chosen = &group.value();
    }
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
        if (chosen ? chosen->contains(function) : !grouped.contains(function))
            arguments << function;
    return QTest::qExec(&test, arguments);
}
