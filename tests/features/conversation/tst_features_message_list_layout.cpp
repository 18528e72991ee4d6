// The painted message list's layout in long rooms, drawn with the program's
// bubble painter: it measures only the rows near its viewport, opens with the
// newest row at the bottom, keeps rows in place while estimated heights above
// are corrected, lands a jump to a far message in view, lays out again at a
// new width, and repaints one row for an acknowledgement. New rows at the
// bottom enter by growing into place; a row dragged to the left replies.
#include "support/message_list_window.h"
#include "support/test_registry.h"

#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_interaction.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/messages/bubble/message_bubble.h"
#include "models/settings_service.h"
#include "ui/ov_motion.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Rows of mixed heights: short lines, long paragraphs and several lines.
ChatMessage layoutMessage(int n)
{
    ChatMessage m;
    m.mid = 500000 + n;
    m.id = QString::number(*m.mid);
    m.isMe = n % 3 == 0;
    m.senderUid = m.isMe ? 1 : 2;
    m.senderName = m.isMe ? QStringLiteral("Me") : QStringLiteral("Bob");
    m.timestamp = QDateTime::fromSecsSinceEpoch(1700000000 + qint64(n) * 400, Qt::UTC);
    m.roomSeq = n + 1;
    if (n % 7 == 0)
        m.text = QStringLiteral("A paragraph that wraps over several lines of the bubble at the list's width, "
                                "long enough that its height is far from a one-line guess. ")
                     .repeated(1 + n % 4);
    else if (n % 11 == 0)
        m.text = QStringLiteral("first line\nsecond line\nthird line\nfourth");
    else
        m.text = QStringLiteral("message %1").arg(n);
    return m;
}

QList<ChatMessage> layoutMessages(int count, int first = 0)
{
    QList<ChatMessage> list;
    list.reserve(count);
    for (int i = first; i < first + count; ++i)
        list << layoutMessage(i);
    return list;
}

