// The conversation's painted list against the test server: the newest page
// with the last row in view, paging older history at the top without moving
// what is on screen, following new messages at the bottom and not following
// them once the user has scrolled away. A picture opened from the list pages
// through the room's other pictures in the viewer.
#include "support/conversation_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "chat/chat_data_service.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_list_screen.h"
#include "features/conversation/chat_list_widget.h"
#include "features/conversation/chat_shell_screen.h"
#include "features/conversation/contact_list_model.h"
#include "features/conversation/contact_list_widget.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/conversation_screens.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/room_list_model.h"
#include "features/messages/media/image_lightbox.h"
#include "route_families.h"
#include "shell/route_screen_registry.h"
#include "ui/pull_to_refresh.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using convtest::Fixture;

namespace {

// The figure is a running total that already includes the requests made while the screen opened,
// so a caller reads it before an action and compares the difference afterwards.
int historyRequestCount(Fixture& f)
{
    return f.server().requestCount(QStringLiteral("/message/history"));
}

// Puts the messages on the server before the screen exists, so the first page the screen asks for
// already holds them. The result is null when the screen isn't ready within ten seconds, and
// callers must check it before use. They also declare the fixture first, so that the screen, which
// works on the fixture's sessions, is destroyed before it.
std::unique_ptr<ChatDetailScreen> openWithHistory(Fixture& f, int count)
{
    // The messages are a minute apart and must all lie in the past, or a message pushed live would
    // not be the newest. With 500 of them the last one is 499 * 60 = 29940 seconds after the
    // start, still about 70000 seconds ago.
    const double start = static_cast<double>(QDateTime::currentSecsSinceEpoch()) - 100000;
    // One message in seven gets a long body, which gives rows of different heights. The number
    // decides which: 499 % 7 is 2, so message 499 stays plain and a test can compare its whole
    // text with "message 499".
    for (int i = 0; i < count; ++i)
        f.addFromBob(QStringLiteral("message %1%2")
                         .arg(i)
                         .arg(i % 7 == 0 ? QStringLiteral(" with a longer body that wraps onto a second line of the "
                                                          "bubble when the window is narrow")
                                         : QString()),
                     start + i * 60);
    auto screen = std::make_unique<ChatDetailScreen>(f.bobRoom(), chatDetailServices(f.sessions));
    screen->resize(800, 600);
    screen->show();
    // The wait runs the event loop, which the replies need. It asks for the room and the page as
    // well as for rows, because the tests read all three from the screen without waiting again.
    const bool ready = QTest::qWaitFor(
        [&] {
            return screen->controller()->room().has_value() && screen->controller()->newestPageLoaded() &&
                   screen->messageList()->listModel()->rowCount() > 0;
        },
        10000);
    // The explicit move is needed because a local named inside a conditional expression isn't
    // moved implicitly, and a unique_ptr can't be copied. After a timeout the half-loaded screen
    // is destroyed here.
    return ready ? std::move(screen) : nullptr;
}

// Wheel turns as the window system delivers them: what a list does not take
// goes on to the widgets around it.
void wheelUp(QWidget* target, int times)
{
    for (int i = 0; i < times; ++i) {
        // An angle delta of +120 is one notch of an ordinary wheel, turned away from the user,
        // which scrolls towards the top. The pixel delta is left at zero.
        QWheelEvent wheel(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), QPoint(0, 0), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Qt hands an ignored wheel event on to parent widgets only when it counts as coming from
        // the window system. The flag is protected, hence the test library's helper class, and the
        // event goes straight to notify() because sendEvent() would clear the flag again.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::instance()->notify(target, &wheel);
    }
}

// An own picture with its bytes in memory, as right after sending it.
ChatMessage ownPicture(qint64 uid, int n, const QColor& color)
{
    ChatMessage m;
    // Each n gives its own message id, and the id and client id share one text. That text is the
    // key the picture test later uses to find the row, so both must stay in step with the
    // "picture-1" it looks up.
    m.mid = 900001 + n;
    m.id = QStringLiteral("picture-%1").arg(n);
    m.clientMid = m.id;
    m.isMe = true;
    m.senderUid = uid;
    m.type = MessageType::image;
    m.text = QStringLiteral("[IMAGE]");
    // One second more per picture keeps pictures made in the same instant in the order of n, and
    // below the seeded history, which is hours old.
    m.timestamp = QDateTime::currentDateTimeUtc().addSecs(n);
    m.status = MessageStatus::sent;
    MessageMedia media;
    media.path = QStringLiteral("picture-%1.png").arg(n);
    // The image is made in the same size as the width and height given below, so the size the row
    // reserves and the decoded picture agree.
    media.bytes = ovtest::pngBytes(160, 120, color);
    media.width = 160;
    media.height = 120;
    media.mimeType = QStringLiteral("image/png");
    m.media = media;
    return m;
}

// A viewport point on the row's picture (none when the row shows none).
std::optional<QPoint> picturePoint(MessageListView* list, int row)
{
    // Finds the picture by asking the row's own hit test instead of working out the bubble's
    // layout, so the helper holds for any placement. The row must exist, since its message is read
    // without a check.
    const MessageListModel* model = list->listModel();
    const QRect rect = list->visualRect(model->index(row));
    // A probe at every third pixel is dense enough for any picture at least three pixels wide and
    // high, and costs a ninth of the hit tests. An empty rectangle ends before its first probe.
    for (int y = rect.top(); y <= rect.bottom(); y += 3)
        for (int x = rect.left(); x <= rect.right(); x += 3) {
            // The rectangle, the context and the font all go into the hit test, because the
            // position of the picture in the row depends on them. Other values would describe a
            // layout that isn't on screen.
            const MessageRowHit hit = list->rowPainter().hitTest(QPoint(x, y), rect, model->messageAt(row),
                                                                 list->listDelegate()->contextAt(row), list->font());
            if (hit.kind == MessageBubble::HitKind::image) return QPoint(x, y);
        }
    // No result can also mean that the row isn't laid out yet, so a caller may simply ask again
    // until a point turns up.
    return std::nullopt;
}

// Only the bottom edge of the last row has to be inside the viewport; a tall row may begin above
// it. One pixel of slack allows for rounding, and a row without a rectangle counts as not visible.
bool lastRowVisible(MessageListView* list)
{
    const int last = list->listModel()->rowCount() - 1;
    const QRect rect = list->visualRect(list->listModel()->index(last));
    return rect.isValid() && rect.bottom() <= list->viewport()->height() + 1 && rect.bottom() > 0;
}

} // namespace

