// Unread counts on a new device, over the composed program: a fresh profile
// (empty message store, no saved sync points) signs in while the server holds
// 51 unseen messages; the conversation list shows the server's count, live
// messages that arrive afterwards add to it, and a read report clears it on
// the server.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/room_list_model.h"
#include "features/conversation/room_tile_delegate.h"
#include "features/main/main_section_nav.h"
#include "shell/app_foreground_service.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "storage/local_message_store.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLoggingCategory>
#include <QTest>

namespace {

const ChatRoom* listed(const QString& roomId)
{
    for (const ChatRoom& room : ChatDataService::instance().list().rooms()) {
        if (room.id == roomId) return &room;
    }
    return nullptr;
}

qint64 unreadOf(const QString& roomId)
{
    const ChatRoom* room = listed(roomId);
    return room ? room->unreadCount : -1;
}

// The count the conversation list's row of the room shows.
qint64 shownUnread(OrvaneApp& app, const QString& roomId)
{
    for (QAbstractItemView* view : app.findChildren<QAbstractItemView*>()) {
        auto* model = qobject_cast<RoomListModel*>(view->model());
        if (!model || !view->isVisible()) continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            const ChatRoom* room = model->roomAt(row);
            if (room && room->id == roomId) return room->unreadCount;
        }
    }
    return -1;
}

// The "message.read" packets alice's socket sent for the room, as their last_mid.
QList<qint64> readReports(convtest::Fixture& f, const QString& roomId)
{
    QList<qint64> mids;
    for (const auto& received : f.ws().received()) {
        const OvJson& packet = received.packet;
        if (received.uid != f.uid() || jsonString(packet, "type") != QLatin1String("message.read")) continue;
        if (jsonString(packet, "room_id") == roomId) mids << packet.value("last_mid", qint64(-1));
    }
    return mids;
}

// The signed-in program in front, showing the conversation at its newest end.
std::unique_ptr<OrvaneApp> openInFront(const QString& roomId)
{
    scenario::quietFirstRunPrompts();
    composeApplication();
    auto app = scenario::openSignedInApp(QSize(1000, 700));
    if (!app) return app;
    AppForegroundService::instance().resetForTests();
    AppForegroundService::instance().initialize(app.get());
    app->show();
    app->activateWindow();
    QApplication::setActiveWindow(app.get());
    if (!QTest::qWaitForWindowActive(app.get())) return {};
    app->router()->go(QStringLiteral("/chat/") + roomId);
    const auto opened = [&app] {
        auto* chat = app->findChild<ChatDetailScreen*>();
        return chat && chat->controller()->newestPageLoaded() && chat->isVisible() &&
               chat->messageList()->isNearBottom();
    };
    if (!QTest::qWaitFor(opened, 10000)) return {};
    // The program's own connection is up and the list it loaded once that
    // connection settled is in, so that what is pushed from now on reaches the
    // open room live and no list answer from before it overtakes the read report.
    const auto settled = [&app] {
        return scenario::programSocketAuthenticated(*app) && !ChatDataService::instance().list().isLoading();
    };
    if (!QTest::qWaitFor(settled, 10000)) return {};
    return app;
}

} // namespace

class TestUnreadCounts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void freshDeviceShowsTheServersCountsAndAddsLiveOnes();
    void ownNewestMessageStillReportsWhatWasRead();
    void repairedGapInTheOpenRoomIsNotUnread();
    void cleanup();
};

void TestUnreadCounts::cleanup()
{
    AppForegroundService::instance().resetForTests();
}

