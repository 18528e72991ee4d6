/*
 * Sends synthetic mouse and key events to a ClickableFrame and compares what comes out: the
 * `clicked` signal, calls of the handler and releases that reach the parent. The table-driven
 * tests build a new Fixture for each row, so the counts start at zero. The last two tests set up
 * their own frames, one to delete the frame from within its signal and one to compare cursors.
 */
#include "support/test_registry.h"
#include "ui/clickable_frame.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

class TestClickableFrame : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mouseRelease_data();
    void mouseRelease();
    void keys_data();
    void keys();
    void clickThatDeletesTheFrameIsSafe();
    void cursorFollowsTheHandler();
};

namespace {

// A frame in a parent that counts the releases passed on to it.
class ReleaseCounter : public QWidget
{
public:
    int releases = 0;

protected:
    // Qt offers a mouse event that a child ignores to its parent, so a count here means the frame
    // let the release through.
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

// The parent owns the frame and deletes it. The handler captures `this`, which stays valid because
// a QWidget member makes the fixture impossible to copy or move.
struct Fixture {
    ReleaseCounter parent;
    ClickableFrame* frame = nullptr;
    int handled = 0;

    Fixture()
    {
        frame = new ClickableFrame([this] { ++handled; }, &parent);
        frame->setGeometry(10, 10, 100, 40);
        parent.resize(200, 100);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
    }
};

} // namespace

void TestClickableFrame::mouseRelease_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("passedOn");

    QTest::newRow("left inside clicks") << Qt::LeftButton << QPoint(50, 20) << 1 << 0;
    // Positions are relative to the 100 by 40 frame, so (99, 39) is its last pixel and x = 120 in
    // the next row lies outside.
    QTest::newRow("left on the last pixel") << Qt::LeftButton << QPoint(99, 39) << 1 << 0;
    QTest::newRow("left released outside") << Qt::LeftButton << QPoint(120, 20) << 0 << 1;
    QTest::newRow("right button") << Qt::RightButton << QPoint(50, 20) << 0 << 1;
    QTest::newRow("middle button") << Qt::MiddleButton << QPoint(50, 20) << 0 << 1;
}

void TestClickableFrame::mouseRelease()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, at);
    QFETCH(int, clicks);
    QFETCH(int, passedOn);

    Fixture f;
    QSignalSpy clicked(f.frame, &ClickableFrame::clicked);
    // The press always lands inside; only the release position varies.
    QTest::mousePress(f.frame, button, {}, QPoint(50, 20));
    QTest::mouseRelease(f.frame, button, {}, at);
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(f.handled, clicks);
    QCOMPARE(f.parent.releases, passedOn);
}

// Keys click only if the policy includes tab focus. StrongFocus contains it, ClickFocus does not,
// so Return does nothing in the last row.
void TestClickableFrame::keys_data()
{
    QTest::addColumn<Qt::FocusPolicy>("policy");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("clicks");

    QTest::newRow("tab focus, Return") << Qt::TabFocus << int(Qt::Key_Return) << 1;
    QTest::newRow("tab focus, Enter") << Qt::TabFocus << int(Qt::Key_Enter) << 1;
    QTest::newRow("strong focus, Space") << Qt::StrongFocus << int(Qt::Key_Space) << 1;
    QTest::newRow("tab focus, another key") << Qt::TabFocus << int(Qt::Key_A) << 0;
    QTest::newRow("click focus only, Return") << Qt::ClickFocus << int(Qt::Key_Return) << 0;
}

void TestClickableFrame::keys()
{
    QFETCH(Qt::FocusPolicy, policy);
    QFETCH(int, key);
    QFETCH(int, clicks);

    Fixture f;
    f.frame->setFocusPolicy(policy);
    QSignalSpy clicked(f.frame, &ClickableFrame::clicked);
    QTest::keyClick(f.frame, Qt::Key(key));
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(f.handled, clicks);
}

void TestClickableFrame::clickThatDeletesTheFrameIsSafe()
{
    // A row whose click removes it from the list at once: the click touches
    // nothing of the frame afterwards (the sanitizer build checks the memory).
    ReleaseCounter parent;
    parent.resize(200, 100);
    int handled = 0;
    auto* frame = new ClickableFrame([&handled] { ++handled; }, &parent);
    frame->setGeometry(0, 0, 100, 40);
    // Deletes the frame while it is still emitting `clicked`.
    connect(frame, &ClickableFrame::clicked, &parent, [frame] { delete frame; });
    QPointer<ClickableFrame> guarded(frame);
    parent.show();
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!guarded);
    // Zero shows the order: the signal goes out before the handler, which is skipped once the
    // frame is gone.
    QCOMPARE(handled, 0);
}

void TestClickableFrame::cursorFollowsTheHandler()
{
    QWidget parent;
    ClickableFrame signalOnly(&parent);
    ClickableFrame withHandler([] {}, &parent);
    // An empty function differs from passing no handler: it leaves the arrow, while the
    // signal-only frame gets the hand.
    ClickableFrame withoutHandler(std::function<void()>(), &parent);
    QCOMPARE(signalOnly.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(withHandler.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(withoutHandler.cursor().shape(), Qt::ArrowCursor);
}

ORVANE_TEST_MAIN(TestClickableFrame)
#include "tst_ui_clickable_frame.moc"
