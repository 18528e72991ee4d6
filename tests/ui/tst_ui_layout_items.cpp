/*
 * Checks two pieces of layout behaviour: emptying a box layout while its last items may stay, and
 * keeping the mouse wheel from changing a slider or combo box that lacks focus. Each test runs
 * once per row of its data function, and the fetched columns pick the set-up and the expected
 * result. The widgets are real and shown, because visibility, focus and scroll range only settle
 * on a shown window.
 */
#include "support/test_registry.h"
#include "ui/layout_items.h"
#include "ui/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

class TestLayoutItems : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clear_data();
    void clear();
    void scrolledControlsTakeTheWheelOnlyWhenFocused_data();
    void scrolledControlsTakeTheWheelOnlyWhenFocused();
};

void TestLayoutItems::clear_data()
{
    QTest::addColumn<int>("keepLast");
    QTest::addColumn<int>("itemsLeft");

    // Three rows and a closing stretch.
    QTest::newRow("everything") << 0 << 0;
    QTest::newRow("all but the stretch") << 1 << 1;
    // The layout built in clear() holds four items, so asking to keep 9 must leave all 4 and
    // remove nothing.
    QTest::newRow("keeping more than there is") << 9 << 4;
}

void TestLayoutItems::clear()
{
    QFETCH(int, keepLast);
    QFETCH(int, itemsLeft);

    QWidget list;
    auto* rows = new QVBoxLayout(&list);
    // A QPointer turns null when its label is deleted, so the test can tell a label that is only
    // hidden from one that is gone.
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
    // The stretch counts as an item but is no label, hence the cap: keeping 0 removes 4 items but
    // 3 labels, keeping 1 removes the 3 labels, keeping 9 removes none.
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

void TestLayoutItems::scrolledControlsTakeTheWheelOnlyWhenFocused_data()
{
    QTest::addColumn<bool>("slider"); // else a combo box
    QTest::addColumn<bool>("focused");
    QTest::newRow("slider under the pointer") << true << false;
    QTest::newRow("focused slider") << true << true;
    QTest::newRow("combo box under the pointer") << false << false;
    QTest::newRow("focused combo box") << false << true;
}

void TestLayoutItems::scrolledControlsTakeTheWheelOnlyWhenFocused()
{
    QFETCH(bool, slider);
    QFETCH(bool, focused);
    WheelGuard::install();
    // A settings page: a tall column in a scroll area with a control halfway down.
    QScrollArea page;
    page.resize(300, 300);
    auto* column = new QWidget();
    auto* rows = new QVBoxLayout(column);
    // Holds the focus in the rows where the control must not have it.
    auto* other = new QLineEdit();
    rows->addWidget(other);
    rows->addSpacing(250);
    QWidget* control = nullptr;
    if (slider) {
        auto* opacity = new QSlider(Qt::Horizontal);
        opacity->setRange(0, 100);
        // Starts at the top of the range so that a downward wheel has room to lower the value; the
        // combo box starts at its first entry and can move on to the second.
        opacity->setValue(100);
        control = opacity;
    } else {
        auto* choice = new QComboBox();
        choice->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        control = choice;
    }
    rows->addWidget(control);
    // With 250 above the control and 900 below it, the column is far taller than the 300 pixel
    // page, so the page can scroll.
    rows->addSpacing(900);
    page.setWidgetResizable(true);
    page.setWidget(column);
    page.show();
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    QWidget* const holder = focused ? control : static_cast<QWidget*>(other);
    holder->setFocus();
    QTRY_VERIFY(holder->hasFocus());
    const auto value = [&] {
        if (auto* s = qobject_cast<QSlider*>(control)) return s->value();
        return qobject_cast<QComboBox*>(control)->currentIndex();
    };
    QVERIFY(page.verticalScrollBar()->maximum() > 0);
    const int before = value();
    const int scrolled = page.verticalScrollBar()->value();

    // A wheel turned down with the pointer over the control, as the window system delivers it.
    const QPointF at(control->width() / 2.0, control->height() / 2.0);
    QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::sendEvent(control, &wheel);

    if (focused) {
        // Any change will do, since the size of a wheel step depends on the widget and the
        // platform settings.
        QVERIFY(value() != before);
        return;
    }
    QCOMPARE(value(), before);
    // The wheel must not hand over the focus either, or the next notch would change the value.
    QVERIFY(!control->hasFocus());
    QVERIFY2(page.verticalScrollBar()->value() > scrolled, "the page did not scroll");
}

ORVANE_TEST_MAIN(TestLayoutItems)
#include "tst_ui_layout_items.moc"
