#include "support/test_registry.h"
#include "ui/layout_items.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

class TestLayoutItems : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clear_data();
    void clear();
};

void TestLayoutItems::clear_data()
{
    QTest::addColumn<int>("keepLast");
    QTest::addColumn<int>("itemsLeft");

    // Three rows and a closing stretch.
    QTest::newRow("everything") << 0 << 0;
    QTest::newRow("all but the stretch") << 1 << 1;
    QTest::newRow("keeping more than there is") << 9 << 4;
}

void TestLayoutItems::clear()
{
    QFETCH(int, keepLast);
    QFETCH(int, itemsLeft);

    QWidget list;
    auto* rows = new QVBoxLayout(&list);
    QList<QPointer<QLabel>> labels;
    for (int i = 0; i < 3; ++i) {
        labels.append(new QLabel(QString::number(i), &list));
        rows->addWidget(labels.last());
    }
    rows->addStretch(1);
    list.show();

    clearLayoutItems(rows, keepLast);
    QCOMPARE(rows->count(), itemsLeft);
    const int removed = 4 - itemsLeft;
    const int removedRows = std::min(removed, 3);
    // The rows taken off are out of the list at once: hidden and no longer its children.
    QCOMPARE(int(list.findChildren<QLabel*>().size()), 3 - removedRows);
    for (int i = 0; i < removedRows; ++i) {
        QVERIFY(labels.at(i));
        QVERIFY(labels.at(i)->isHidden());
    }
    if (keepLast == 1) QVERIFY(rows->itemAt(0)->spacerItem());
    // ... and deleted once the loop turns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = 0; i < removedRows; ++i)
        QVERIFY(!labels.at(i));
}

ORVANE_TEST_MAIN(TestLayoutItems)
#include "tst_ui_layout_items.moc"
