// The program against a reference that follows the rules row by row on a grid that keeps
// every cell: thousands of random scenarios of commands nested in Extra Slow runs (Start at
// either speed, speed switches, Stop, Clear, Quick Pick, Open and Save, cells and row counts
// written directly, ranges of combinations written as Open will write them, nested Starts
// that stop in the parser or fail after resizing the list). The grids, row counts, fields,
// lists and saved files must be the same at every step (DifferentialScenario.h).

#include "DifferentialScenario.h"

#include <QTemporaryDir>
#include <QTest>

class TestDifferential : public QObject {
    Q_OBJECT
private slots:
    void randomScenarios();
};

void TestDifferential::randomScenarios() {
    // NUMBREL_DIFFERENTIAL_SCENARIOS runs more (or fewer) of them.
    const int scenarios = qEnvironmentVariableIsSet("NUMBREL_DIFFERENTIAL_SCENARIOS")
                              ? qEnvironmentVariableIntValue("NUMBREL_DIFFERENTIAL_SCENARIOS")
                              : 3000;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (int seed = 1; seed <= scenarios; ++seed) {
        const QString difference = differential::compareSides(
            [seed] { return differential::Script(static_cast<std::uint32_t>(seed)); },
            folder.path());
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QStringLiteral("scenario %1: ").arg(seed) + difference));
    }
}

QTEST_GUILESS_MAIN(TestDifferential)
#include "tst_differential.moc"