// Each slot is a test of its own with its own fixture, and the class has no fields to carry
// anything over. The process-wide settings some tests replace (layout queries, navigation
// handlers, the row painter) do outlive a test, so those tests put them back.
class TestFeaturesChatScroll : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newestPageShowsTheLastRowAndPagesOlderInPlace();
    void newMessagesFollowOnlyAtTheBottom();
    void liveMessageIntoALongRoomIsOneInsertAndOneCut();
    void shellShowsTheSidebarBesideTheConversation();
    void pulledListsReloadFromTheServer();
    void liveMessageMovesItsRoomRowInPlace();
    void contactRowsFollowFriendChanges();
    void pictureOpensAmongTheRoomsPictures();
};

void TestFeaturesChatScroll::newestPageShowsTheLastRowAndPagesOlderInPlace()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openWithHistory(f, 500);
    QVERIFY(screen);
    MessageListView* list = screen->messageList();
    // A page is 50 messages, so of the 500 on the server the list starts with 450 to 499, and row
    // 49 is the newest.
    QCOMPARE(list->listModel()->rowCount(), 50);
    QCOMPARE(list->listModel()->messageAt(49).text, QStringLiteral("message 499"));
    QVERIFY(list->isAtBottom());
    QVERIFY(lastRowVisible(list));
    QVERIFY(screen->controller()->hasMore());

    // The user scrolls to the top: exactly one more page, and what is on screen stays put.
    QTest::qWait(50);
    // Read after the short wait above, so that a request still left over from opening the screen
    // isn't counted as one caused by the scroll.
    const int before = historyRequestCount(f);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->minimum());
    // The anchor pairs the key of the row at the top with its offset. It is taken before the event
    // loop runs again, so the older page can't have arrived yet, and the key still finds the row
    // after the page has shifted every row number.
    const auto anchor = list->topAnchor();
    QVERIFY(anchor.has_value());
    // Measured at the row's bottom edge: the bubble sits there, while the space above it
    // shrinks when the row now continues the sender group of the page above.
    const int bottomBefore = list->visualRect(list->listModel()->index(0)).bottom();
    QTRY_COMPARE_WITH_TIMEOUT(list->listModel()->rowCount(), 100, 10000);
    QTRY_VERIFY(!screen->controller()->isLoadingOlder());
    // The count below must be exactly one. This pause gives a second, unwanted request time to
    // show itself; without it the check could pass too early.
    QTest::qWait(200);
    QCOMPARE(historyRequestCount(f) - before, 1);
    const int row = list->listModel()->rowOfKey(anchor->first);
    // Fifty rows went in above, so what was row 0 must now be row 50 or later.
    QVERIFY(row >= 50);
    const int bottom = list->visualRect(list->listModel()->index(row)).bottom();
    QVERIFY2(std::abs(bottom - bottomBefore) <= 2,
             qPrintable(QStringLiteral("moved from %1 to %2").arg(bottomBefore).arg(bottom)));
    // Paging older history in must leave following off, or the next change at the bottom would
    // pull the reader down.
    QVERIFY(!list->followBottom());
}

