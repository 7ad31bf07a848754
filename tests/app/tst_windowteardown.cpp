#include "FakeMessageBoxes.h"
#include "GridModel.h"
#include "MainU.h"
#include "ResultsGrid.h"

#include <QStringList>
#include <QTest>

#include <memory>

// The grid model reads the window's grid store whenever a view asks it for a cell, up to its
// own end; the store has to be there for all of that time, the window's teardown included.
class TestWindowTeardown : public QObject {
    Q_OBJECT
private slots:
    void storeOutlivesTheModel();
};

void TestWindowTeardown::storeOutlivesTheModel() {
    FakeMessageBoxes boxes;
    auto form = std::make_unique<numbrel::TForm1>();
    form->setMessageBoxes(&boxes);
    form->show();
    form->FastCb->setChecked(true);
    form->QueryMemo->setPlainText("1,2,3,4,5,6,7,");
    form->StartBtn->click();

    const numbrel::ResultsGrid& store = form->grid();
    numbrel::GridModel* model = form->gridModel();
    QStringList firstRow;
    for (int column = 0; column < numbrel::ResultsGrid::kColumns; ++column)
        firstRow << model->index(1, column).data().toString();
    QCOMPARE(firstRow.join(QLatin1Char(',')), QStringLiteral("1,2,3,4,5,6"));

    // What a view would read at the model's last moment; with the store gone first this
    // reads freed memory (the sanitizer build reports it).
    QStringList readAtModelEnd;
    bool modelEnded = false;
    QObject::connect(model, &QObject::destroyed, [&] {
        modelEnded = true;
        for (int column = 0; column < numbrel::ResultsGrid::kColumns; ++column)
            readAtModelEnd << store.cell(column, 1);
    });
    form.reset();
    QVERIFY(modelEnded);
    QCOMPARE(readAtModelEnd, firstRow);
    QVERIFY(boxes.shown.isEmpty());
}

QTEST_MAIN(TestWindowTeardown)
#include "tst_windowteardown.moc"