struct LayoutFixture : ovtest::MessageListWindow {
    explicit LayoutFixture(const QList<ChatMessage>& room, QSize size = QSize(640, 700)) : MessageListWindow(size)
    {
        view->setRoomMessages(room);
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    int rowAtTop() const { return view->indexAt(QPoint(view->viewport()->width() / 2, 0)).row(); }
    // The height of the row's bubble laid out alone at the list's width.
    int aloneHeight(int row) const
    {
        MessageBubble alone(BubbleRowPainter::paramsFor(model()->messageAt(row), view->listDelegate()->contextAt(row),
                                                        painter().displayStyle()));
        return alone.layout(view->listDelegate()->rowWidth(), painter().environment());
    }
    // Every row on screen is as high as its bubble and follows the one above without a gap.
    void verifyVisibleRows() const
    {
        const int first = rowAtTop();
        QVERIFY(first >= 0);
        const int height = view->viewport()->height();
        for (int row = first; row < model()->rowCount() && rowRect(row).top() < height; ++row) {
            QCOMPARE(rowRect(row).height(), aloneHeight(row));
            if (row > first) QCOMPARE(rowRect(row).top(), rowRect(row - 1).bottom() + 1);
        }
    }
    bool lastRowAtBottom() const
    {
        const QRect last = rowRect(model()->rowCount() - 1);
        return view->isAtBottom() && last.bottom() == view->viewport()->height() - 1;
    }
};

// Collects what the list's viewport repaints.
class PaintRecorder : public QObject
{
public:
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// A move of the mouse with the left button held.
void moveHeld(QWidget* widget, const QPoint& position)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(position), QPointF(position), QPointF(widget->mapToGlobal(position)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

} // namespace

class TestFeaturesMessageListLayout : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("settings.json")));
        SettingsService::instance().init();
        MessageRowPainter::install([] { return std::make_unique<BubbleRowPainter>(); });
    }

    // The heights' running sums against a plain sum, through inserts, removals and single changes.
    void heightsAgreeWithPlainSums()
    {
        MessageListHeights heights;
        QList<int> plain;
        const auto verify = [&] {
            QCOMPARE(heights.count(), plain.size());
            int top = 0;
            for (int row = 0; row < plain.size(); ++row) {
                QCOMPARE(heights.top(row), top);
                QCOMPARE(heights.rowAt(top), row);
                QCOMPARE(heights.rowAt(top + plain[row] - 1), row);
                top += plain[row];
            }
            QCOMPARE(heights.total(), top);
            QCOMPARE(heights.rowAt(top), plain.size());
            QCOMPARE(heights.rowAt(-5), 0);
        };
        verify();
        for (int i = 0; i < 37; ++i)
            plain << 10 + (i * 7) % 23;
        heights.assign(plain);
        verify();
        heights.set(5, 100);
        plain[5] = 100;
        heights.set(36, 1);
        plain[36] = 1;
        verify();
        const QList<int> top = {3, 4, 5};
        heights.insert(0, top);
        plain = top + plain;
        heights.insert(20, {9});
        plain.insert(20, 9);
        heights.insert(heights.count(), {44, 45});
        plain << 44 << 45;
        verify();
        heights.set(0, 50);
        plain[0] = 50;
        heights.remove(0, 2);
        plain.remove(0, 2);
        heights.remove(10, 5);
        plain.remove(10, 5);
        verify();
        heights.set(heights.count() - 1, 7);
        plain.last() = 7;
        verify();

        // Rows of one common height, a few measured; rows added at the end one by one and several at once.
        heights.assignCommon(5000, 30);
        plain = QList<int>(5000, 30);
        for (int row : {0, 1, 4095, 4096, 4999}) {
            heights.set(row, 12 + row % 50);
            plain[row] = 12 + row % 50;
        }
        verify();
        for (int i = 0; i < 40; ++i) {
            heights.insert(heights.count(), {i % 3 == 0 ? 30 : 17 + i});
            plain << (i % 3 == 0 ? 30 : 17 + i);
        }
        heights.insert(heights.count(), {60, 30, 5});
        plain << 60 << 30 << 5;
        verify();
        heights.set(5020, 90);
        plain[5020] = 90;
        heights.set(4096, 30);
        plain[4096] = 30;
        verify();
        // In between and at the top: the measured rows move with their rows.
        heights.insert(4096, {1, 2});
        plain.insert(4096, 1);
        plain.insert(4097, 2);
        heights.remove(0, 3);
        plain.remove(0, 3);
        heights.insert(0, QList<int>(700, 30));
        plain = QList<int>(700, 30) + plain;
        verify();
        heights.remove(heights.count() - 10, 10);
        plain.remove(plain.size() - 10, 10);
        heights.insert(heights.count(), {44});
        plain << 44;
        verify();
    }

    // Opening measures the rows near the bottom only, whatever the room's length.
    void openLongRoom_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("5000") << 5000;
        QTest::newRow("50000") << 50000;
    }
    void openLongRoom()
    {
        QFETCH(int, rows);
        LayoutFixture f(layoutMessages(rows));
        QCOMPARE(f.model()->rowCount(), rows);
        QVERIFY(f.lastRowAtBottom());
        f.verifyVisibleRows();
        QVERIFY2(f.view->listDelegate()->measuredCount() < 200,
                 qPrintable(QString::number(f.view->listDelegate()->measuredCount())));
        QVERIFY2(f.painter().layoutCount() < 200, qPrintable(QString::number(f.painter().layoutCount())));
        // The scroll range is the rows' heights, estimated or measured.
        QCOMPARE(f.view->verticalScrollBar()->maximum(), f.view->rowHeights().total() - f.view->viewport()->height());
    }

    // Up to the first row of a long room and back down: the rows met on the
    // way are measured as they come, and the list ends where it should.
    void scrollToTopAndBack()
    {
        LayoutFixture f(layoutMessages(3000));
        QScrollBar* bar = f.view->verticalScrollBar();
        // Dragged to the top: the first row lands at the top once the rows there are measured.
        for (int i = 0; i < 4 && (bar->value() != 0 || f.rowAtTop() != 0); ++i) {
            bar->setValue(0);
            f.settle();
        }
        QCOMPARE(bar->value(), 0);
        QCOMPARE(f.rowAtTop(), 0);
        QCOMPARE(f.rowRect(0).top(), 0);
        QVERIFY(!f.view->followBottom());
        f.verifyVisibleRows();
        // A wheel's worth at a time through the first rows: each row on screen is right.
        for (int step = 0; step < 30; ++step) {
            bar->setValue(bar->value() + 120);
            f.settle();
        }
        f.verifyVisibleRows();
        // Back up the way it came: the painter still holds those rows, nothing is laid out again.
        const int layouts = f.painter().layoutCount();
        for (int step = 0; step < 8; ++step) {
            bar->setValue(bar->value() - 120);
            f.settle();
        }
        QCOMPARE(f.painter().layoutCount(), layouts);
        QVERIFY(f.painter().cachedCount() <= f.painter().cacheCapacity());
        f.view->scrollToNewest(false);
        f.settle();
        QVERIFY(f.lastRowAtBottom());
        QVERIFY(f.view->followBottom());
        f.verifyVisibleRows();
        QVERIFY(f.view->listDelegate()->measuredCount() < 400);
    }

    // An older page put above while the user reads: the row on screen stays
    // exactly where it is, and so it does while the estimated rows above
    // come into view and are measured.
    void prependKeepsAnchoredRow()
    {
        QList<ChatMessage> room = layoutMessages(2000, 301);
        LayoutFixture f(room);
        f.view->scrollTo(f.model()->index(40), QAbstractItemView::PositionAtTop);
        f.settle();
        QVERIFY(!f.view->followBottom());
        const QString key = f.model()->keyAt(f.rowAtTop());
        const int top = f.rowRect(f.rowAtTop()).top();

        const QList<ChatMessage> older = layoutMessages(300, 1);
        RoomChange change;
        change.steps << RoomChange::Step{RoomChange::Kind::inserted, 0, 300, older};
        room = older + room;
        const int measured = f.view->listDelegate()->measuredCount();
        f.view->applyRoomChange(change, room);
        f.settle();
        QCOMPARE(f.model()->rowCount(), 2300);
        QCOMPARE(f.rowRect(f.model()->rowOfKey(key)).top(), top);
        // Only the rows near the viewport were measured, not the page.
        QVERIFY(f.view->listDelegate()->measuredCount() - measured < 100);

        // Upwards into the new rows: every step moves what is on screen by the step exactly.
        QScrollBar* bar = f.view->verticalScrollBar();
        for (int step = 0; step < 40 && bar->value() > 200; ++step) {
            const int row = f.rowAtTop();
            const QString onTop = f.model()->keyAt(row);
            const int before = f.rowRect(row).top();
            bar->setValue(bar->value() - 90);
            f.settle();
            QCOMPARE(f.rowRect(f.model()->rowOfKey(onTop)).top(), before + 90);
        }
        f.verifyVisibleRows();

        // At the very top, a page whose last message continues the first row's
        // sender group: that row loses its name line, and its bubble stays put.
        for (int i = 0; i < 4 && (bar->value() != 0 || f.rowAtTop() != 0); ++i) {
            bar->setValue(0);
            f.settle();
        }
        QCOMPARE(f.rowAtTop(), 0);
        const QString first = f.model()->keyAt(0);
        const int firstHeight = f.rowRect(0).height();
        const int bubbleBottom = f.rowRect(0).bottom();
        QList<ChatMessage> page = layoutMessages(20, 5000);
        const ChatMessage& onTop = f.model()->messageAt(0);
        ChatMessage& joining = page.last();
        joining.senderUid = onTop.senderUid;
        joining.isMe = onTop.isMe;
        joining.senderName = onTop.senderName;
        joining.timestamp = onTop.timestamp.addSecs(-30);
        RoomChange more;
        more.steps << RoomChange::Step{RoomChange::Kind::inserted, 0, 20, page};
        room = page + room;
        f.view->applyRoomChange(more, room);
        f.settle();
        const int row = f.model()->rowOfKey(first);
        QCOMPARE(row, 20);
        QVERIFY2(f.rowRect(row).height() < firstHeight, "the row still shows its sender's name");
        QCOMPARE(f.rowRect(row).bottom(), bubbleBottom);
        f.verifyVisibleRows();
    }

    // A jump to a message far above (a quoted message) puts it in the middle of the view.
    void jumpToFarMessage_data()
    {
        QTest::addColumn<int>("target");
        QTest::newRow("near the top") << 3;
        QTest::newRow("far above") << 1200;
        QTest::newRow("tall row") << 2807;
    }
    void jumpToFarMessage()
    {
        QFETCH(int, target);
        LayoutFixture f(layoutMessages(5000));
        f.view->setFollowBottom(false);
        f.view->scrollTo(f.model()->index(target), QAbstractItemView::PositionAtCenter);
        f.settle();
        const QRect rect = f.rowRect(target);
        QCOMPARE(rect.height(), f.aloneHeight(target));
        QVERIFY(rect.intersects(f.view->viewport()->rect()));
        if (target > 20)
            QVERIFY2(std::abs(rect.center().y() - f.view->viewport()->height() / 2) <= 1,
                     qPrintable(QString::number(rect.center().y())));
        f.verifyVisibleRows();
        QVERIFY(f.view->listDelegate()->measuredCount() < 200);
    }

    // A narrower window lays the rows on screen out again, at the bottom it stays at the bottom.
    void widthChange()
    {
        LayoutFixture f(layoutMessages(4000));
        const int measured = f.view->listDelegate()->measuredCount();
        f.window.resize(420, 700);
        f.settle();
        QCOMPARE(f.view->listDelegate()->rowWidth(), f.view->viewport()->width());
        QVERIFY(f.lastRowAtBottom());
        f.verifyVisibleRows();
        QVERIFY(f.view->listDelegate()->measuredCount() - measured < 200);

        // Away from the bottom the row on top stays on top.
        f.view->scrollTo(f.model()->index(1000), QAbstractItemView::PositionAtTop);
        f.settle();
        const int row = f.rowAtTop();
        f.window.resize(640, 700);
        f.settle();
        QCOMPARE(f.rowAtTop(), row);
        f.verifyVisibleRows();
    }

    // An acknowledgement lays out and repaints its row only; a change that
    // makes a row taller moves the rows below it, at the bottom the list stays there.
    void oneChangedRow_data()
    {
        QTest::addColumn<bool>("taller");
        QTest::newRow("acknowledged") << false;
        QTest::newRow("edited longer") << true;
    }
    void oneChangedRow()
    {
        QFETCH(bool, taller);
        QList<ChatMessage> room = layoutMessages(5000);
        const int last = static_cast<int>(room.size()) - 2;
        room[last].isMe = true;
        room[last].clientMid = QStringLiteral("c-1");
        room[last].status = MessageStatus::pending;
        room[last].text = QStringLiteral("going out");
        LayoutFixture f(room);
        QVERIFY(f.lastRowAtBottom());
        const int layouts = f.painter().layoutCount();
        const int measured = f.view->listDelegate()->measuredCount();
        PaintRecorder recorder;
        f.view->viewport()->installEventFilter(&recorder);

        room[last].status = MessageStatus::sent;
        if (taller) room[last].text = QStringLiteral("going out\nwith\nmore\nlines");
        RoomChange change;
        change.steps << RoomChange::Step{RoomChange::Kind::changed, last, 1, {room[last]}};
        f.view->applyRoomChange(change, room);
        f.settle();
        QCOMPARE(f.painter().layoutCount(), layouts + 1);
        QCOMPARE(f.view->listDelegate()->measuredCount(), measured + 1);
        QVERIFY(f.lastRowAtBottom());
        f.verifyVisibleRows();
        if (!taller) QCOMPARE(recorder.painted.boundingRect(), f.rowRect(last));
        f.view->viewport()->removeEventFilter(&recorder);
    }

    // A message arriving at the bottom enters: its slot grows from nothing to
    // its full height while the list stays at its newest end. Without
    // animations it stands there at once.
    void newRowEnters_data()
    {
        QTest::addColumn<bool>("animations");
        QTest::newRow("animated") << true;
        QTest::newRow("animations off") << false;
    }
    void newRowEnters()
    {
        QFETCH(bool, animations);
        OVMotion::setAnimationsEnabled(animations);
        const auto restore = qScopeGuard([] { OVMotion::setAnimationsEnabled(true); });
        QList<ChatMessage> room = layoutMessages(40);
        LayoutFixture f(room);
        QVERIFY(f.lastRowAtBottom());
        room << layoutMessage(40);
        f.view->setMessages(room);
        const int row = static_cast<int>(room.size()) - 1;
        f.model()->setNewlyAppendedKeys({f.model()->keyAt(row)});
        const int full = f.aloneHeight(row);
        QVERIFY(full > 20);
        if (animations) {
            QVERIFY2(f.rowRect(row).height() < full / 2, qPrintable(QString::number(f.rowRect(row).height())));
            QTRY_VERIFY(f.rowRect(row).height() > full / 2 && f.rowRect(row).height() < full);
            QVERIFY(f.view->isAtBottom());
            QTRY_COMPARE(f.rowRect(row).height(), full);
        }
        QCOMPARE(f.rowRect(row).height(), full);
        QVERIFY(f.lastRowAtBottom());
        f.verifyVisibleRows();
    }

    // Dragging a row to the left past 22 % of the width asks for a reply to
    // it; the row springs back and stays. A shorter drag, a recalled message
    // and selection mode give no reply.
    void swipeLeftToReply_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<bool>("recalled");
        QTest::addColumn<bool>("selecting");
        QTest::addColumn<bool>("replies");
        QTest::newRow("past 22 %") << 0.3 << false << false << true;
        QTest::newRow("short of 22 %") << 0.15 << false << false << false;
        QTest::newRow("recalled message") << 0.4 << true << false << false;
        QTest::newRow("selection mode") << 0.4 << false << true << false;
    }
    void swipeLeftToReply()
    {
        QFETCH(double, share);
        QFETCH(bool, recalled);
        QFETCH(bool, selecting);
        QFETCH(bool, replies);
        QList<ChatMessage> room = layoutMessages(5);
        room[4].isDeleted = recalled; // bob's message: left-aligned, the right of its row is free
        LayoutFixture f(room);
        if (selecting) f.model()->setSelection(true, {});
        const int row = 4;
        const QString key = f.model()->keyAt(row);
        QSignalSpy replied(f.view, &MessageListView::replyRequested);
        QWidget* viewport = f.view->viewport();
        const QRect rect = f.rowRect(row);
        const QPoint start(rect.right() - 30, rect.center().y());
        QCOMPARE(
            f.view->rowPainter()
                .hitTest(start, rect, f.model()->messageAt(row), f.view->listDelegate()->contextAt(row), f.view->font())
                .kind,
            MessageBubble::HitKind::row); // beside the bubble, off its text
        const int distance = int(share * viewport->width());
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 6; ++step)
            moveHeld(viewport, start - QPoint(distance * step / 6, step % 2));
        const bool swipes = !recalled && !selecting;
        QCOMPARE(f.view->listDelegate()->swipeOffset(), swipes ? -distance : 0);
        if (swipes) {
            QCOMPARE(f.view->listDelegate()->swipeKey(), key);
            QVERIFY(!f.view->interaction()->longPressArmed());
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start - QPoint(distance, 0));
        QCOMPARE(replied.size(), replies ? 1 : 0);
        if (replies) QCOMPARE(replied.first().first().toString(), key);
        QTRY_COMPARE(f.view->listDelegate()->swipeOffset(), 0);
        QCOMPARE(f.model()->rowCount(), 5);
        QCOMPARE(f.rowRect(row), rect);
    }
};

ORVANE_TEST_MAIN(TestFeaturesMessageListLayout)
#include "tst_features_message_list_layout.moc"