void TestFeaturesChatScroll::newMessagesFollowOnlyAtTheBottom()
{
    Fixture f;
    QVERIFY(f.startOnline());
    // Sixty messages are more than one page, so the list is far taller than the 600-pixel window.
    // The step of 600 away from the bottom further down needs that much scroll range.
    auto screen = openWithHistory(f, 60);
    QVERIFY(screen);
    MessageListView* list = screen->messageList();
    QVERIFY(list->isAtBottom());
    QVERIFY(!list->backToBottomButton()->isVisible());

    // At the bottom a new message comes into view: one row inserted at the end, nothing else.
    const int rows = list->listModel()->rowCount();
    // The spies are attached after the first page has loaded, so they see the effect of the pushed
    // message alone. A reset or a layout change would also end with the right row count, which is
    // why their absence is checked separately.
    QSignalSpy resets(list->listModel(), &QAbstractItemModel::modelReset);
    QSignalSpy layouts(list->listModel(), &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(list->listModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(list->listModel(), &QAbstractItemModel::rowsRemoved);
    f.pushFromBob(QStringLiteral("fresh at the bottom"));
    QTRY_COMPARE_WITH_TIMEOUT(list->listModel()->rowCount(), rows + 1, 10000);
    QTRY_VERIFY(list->isAtBottom());
    QVERIFY(lastRowVisible(list));
    QCOMPARE(resets.count(), 0);
    QCOMPARE(layouts.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(inserted.count(), 1);
    // rowsInserted carries the parent, the first and the last row. With 50 rows before the push
    // both numbers are 50: a single row behind the old last one.
    QCOMPARE(inserted.first().at(1).toInt(), rows);
    QCOMPARE(inserted.first().at(2).toInt(), rows);

    // Scrolled well away, a new message does not move the list; the button shows.
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(bar->maximum() - 600);
    // Checked without waiting: following has to stop with the scroll itself, because a message may
    // arrive right after it. The button may take a moment to appear and is polled.
    QVERIFY(!list->followBottom());
    QTRY_VERIFY(list->backToBottomButton()->isVisible());
    QVERIFY(screen->showBackToBottom());
    const auto anchor = list->topAnchor();
    f.pushFromBob(QStringLiteral("arrives while reading above"));
    QTRY_COMPARE_WITH_TIMEOUT(list->listModel()->rowCount(), rows + 2, 10000);
    // The row count changes before the view has necessarily finished its layout, so the pause lets
    // a late jump happen before the position is compared.
    QTest::qWait(400);
    QVERIFY(!list->isNearBottom());
    // Both halves of the anchor are compared, since the same top row could still have moved by
    // part of its height.
    QCOMPARE(list->topAnchor()->first, anchor->first);
    QVERIFY(std::abs(list->topAnchor()->second - anchor->second) <= 2);

    // The button scrolls back and following resumes.
    list->backToBottomButton()->click();
    QTRY_VERIFY(list->isAtBottom());
    QTRY_VERIFY(!list->backToBottomButton()->isVisible());
    QVERIFY(list->followBottom());
}

void TestFeaturesChatScroll::liveMessageIntoALongRoomIsOneInsertAndOneCut()
{
    Fixture f;
    QVERIFY(f.startOnline());
    // The limits are taken from the service, so the test follows when they are changed. All
    // expected rows below are worked out from them.
    const int threshold = ChatDataService::kRoomTrimThreshold;
    // This start leaves room for 8333 messages a minute apart before their times would reach the
    // present; the start used in openWithHistory would allow 1666.
    const double start = static_cast<double>(QDateTime::currentSecsSinceEpoch()) - 500000;
    for (int i = 0; i < threshold; ++i)
        f.addFromBob(QStringLiteral("message %1").arg(i), start + i * 60);
    auto screen = std::make_unique<ChatDetailScreen>(f.bobRoom(), chatDetailServices(f.sessions));
    screen->resize(800, 600);
    screen->show();
    QTRY_VERIFY_WITH_TIMEOUT(screen->controller()->newestPageLoaded(), 10000);
    MessageListView* list = screen->messageList();
    MessageListModel* model = list->listModel();
    QTRY_VERIFY(model->rowCount() > 0);

    // The room paged back to the cache's threshold: the older messages put above the newest page.
    const QList<ChatMessage>* newest = f.model().cache().find(f.bobRoom());
    QVERIFY(newest && !newest->isEmpty());
    // The conversation is named here from bob's side, by his id and the room as he addresses it,
    // which is the signed-in user's.
    const QString key = ovtest::TestData::conversationKey(f.bob, QStringLiteral("U") + QString::number(f.uid()));
    QList<ChatMessage> history;
    for (const ovtest::TestMessage& stored : f.server().data().messages(key)) {
        // The server's list is taken up to the first message the newest page already holds, so
        // none appears twice. This relies on ascending sequence numbers. Should the first cached
        // message have no number, the fallback of 0 stops the loop at once and the size check
        // below fails.
        if (stored.seq >= newest->first().roomSeq.value_or(0)) break;
        history << chatdata::incoming(stored.mid, stored.seq, f.bob, stored.content, qint64(stored.time));
    }
    // The page is copied out of the cache before setMessages() replaces the room's list. The
    // pointer must not be used after that call.
    history += *newest;
    QCOMPARE(history.size(), threshold);
    f.model().history().setMessages(f.bobRoom(), history);
    // QList shares its data between copies until one is written. Letting go of this one keeps the
    // test from holding a second reference to the long list while the live message is handled.
    history.clear();
    QTRY_COMPARE(model->rowCount(), threshold);
    list->scrollToNewest(false);
    QTRY_VERIFY(list->isAtBottom());
    QTest::qWait(100);
    // Kept to prove later that the key of a removed row no longer finds anything.
    const QString oldestKey = model->keyAt(0);

    // The message that makes the room too long: one row in at the end, the oldest out in one range.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    f.pushFromBob(QStringLiteral("over the threshold"));
    const int target = ChatDataService::kRoomTrimTarget;
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), target, 10000);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(layouts.count(), 0);
    QCOMPARE(inserted.count(), 1);
    // The insert is reported at the old row count, which shows that the message goes in before the
    // old rows are cut. The other way round, the insert would have a lower row number.
    QCOMPARE(inserted.first().at(1).toInt(), threshold);
    QCOMPARE(inserted.first().at(2).toInt(), threshold);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 0);
    // With a threshold of 10 and a target of 6, the new message makes 11 rows, and removing rows 0
    // to 4 leaves 6. The first one left is then message 5, which is 10 + 1 - 6 as in the check on
    // row 0 below.
    QCOMPARE(removed.first().at(2).toInt(), threshold - target);
    QCOMPARE(model->messageAt(target - 1).text, QStringLiteral("over the threshold"));
    QCOMPARE(model->messageAt(0).text, QStringLiteral("message %1").arg(threshold + 1 - target));
    // Taking rows off the front shifts every remaining row number, so the lookup from key to row
    // has to shift too. Both ends and the middle are tried, where an error of one would show.
    for (const int row : {0, 1, target / 2, target - 2, target - 1})
        QCOMPARE(model->rowOfKey(model->keyAt(row)), row);
    QCOMPARE(model->rowOfKey(oldestKey), -1);
    QTRY_VERIFY(list->isAtBottom());
    QVERIFY(lastRowVisible(list));

    // The rows after the cut keep working: the next message is one more row.
    inserted.clear();
    // Only these two spies start afresh. The one for resets goes on counting, so its zero below
    // covers the cut and the message after it.
    removed.clear();
    f.pushFromBob(QStringLiteral("after the cut"));
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), target + 1, 10000);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model->rowOfKey(model->keyAt(target)), target);
    QTRY_VERIFY(list->isAtBottom());
    QVERIFY(lastRowVisible(list));
}

