/*
 * Checks a button that confirms only after a long press followed by a full hold. Most tests call
 * startHold() and tick() themselves, so progress is exact and needs no waiting; the quick tap and
 * the last test rely on real timers. A tick stands for 50 ms, so the 1500 ms hold takes 30 of
 * them.
 */
#include "support/test_registry.h"
#include "ui/hold_to_confirm_button.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;

class TestHoldToConfirm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void releaseBeforeFullHoldDoesNothing();
    void fullHoldConfirmsOnceAndStaysFull();
    void secondHoldConfirmsAgain();
    void quickTapNeverStarts();
    void closingDuringHoldNeverConfirms();
    void realPressAndHold();
};

namespace {

struct HoldFixture {
    int confirmed = 0;
    // Declared after the counter, so the button is destroyed first and its callback can't outlive
    // what it counts into.
    std::unique_ptr<HoldToConfirmButton> button;

    HoldFixture()
    {
        button = std::make_unique<HoldToConfirmButton>(
            QStringLiteral("Reset local database"), [this] { ++confirmed; }, 1500ms);
        button->resize(300, 48);
        button->show();
    }

    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            button->tick();
    }
};

} // namespace

void TestHoldToConfirm::releaseBeforeFullHoldDoesNothing()
{
    HoldFixture f;
    QTest::mousePress(f.button.get(), Qt::LeftButton);
    f.button->startHold(); // the long press is recognised
    f.ticks(28);           // 1.4 s
    // 28 × 50 = 1400 of 1500 ms, about 0.93: just short of confirming.
    QCOMPARE(f.button->progress(), 28 * 50 / 1500.0);
    QTest::mouseRelease(f.button.get(), Qt::LeftButton);
    QCOMPARE(f.confirmed, 0);
    QCOMPARE(f.button->progress(), 0.0);
    QVERIFY(!f.button->isHolding());
}

void TestHoldToConfirm::fullHoldConfirmsOnceAndStaysFull()
{
    HoldFixture f;
    QTest::mousePress(f.button.get(), Qt::LeftButton);
    f.button->startHold();
    f.ticks(30);
    QCOMPARE(f.confirmed, 1);
    QCOMPARE(f.button->progress(), 1.0);
    QVERIFY(!f.button->isHolding());
    QTest::qWait(200); // still held: nothing more happens
    QCOMPARE(f.confirmed, 1);
    QCOMPARE(f.button->progress(), 1.0);
    QTest::mouseRelease(f.button.get(), Qt::LeftButton);
    QCOMPARE(f.button->progress(), 0.0);
}

void TestHoldToConfirm::secondHoldConfirmsAgain()
{
    HoldFixture f;
    // Release sets the progress back to zero, so the second round needs all 30 ticks again and the
    // count follows the round.
    for (int round = 1; round <= 2; ++round) {
        QTest::mousePress(f.button.get(), Qt::LeftButton);
        f.button->startHold();
        f.ticks(30);
        QTest::mouseRelease(f.button.get(), Qt::LeftButton);
        QCOMPARE(f.confirmed, round);
    }
}

void TestHoldToConfirm::quickTapNeverStarts()
{
    HoldFixture f;
    QTest::mouseClick(f.button.get(), Qt::LeftButton);
    // Waits past the long-press time, when a timer left over from the click would have fired.
    QTest::qWait(HoldToConfirmButton::kLongPressMs + 200);
    QVERIFY(!f.button->isHolding());
    QCOMPARE(f.button->progress(), 0.0);
    QCOMPARE(f.confirmed, 0);
}

void TestHoldToConfirm::closingDuringHoldNeverConfirms()
{
    HoldFixture f;
    QTest::mousePress(f.button.get(), Qt::LeftButton);
    f.button->startHold();
    f.ticks(10);
    f.button->hide(); // the page holding it closes
    QVERIFY(!f.button->isHolding());
    // Longer than the whole 1500 ms, so a hold that went on while hidden would have confirmed by
    // now.
    QTest::qWait(1700);
    QCOMPARE(f.confirmed, 0);
    f.button.reset();
}

void TestHoldToConfirm::realPressAndHold()
{
    // The whole gesture on real timers: long press, then the 1.5 s hold.
    HoldFixture f;
    QTest::mousePress(f.button.get(), Qt::LeftButton);
    QTRY_VERIFY(f.button->isHolding());
    QTRY_COMPARE_WITH_TIMEOUT(f.confirmed, 1, 5000);
    QTest::mouseRelease(f.button.get(), Qt::LeftButton);
    QCOMPARE(f.button->progress(), 0.0);
}

ORVANE_TEST_MAIN(TestHoldToConfirm)
#include "tst_ui_hold_to_confirm.moc"
