#include "FakePrintProgress.h"
#include "PrintServerWaits.h"

#include <QTest>

#include <thread>

using namespace numbrel;
using namespace std::chrono_literals;

// The window's events are let through while a Print waits on the print server, however its
// waits come: Qt asks the server one question after another, and a quick server answers each
// within the interval.
class TestPrintServerWaits : public QObject {
    Q_OBJECT
private slots:
    void quickWaitsInARowLetTheWindowThrough_data();
    void quickWaitsInARowLetTheWindowThrough();
};

void TestPrintServerWaits::quickWaitsInARowLetTheWindowThrough_data() {
    QTest::addColumn<int>("waits");
    QTest::addColumn<int>("workMs");
    QTest::newRow("answers well within the interval") << 12 << 10;
    QTest::newRow("answers just within the interval") << 9 << 20;
}

void TestPrintServerWaits::quickWaitsInARowLetTheWindowThrough() {
    QFETCH(int, waits);
    QFETCH(int, workMs);
    FakePrintProgress progress;
    PrintServerWaits serverWaits(10s, &progress);
    for (int i = 0; i < waits; ++i) {
        BackgroundWork work([workMs](const BackgroundWork::Stop&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(workMs));
        });
        QCOMPARE(serverWaits.wait(work, serverWaits.deadlineFromNow()), WaitEnd::Done);
    }
    // A wait's work starts only once the one before has ended: so once `span` works have run,
    // more than the interval has passed since the events were last let through, and of any
    // span + 1 waits in a row at least one lets them through, however the machine schedules
    // the threads.
    const int span = int(kWindowLiveInterval.count()) / workMs + 1;
    const int atLeast = waits / (span + 1);
    QVERIFY2(progress.serverWaits >= atLeast,
             qPrintable(QStringLiteral("%1 of %2 waits let the events through")
                            .arg(progress.serverWaits)
                            .arg(waits)));
    QVERIFY(!serverWaits.cancelled() && !serverWaits.gaveUp());
}

QTEST_APPLESS_MAIN(TestPrintServerWaits)
#include "tst_printserverwaits.moc"