void TestFeaturesChatScroll::shellShowsTheSidebarBesideTheConversation()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 carol = f.server().addUser(QStringLiteral("carol"), QStringLiteral("peer-password"));
    ovtest::TestMessage fromCarol;
    fromCarol.room = QStringLiteral("U") + QString::number(f.uid());
    fromCarol.senderUid = carol;
    fromCarol.content = QStringLiteral("Are we still on for Friday?");
    fromCarol.time = static_cast<double>(QDateTime::currentSecsSinceEpoch()) - 3600;
    // The message is written straight into the server's data, so the client learns of carol's room
    // only when the rooms are loaded below.
    f.server().data().addMessage(fromCarol);
    RouteScreenRegistry::instance().setLayoutQueries([] { return true; }, [] { return false; });
    QString location = QStringLiteral("/chat/") + f.bobRoom();
    // Both lambdas refer to the local variable, which stands in for the router's current location:
    // the handler writes it and the query reads it back.
    ConversationNavigation::setLocationQuery([&location] { return location; });
    ConversationNavigation::setHandler([&location](const QString& to, bool) { location = to; });

    // release() gives the screen up as a plain pointer, which is then handed to the shell; the
    // test must not delete it. A screen that failed to open comes out as null and is caught by the
    // next check.
    auto* detail = openWithHistory(f, 40).release();
    QVERIFY(detail);
    ChatShellScreen shell(holderWithoutSession(), detail);
    shell.resize(1280, 800);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    QCoro::waitFor(f.model().roomLoader().loadContactsAndRooms());
    QVERIFY(shell.sidebar());
    QTRY_VERIFY(shell.sidebar()->chatList()->roomModel()->rowCount() >= 2);
    QCOMPARE(shell.sidebar()->width(), 320);
    shell.sidebar()->chatList()->refreshSelection();
    // The selected room is derived from the location query, which still names bob's room at this
    // point.
    QCOMPARE(shell.sidebar()->chatList()->roomModel()->selectedRoomId(), f.bobRoom());
    detail->inputBar()->field()->setPlainText(QStringLiteral("See you there @"));
    QTest::qWait(300);
    // Set this variable to an existing directory to get a picture of the shell. Saving into a
    // missing directory fails the test, while an unset variable skips the step.
    const QString dir = qEnvironmentVariable("CONV_SHOT_DIR");
    if (!dir.isEmpty()) QVERIFY(shell.grab().save(dir + QStringLiteral("/chat_shell_conversation.png")));

    // A row tap replaces the branch location with the room.
    RoomListModel* rooms = shell.sidebar()->chatList()->roomModel();
    const int carolRow = rooms->rowOfRoom(QStringLiteral("U") + QString::number(carol));
    QVERIFY(carolRow >= 0);
    QListView* list = shell.sidebar()->chatList()->listView();
    // visualRect() is in viewport coordinates and an item view takes its mouse events on the
    // viewport, so the click goes there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rooms->index(carolRow)).center());
    QCOMPARE(location, QStringLiteral("/chat/U") + QString::number(carol));
    // Empty functions replace the ones that refer to the local location, which ends with this
    // function.
    ConversationNavigation::setHandler({});
    ConversationNavigation::setLocationQuery({});
    RouteScreenRegistry::instance().setLayoutQueries([] { return false; }, [] { return false; });
}

