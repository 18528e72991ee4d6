/*
 * Drives a FloatingSnackbar on a visible host widget and checks which message shows, how many wait
 * behind it and where the bar sits. Messages run out on real timers, so expiry is polled with the
 * QTRY macros, while changes that must happen at once are compared directly. Messages that must
 * outlast their test get 10000 ms.
 */
#include "support/test_registry.h"
#include "ui/floating_snackbar.h"

#include <QTest>

class TestFloatingSnackbar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void queuedMessagesFollowEachOtherAndExpire();
    void replaceDropsTheLine();
    void placement_data();
    void placement();
};

void TestFloatingSnackbar::queuedMessagesFollowEachOtherAndExpire()
{
    QWidget host;
    host.resize(400, 300);
    host.show();
    FloatingSnackbar bar(&host, FloatingSnackbar::Look{});
    QCOMPARE(bar.currentText(), QString());

    bar.enqueue(QStringLiteral("first"), 120, 12);
    // The first message takes the empty bar at once, so only this one and the next count as
    // queued.
    bar.enqueue(QStringLiteral("second"), 400);
    bar.enqueue(QStringLiteral("third"), 400, 13);
    QCOMPARE(bar.currentText(), QStringLiteral("first"));
    QCOMPARE(bar.currentDurationMs(), 120);
    QCOMPARE(bar.queuedCount(), 2);
    QVERIFY(bar.isVisible());

    QTRY_COMPARE(bar.currentText(), QStringLiteral("second"));
    QCOMPARE(bar.currentDurationMs(), 400);
    QCOMPARE(bar.queuedCount(), 1);
    QTRY_COMPARE(bar.currentText(), QStringLiteral("third"));
    QCOMPARE(bar.queuedCount(), 0);
    // The last one expires and nothing is left.
    QTRY_VERIFY(!bar.isVisible());
    QCOMPARE(bar.currentText(), QString());
    QCOMPARE(bar.currentDurationMs(), 0);

    // A message after the line ran empty shows at once.
    bar.enqueue(QStringLiteral("again"), 10000);
    QCOMPARE(bar.currentText(), QStringLiteral("again"));
    bar.clearAll();
    QVERIFY(!bar.isVisible());
    QCOMPARE(bar.currentText(), QString());
}

void TestFloatingSnackbar::replaceDropsTheLine()
{
    QWidget host;
    host.resize(400, 300);
    host.show();
    FloatingSnackbar bar(&host, FloatingSnackbar::Look{});
    bar.enqueue(QStringLiteral("one"), 10000);
    bar.enqueue(QStringLiteral("two"), 10000);
    // With 50 ms against the 10 s of the others, the bar can only run empty within QTRY's default
    // five seconds if neither older message is shown again.
    bar.replace(QStringLiteral("now"), 50);
    QCOMPARE(bar.currentText(), QStringLiteral("now"));
    QCOMPARE(bar.queuedCount(), 0);
    // Its own time counts, not what the one it replaced had left.
    QTRY_COMPARE(bar.currentText(), QString());
}

void TestFloatingSnackbar::placement_data()
{
    QTest::addColumn<int>("hostWidth");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("bottomMargin");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("width");

    // 400 less 16 on both sides leaves 368; the cap is too large to matter here.
    QTest::newRow("full width less the sides") << 400 << QWIDGETSIZE_MAX << 16 << 16 << 368;
    // (1000 - 560) / 2 puts the left edge at 220.
    QTest::newRow("capped and centred") << 1000 << 560 << 40 << 220 << 560;
    // 500 - 32 = 468 stays under the cap of 560, so the side margins decide.
    QTest::newRow("narrower than the cap") << 500 << 560 << 12 << 16 << 468;
}

void TestFloatingSnackbar::placement()
{
    QFETCH(int, hostWidth);
    QFETCH(int, maxWidth);
    QFETCH(int, bottomMargin);
    QFETCH(int, left);
    QFETCH(int, width);

    QWidget host;
    host.resize(hostWidth, 300);
    host.show();
    FloatingSnackbar::Look look;
    look.maxWidth = maxWidth;
    FloatingSnackbar bar(&host, look);
    bar.setBottomMargin(bottomMargin);
    bar.enqueue(QStringLiteral("Saved"), 10000);
    QCOMPARE(bar.geometry().left(), left);
    QCOMPARE(bar.width(), width);
    // QRect::bottom() is the last row inside, so one is added to get the edge: 284 for a margin of
    // 16.
    QCOMPARE(bar.geometry().bottom() + 1, 300 - bottomMargin);

    // It follows the host's size and a new margin while it shows.
    host.resize(hostWidth + 100, 400);
    QCOMPARE(bar.geometry().bottom() + 1, 400 - bottomMargin);
    bar.setBottomMargin(bottomMargin + 30);
    QCOMPARE(bar.geometry().bottom() + 1, 400 - bottomMargin - 30);
}

ORVANE_TEST_MAIN(TestFloatingSnackbar)
#include "tst_ui_floating_snackbar.moc"