void TestUnreadCounts::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestUnreadCounts::freshDeviceShowsTheServersCountsAndAddsLiveOnes()
{
    convtest::Fixture f;
    // 51 messages from bob, none read, before this device ever signed in.
    QVERIFY(f.start());
    f.bob = f.server().addUser(QStringLiteral("bob"), QStringLiteral("peer-password"));
    QVERIFY(f.bob > 0);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    for (int i = 0; i < 51; ++i)
        f.addFromBob(QStringLiteral("unseen %1").arg(i + 1), now - 600 + i);
    const QString room = f.bobRoom();
    QVERIFY(!QCoro::waitFor(LocalMessageStore::instance().getRoomSyncSeq(room)).has_value());

    scenario::quietFirstRunPrompts();
    composeApplication();
    auto app = scenario::openSignedInApp();
    QVERIFY(app);

    // The signed-in start: the model loads "/chat/list", the socket connects,
    // the sync baselines are restored.
    QTRY_VERIFY_WITH_TIMEOUT(scenario::programSocketAuthenticated(*app), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(unreadOf(room), qint64(51), 10000);
    app->router()->go(QStringLiteral("/chat"));
    QTRY_COMPARE_WITH_TIMEOUT(shownUnread(*app, room), qint64(51), 10000);
    // Whatever the start-up does after the list (baselines, catch-up syncs), the count stays.
    QTest::qWait(1500);
    QCOMPARE(unreadOf(room), qint64(51));
    QCOMPARE(ChatDataService::instance().readState().totalUnreadCount(), qint64(51));
    QCOMPARE(RoomTileDelegate::badgeText(shownUnread(*app, room)), QStringLiteral("51"));

    // Live messages add to the server's count.
    f.pushFromBob(QStringLiteral("live one"));
    QTRY_COMPARE_WITH_TIMEOUT(unreadOf(room), qint64(52), 10000);
    f.pushFromBob(QStringLiteral("live two"));
    QTRY_COMPARE_WITH_TIMEOUT(unreadOf(room), qint64(53), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownUnread(*app, room), qint64(53), 10000);

    // A read report over the socket moves the server's read position: the next
    // list load has nothing unread for the room.
    const std::optional<qint64> newest = listed(room)->lastMessageMid;
    QVERIFY(newest);
    const auto reported = [&f] {
        for (const auto& received : f.ws().received()) {
            if (jsonString(received.packet, "type") == QStringLiteral("message.read")) return true;
        }
        return false;
    };
    scenario::programSocket(*app)->sendReadReceipt(room, *newest);
    QTRY_VERIFY_WITH_TIMEOUT(reported(), 10000);
    ChatDataService::instance().readState().clearUnread(room);
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());
    QCOMPARE(unreadOf(room), qint64(0));

    app.reset();
}

void TestUnreadCounts::ownNewestMessageStillReportsWhatWasRead()
{
    convtest::Fixture f;
    QVERIFY(f.start());
    f.bob = f.server().addUser(QStringLiteral("bob"), QStringLiteral("peer-password"));
    QVERIFY(f.bob > 0);
    // On another device alice answered bob's seven messages: her answer is the newest.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    qint64 bobsNewest = 0;
    for (int i = 0; i < 7; ++i)
        bobsNewest = f.addFromBob(QStringLiteral("question %1").arg(i + 1), now - 600 + i);
    ovtest::TestMessage answer;
    answer.room = f.bobRoom();
    answer.senderUid = f.uid();
    answer.content = QStringLiteral("answered from my phone");
    answer.time = now - 60;
    QVERIFY(f.server().data().addMessage(answer) > 0);
    const QString room = f.bobRoom();

    auto app = openInFront(room);
    QVERIFY(app);
    // Read up to bob's newest message, never alice's own.
    QTRY_COMPARE_WITH_TIMEOUT(readReports(f, room), QList<qint64>{bobsNewest}, 10000);
    // The conversation list may load after the room opened (a busy machine): nothing unread once it shows.
    QTRY_COMPARE_WITH_TIMEOUT(unreadOf(room), qint64(0), 10000);
    // The server agrees: the next list load has nothing unread.
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());
    QCOMPARE(unreadOf(room), qint64(0));
    app.reset();
}

void TestUnreadCounts::repairedGapInTheOpenRoomIsNotUnread()
{
    convtest::Fixture f;
    QVERIFY(f.startOnline());
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    f.addFromBob(QStringLiteral("hello"), now - 600);
    const QString room = f.bobRoom();
    auto app = openInFront(room);
    QVERIFY(app);
    ChatDetailScreen* chat = app->findChild<ChatDetailScreen*>();
    QTRY_COMPARE_WITH_TIMEOUT(unreadOf(room), qint64(0), 10000);

    // One message never reaches the socket; the next one does, and the gap
    // before it is repaired by a sync while alice reads at the newest end.
    const qint64 missed = f.addFromBob(QStringLiteral("lost on the way"), now - 5);
    f.pushFromBob(QStringLiteral("arrived"));
    const auto shown = [chat, missed] {
        const MessageListModel* model = chat->messageList()->listModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->messageAt(row).mid == missed) return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
    QTest::qWait(500);
    QCOMPARE(unreadOf(room), qint64(0));
    QCOMPARE(ChatDataService::instance().readState().totalUnreadCount(), qint64(0));
    app.reset();
}

ORVANE_TEST_MAIN(TestUnreadCounts)
#include "tst_features_unread_counts.moc"