void TestFeaturesChatScroll::pulledListsReloadFromTheServer()
{
    Fixture f;
    QVERIFY(f.startOnline());
    SessionHolder sessions; // the friends' presence is the session's
    sessions.begin(testSessionFoundation(f.session.clock));
    ChatListScreen screen(sessions);
    screen.resize(420, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // The screen loads its lists on its own when it opens. That load has to end first, or its
    // requests would be counted with those of the pull.
    QTRY_VERIFY_WITH_TIMEOUT(!ChatDataService::instance().list().isLoading(), 10000);
    screen.setCurrentTab(0);
    QTRY_VERIFY(screen.chatList()->listView()->isVisible() || screen.chatList()->placeholder());
    const int roomsBefore = screen.chatList()->roomModel()->rowCount();

    // Carol writes and becomes a friend; nothing is pushed, so only a reload shows her.
    const qint64 carol = f.server().addUser(QStringLiteral("carol"), QStringLiteral("peer-password"));
    f.addFrom(carol, QStringLiteral("Hello from carol"), static_cast<double>(QDateTime::currentSecsSinceEpoch()));
    ovtest::makeFriends(f.server(), f.uid(), carol);
    const int listsBefore = f.server().requestCount(QStringLiteral("/chat/list"));
    const int presenceBefore = f.server().requestCount(QStringLiteral("/friend/presence"));
    // An account without rooms shows the placeholder and not the list. The wheel has to turn over
    // whichever is on screen, because a pull must work from both.
    QWidget* shown = screen.chatList()->listView()->isVisible() ? screen.chatList()->listView()->viewport()
                                                                : screen.chatList()->placeholder();
    wheelUp(shown, 3);
    // Checked directly after the wheel turns: the refresh starts with the gesture, not at some
    // later event.
    QVERIFY(screen.chatsPull()->isRefreshing());
    QTRY_VERIFY_WITH_TIMEOUT(!screen.chatsPull()->isRefreshing(), 10000);
    // One pull makes exactly one request for the rooms and one for the friends' presence, so a
    // doubled reload fails here.
    QCOMPARE(f.server().requestCount(QStringLiteral("/chat/list")), listsBefore + 1);
    QCOMPARE(f.server().requestCount(QStringLiteral("/friend/presence")), presenceBefore + 1);
    QCOMPARE(screen.chatList()->roomModel()->rowCount(), roomsBefore + 1);
    QVERIFY(screen.chatList()->roomModel()->rowOfRoom(QStringLiteral("U") + QString::number(carol)) >= 0);

    // The contacts tab is pulled the same way.
    const qint64 dave = f.server().addUser(QStringLiteral("dave"), QStringLiteral("peer-password"));
    f.addFrom(dave, QStringLiteral("Hello from dave"), static_cast<double>(QDateTime::currentSecsSinceEpoch()));
    ovtest::makeFriends(f.server(), f.uid(), dave);
    screen.setCurrentTab(1);
    // The names are read again at each call, which lets the same check serve for "not yet" now and
    // be polled after the pull.
    const auto hasDave = [&] { return screen.contactList()->names().contains(QStringLiteral("dave")); };
    QVERIFY(!hasDave());
    QListView* contacts = screen.contactList()->listView();
    wheelUp(contacts->viewport(), 3);
    QVERIFY(screen.contactsPull()->isRefreshing());
    QTRY_VERIFY_WITH_TIMEOUT(!screen.contactsPull()->isRefreshing(), 10000);
    // Counted from the same baseline as the first pull, so the two pulls together must have made
    // two requests.
    QCOMPARE(f.server().requestCount(QStringLiteral("/chat/list")), listsBefore + 2);
    QTRY_VERIFY(hasDave());

    // A list scrolled down scrolls back up instead.
    const int lists = f.server().requestCount(QStringLiteral("/chat/list"));
    // A few contacts fit the window without scrolling. Squeezing the list to 30 pixels gives it a
    // scroll range, which this case needs.
    contacts->setMaximumHeight(30);
    QTRY_VERIFY(contacts->verticalScrollBar()->maximum() > 0);
    contacts->verticalScrollBar()->setValue(contacts->verticalScrollBar()->maximum());
    wheelUp(contacts->viewport(), 1);
    QVERIFY(!screen.contactsPull()->isRefreshing());
    QCOMPARE(f.server().requestCount(QStringLiteral("/chat/list")), lists);
}

void TestFeaturesChatScroll::liveMessageMovesItsRoomRowInPlace()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    const qint64 carol = f.server().addUser(QStringLiteral("carol"), QStringLiteral("peer-password"));
    const QString carolRoom = QStringLiteral("U") + QString::number(carol);
    // Bob's message is ten minutes old and carol's one minute, so carol starts in row 0 and bob in
    // row 1. His new message must then swap them.
    f.addFromBob(QStringLiteral("older from bob"), now - 600);
    f.addFrom(carol, QStringLiteral("newer from carol"), now - 60);
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());

    ChatListWidget list(holderWithoutSession());
    list.resize(400, 600);
    list.show();
    RoomListModel* model = list.roomModel();
    QTRY_COMPARE(model->rowOfRoom(carolRoom), 0);
    QCOMPARE(model->rowOfRoom(f.bobRoom()), 1);
    const qint64 unreadBefore = model->roomAt(1)->unreadCount;

    // The tester checks the model's signals and indexes at every change and reports a broken rule
    // as a test failure. It has to exist before the message arrives.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    int bobPreviews = 0;
    QObject::connect(&ChatDataService::instance(), &ChatDataService::delivered, &list, [&](const ChatChanges& changes) {
        // The flags of one delivery are combined, so a delivery counts once however much of the
        // room it changes. The expected total of 1 therefore means the preview came in a single
        // delivery.
        if (changes.room(f.bobRoom()) & RoomChangeFlag::lastMessage) ++bobPreviews;
    });

    f.pushFromBob(QStringLiteral("newest from bob"));
    QTRY_COMPARE_WITH_TIMEOUT(model->rowOfRoom(f.bobRoom()), 0, 10000);
    QCOMPARE(model->roomAt(0)->lastMessage, std::optional<QString>(QStringLiteral("newest from bob")));
    QCOMPARE(model->roomAt(0)->unreadCount, unreadBefore + 1);
    QCOMPARE(model->rowOfRoom(carolRoom), 1);
    QCOMPARE(bobPreviews, 1);
    // A removal followed by an insertion would show the same order, but only a move lets
    // selections and persistent indexes stay with the row.
    QCOMPARE(moved.count(), 1);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(inserted.count(), 0);
}

void TestFeaturesChatScroll::contactRowsFollowFriendChanges()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 carol = f.server().addUser(QStringLiteral("carol"), QStringLiteral("peer-password"));
    const qint64 dave = f.server().addUser(QStringLiteral("dave"), QStringLiteral("peer-password"));
    const QString daveRoom = QStringLiteral("U") + QString::number(dave);
    ovtest::makeFriends(f.server(), f.uid(), carol);
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());

    ContactListWidget contacts(holderWithoutSession());
    contacts.resize(400, 600);
    contacts.show();
    ContactListModel* model = contacts.contactModel();
    QTRY_VERIFY(contacts.names().contains(QStringLiteral("carol")));
    const int before = model->rowCount();

    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy redrawn(model, &QAbstractItemModel::dataChanged);

    // Dave accepts: one row more, the others stay.
    ovtest::makeFriends(f.server(), f.uid(), dave);
    // makeFriends() changes the server only. The client is told here, the way an accepted request
    // would reach it.
    QCoro::waitFor(ChatDataService::instance().roomLoader().addFriendToContacts(dave));
    QTRY_COMPARE(model->rowCount(), before + 1);
    QCOMPARE(model->contactAt(model->rowOfRoom(daveRoom))->name, QStringLiteral("dave"));
    QCOMPARE(inserted.count(), 1);

    // A new alias redraws his row in place.
    const OvJson alias{{"scope", "room"}, {"room_id", toStd(daveRoom)}, {"alias", "Dee"}};
    QCoro::waitFor(ChatDataService::instance().preferences().applyRemoteRoomPreference(alias));
    QTRY_COMPARE(model->contactAt(model->rowOfRoom(daveRoom))->name, QStringLiteral("Dee"));
    QVERIFY(contacts.names().contains(QStringLiteral("Dee")));
    // The count runs from before dave was added, so it also shows that his insertion redrew no
    // other row.
    QCOMPARE(redrawn.count(), 1);

    // Leaving the list takes his row only.
    QCoro::waitFor(ChatDataService::instance().roomLoader().removeRoom(daveRoom));
    QTRY_COMPARE(model->rowCount(), before);
    QCOMPARE(model->rowOfRoom(daveRoom), -1);
    QVERIFY(contacts.names().contains(QStringLiteral("carol")));
    // Again a total for the whole test: neither the new friend nor the alias took a row out along
    // the way.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(resets.count(), 0);
}

void TestFeaturesChatScroll::pictureOpensAmongTheRoomsPictures()
{
    // The painter is chosen through a process-wide factory, and the real bubbles are needed here,
    // since the hit test has to find pictures. It is installed before the screen is built.
    MessageRowPainter::install([] { return std::make_unique<BubbleRowPainter>(); });
    // The guard also runs when a check fails and returns early. Being declared before the fixture
    // and the screen, it is destroyed after them, so the painter isn't switched while the list
    // still lives.
    const auto plain = qScopeGuard([] { MessageRowPainter::install({}); });
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openWithHistory(f, 3);
    QVERIFY(screen);
    const QList<QColor> colors{Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < colors.size(); ++i)
        ChatDataService::instance().live().addSentMessage(f.bobRoom(), ownPicture(f.uid(), i, colors[i]));
    MessageListView* list = screen->messageList();
    QTRY_COMPARE(list->listModel()->rowCount(), 6);
    // Three texts and three pictures make six rows, but the gallery takes the pictures only. Its
    // positions are therefore not row numbers.
    QTRY_COMPARE(list->gallery().items.size(), 3);

    // The middle picture opens the viewer on itself, with the room's others beside it.
    const int row = list->listModel()->rowOfKey(QStringLiteral("picture-1"));
    QVERIFY(row >= 0);
    list->scrollTo(list->listModel()->index(row), QAbstractItemView::PositionAtCenter);
    std::optional<QPoint> at;
    QTRY_VERIFY((at = picturePoint(list, row)).has_value()); // once the new rows have grown into place
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *at);
    ImageLightbox* viewer = nullptr;
    // The viewer is looked up among the children of the window and not of the screen, and is
    // polled because the click needn't have created it by the time it returns.
    QTRY_VERIFY((viewer = screen->window()->findChild<ImageLightbox*>()) != nullptr);
    QCOMPARE(viewer->pageCount(), 3);
    // picture-1 is the second of the three, so the viewer must open at index 1 and not on the
    // first page.
    QCOMPARE(viewer->currentIndex(), 1);
    QCOMPARE(viewer->item(0).media.path, QStringLiteral("picture-0.png"));
    QCOMPARE(viewer->item(2).media.path, QStringLiteral("picture-2.png"));
    viewer->goToPage(2);
    QCOMPARE(viewer->currentIndex(), 2);
    viewer->deleteLater();
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included below for its meta-object to be built.
ORVANE_TEST_MAIN(TestFeaturesChatScroll)
#include "tst_features_chat_scroll.moc"
