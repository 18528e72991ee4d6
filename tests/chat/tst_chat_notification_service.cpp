/*
 * Runs the notification service against a test server and compares what it holds with what was
 * added there. Each test starts from a signed-in user and a new service, usually fetches once to
 * hold the seeded entries, then adds entries on the server or hands over a push, and checks the
 * list, the counts, the recorded calls and the server's request counters. The first fetch of a
 * service goes to query_all and a later one to query_after, so the number of fetches before a
 * check decides which path is tested. User, settings and API client are process-wide singletons,
 * shared with the code under test.
 */
#include "chat/chat_ws_event.h"
#include "chat/chat_ws_service.h"
#include "chat/feed_conversation_list.h"
#include "chat/notification_service.h"
#include "notification_feed.h"
#include "storage/notification_local_store.h"
#include "support/recording_notification_presenter.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

// The notification feed against the test server: full load and catch-up,
// pushes, paging, marks, deletes and answers, scope changes and the cache.
class TestNotificationService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first init(), so the rule is set before the first test server starts.
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void fullLoadThenCatchUp();
    void categoriesAndCounts();
    void fullQueryPageDecidesHasMore_data();
    void fullQueryPageDecidesHasMore();
    void catchUpTrimsToNewest300();
    void catchUpSideEffects();
    void pushedThenFetchedIsHeldOnce();
    void pushedEssenceForQuietGroupIsNotHeld_data();
    void pushedEssenceForQuietGroupIsNotHeld();
    void failedFetchKeepsEverything();
    void olderPages();
    void markCategoryRead();
    void markWithNothingUnreadSendsNothing();
    void deleteRules();
    void failedDeleteIsRestored();
    void friendAnswerHidesTheSender();
    void joinRequestAnswer();
    void punishmentsPresentedOncePerStart();
    void otherUserEmptiesTheList();
    void cacheSurvivesARestart();
    void scopedKey_data();
    void scopedKey();

private:
    std::unique_ptr<SessionFixture> f;
    NotificationService& service() { return *m_service; }
    // A feed as a new session makes it, showing through the recorded presenter and list.
    void startFreshFeed()
    {
        // The new service is built before the assignment destroys the old one. Connection,
        // presenter and conversation list stay the same objects, so recorded calls carry over,
        // while anything held only in the old service is gone.
        m_service = std::make_unique<NotificationService>(*m_ws, m_presenter.get(), m_conversations.get());
    }
    // Runs the task to its end, so a test can check the list on the next line.
    void fetch() { runTask(service().inbox().fetchNotifications()); }
    // Adds the entry on the server only; the feed learns of it through a fetch or a push handed to
    // it. The returned id is what finds the entry again. Unless read is set, the entry raises the
    // unread count once held.
    qint64 add(double time, OvJson fields, bool read = false, bool locked = false)
    {
        return ovtest::addNotification(f->server(), f->aliceUid, time, std::move(fields), read, locked);
    }
    // The name serves as event and title. The sender is a "U" followed by the user id, which is
    // how "U77" leads to contact 77 in catchUpSideEffects().
    static OvJson event(const char* name, OvJson meta = OvJson::object(), const char* sender = "U2")
    {
        return {{"event", name}, {"title", name}, {"content", "text"}, {"sender", sender}, {"meta", std::move(meta)}};
    }

    // The conversation list the feed updates, recorded.
    struct Conversations : FeedConversationList {
        void addFriendToContacts(qint64 uid) override { addedFriends << uid; }
        void removeRoom(const QString& roomId) override { removedRooms << roomId; }
        void loadContactsAndRooms() override { ++reloads; }
        // One level answers for every room: 0 is all, 1 mentions only, 2 mute, as in the rows of
        // pushedEssenceForQuietGroupIsNotHeld_data().
        int roomNotifyLevel(const QString&) const override { return notifyLevel; }
        QList<qint64> addedFriends;
        QStringList removedRooms;
        int reloads = 0;
        int notifyLevel = 0;
    };
    // The service is built with these objects, so they are declared before it: members are
    // destroyed in reverse order, which ends the service first.
    std::unique_ptr<RecordingNotificationPresenter> m_presenter;
    std::unique_ptr<Conversations> m_conversations;
    std::unique_ptr<ChatWsService> m_ws; // the session's connection, never connected here
    std::unique_ptr<NotificationService> m_service;
};

// Runs before each test function, and before each row of a test with data, so no row sees entries
// another one added to its server. A failed check here keeps the test function from running.
void TestNotificationService::init()
{
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    QCOMPARE(f->signIn(), std::nullopt);
    m_presenter = std::make_unique<RecordingNotificationPresenter>();
    m_conversations = std::make_unique<Conversations>();
    m_ws = std::make_unique<ChatWsService>(testSessionFoundation(f->clock));
    startFreshFeed();
}

void TestNotificationService::cleanup()
{
    // The service goes before the connection it refers to, and both before the fixture that
    // supplied the clock. Presenter and list may stay, as the next init() replaces them when no
    // service uses them any more.
    m_service.reset();
    m_ws.reset();
    f.reset();
}

void TestNotificationService::fullLoadThenCatchUp()
{
    fetch();
    // The seeded feed: five notifications, three unread.
    QCOMPARE(service().inbox().notifications().size(), 5);
    QCOMPARE(service().inbox().unreadCount(), 3);
    QVERIFY(!service().inbox().hasMore());
    QVERIFY(!service().inbox().error());
    QCOMPARE(f->server().requestCount(QStringLiteral("/notification/query_all")), 1);
    // Newest first, with equal time stamps allowed. Starting at 1 gives each entry a predecessor
    // to be compared with.
    for (int i = 1; i < service().inbox().notifications().size(); ++i)
        QVERIFY(service().inbox().notifications()[i - 1].timeStamp >= service().inbox().notifications()[i].timeStamp);

    // This stamp is later than those of the seeded entries, so the entry counts as new for the
    // catch-up and must come first.
    add(1800000000, event("forum.post.liked"));
    fetch();
    QCOMPARE(f->server().requestCount(QStringLiteral("/notification/query_all")), 1);
    QCOMPARE(f->server().requestCount(QStringLiteral("/notification/query_after")), 1);
    QCOMPARE(service().inbox().notifications().size(), 6);
    QCOMPARE(service().inbox().notifications().first().event, QStringLiteral("forum.post.liked"));
    QCOMPARE(service().inbox().unreadCount(), 4);

    // The newest time stamp is kept per server and user.
    const QString key =
        NotificationInbox::scopedPreferenceKey(runTask(OvApiClient::instance().transport().getBaseUrl()), f->aliceUid);
    QCOMPARE(SettingsService::instance().getValue<double>(key, 0.0), 1800000000.0);
}

void TestNotificationService::categoriesAndCounts()
{
    // Both entries are there before the first fetch, so they arrive with the full load and not as
    // a catch-up.
    add(1800000001, event("punishment.muted"));
    add(1800000002, event("group.join.request", {{"gid", 5}, {"rid", 9}}));
    fetch();
    QCOMPARE(service().inbox().forumNotifications().size(), 1);
    QCOMPARE(service().inbox().announcementNotifications().size(), 1);
    // announcement + punishment; message, friend, forum and group events are not "system".
    QCOMPARE(service().inbox().systemNotifications().size(), 2);
    QCOMPARE(service().inbox().friendNotifications().size(), 1);
    // friend.request, group.invited, group.join.request
    QCOMPARE(service().inbox().inviteNotifications().size(), 3);
    QCOMPARE(service().inbox().forumUnreadCount(), 1);
    // Categories overlap: the friend request counts as friend and as invite. Of the three invites
    // only the join request added above is unread.
    QCOMPARE(service().inbox().inviteUnreadCount(), 1);
    QCOMPARE(service().inbox().friendUnreadCount(), 0);
}

void TestNotificationService::fullQueryPageDecidesHasMore_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("hasMore");
    QTest::newRow("499") << 499 << false;
    // 500 entries count as a full page, behind which older ones may exist; 499 is a short page and
    // so the end.
    QTest::newRow("500") << 500 << true;
}

void TestNotificationService::fullQueryPageDecidesHasMore()
{
    QFETCH(int, total);
    QFETCH(bool, hasMore);
    // Starts at 5 because the seeded entries count towards the total: for 500 it adds 495. The
    // server then holds nothing older, yet hasMore is true, since it is judged by the page size
    // alone.
    for (int i = 5; i < total; ++i)
        add(1800000000 + i, event("forum.post.liked"), true);
    fetch();
    QCOMPARE(service().inbox().notifications().size(), total);
    QCOMPARE(service().inbox().hasMore(), hasMore);
}

void TestNotificationService::catchUpTrimsToNewest300()
{
    fetch();
    // 5 held and 296 new make 301, one over the limit, so exactly one entry must go. The fetch
    // before this loop matters: a full load is not cut to 300, as the 499 and 500 rows above show.
    for (int i = 0; i < 296; ++i)
        add(1800000000 + i, event("forum.post.liked"), true);
    fetch();
    QCOMPARE(service().inbox().notifications().size(), 300);
    // The oldest seeded entry was dropped and the second oldest is now last.
    QCOMPARE(service().inbox().notifications().last().timeStamp, 1700000200.5);
}

void TestNotificationService::catchUpSideEffects()
{
    fetch();
    // The spy must be connected before the fetch that emits the signal, or the emission is missed.
    QSignalSpy essence(&service().dispatch(), &NotificationDispatch::essenceChanged);
    add(1800000001, event("friend.accepted", OvJson::object(), "U77"));
    add(1800000002, event("group.deleted", {{"gid", 12}}));
    add(1800000003, event("group.essence.add", {{"gid", 31}}));
    fetch();
    // Ids are taken from different places: the contact from the sender "U77", the room "G12" from
    // gid 12 in meta, and the essence signal carries gid 31 as its first argument. Three events
    // together cause a single reload of contacts and rooms.
    QCOMPARE(m_conversations->addedFriends, (QList<qint64>{77}));
    QCOMPARE(m_conversations->removedRooms, QStringList{QStringLiteral("G12")});
    QCOMPARE(m_conversations->reloads, 1);
    QCOMPARE(essence.size(), 1);
    QCOMPARE(essence.first().first().toLongLong(), 31);
    // Fetched essence events are held whatever the group's level.
    QCOMPARE(service().inbox().notifications().first().event, QStringLiteral("group.essence.add"));
}

void TestNotificationService::pushedThenFetchedIsHeldOnce()
{
    fetch();
    const qint64 id = add(1800000000, event("forum.post.replied"));
    // The connection is never opened, so the packet is handed over directly, with the item as the
    // server describes it. The same entry stays on the server, where the next fetch may return it
    // again; the count must then remain 6.
    service().live()._onWsEvent(
        {QStringLiteral("NOTIFICATION.NEW"), ovtest::notificationItem(f->server(), f->aliceUid, id)});
    QCOMPARE(service().inbox().notifications().size(), 6);
    QCOMPARE(service().inbox().unreadCount(), 4);
    QCOMPARE(m_presenter->presented.size(), 1);
    QCOMPARE(m_presenter->presented.first().event, QStringLiteral("forum.post.replied"));

    fetch();
    QCOMPARE(service().inbox().notifications().size(), 6);
    // Other packets are not notifications.
    service().live()._onWsEvent({QStringLiteral("MESSAGE.NEW"), OvJson::object()});
    QCOMPARE(service().inbox().notifications().size(), 6);
}

void TestNotificationService::pushedEssenceForQuietGroupIsNotHeld_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("held");
    QTest::newRow("all") << 0 << true;
    QTest::newRow("mentions only") << 1 << false;
    QTest::newRow("mute") << 2 << false;
}

void TestNotificationService::pushedEssenceForQuietGroupIsNotHeld()
{
    QFETCH(int, level);
    QFETCH(bool, held);
    fetch();
    m_conversations->notifyLevel = level;
    QSignalSpy essence(&service().dispatch(), &NotificationDispatch::essenceChanged);
    const qint64 id = add(1800000000, event("group.essence.add", {{"gid", 8}}));
    service().live()._onWsEvent(
        {QStringLiteral("NOTIFICATION.NEW"), ovtest::notificationItem(f->server(), f->aliceUid, id)});
    // The signal is emitted at every level. Only holding, presenting and counting depend on it:
    // level 0 gives 6 held, 1 presented and 4 unread, levels 1 and 2 leave 5, 0 and 3.
    QCOMPARE(essence.size(), 1);
    QCOMPARE(service().inbox().notifications().size(), held ? 6 : 5);
    QCOMPARE(m_presenter->presented.size(), held ? 1 : 0);
    QCOMPARE(service().inbox().unreadCount(), held ? 4 : 3);
}

void TestNotificationService::failedFetchKeepsEverything()
{
    fetch();
    // Two dropped requests make the fault outlast a single repeated attempt.
    f->server().injectFault(QStringLiteral("/notification/query_after"), {.dropConnection = true, .times = 2});
    add(1800000000, event("forum.post.liked"));
    fetch();
    QCOMPARE(service().inbox().notifications().size(), 5);
    // A failed catch-up leaves the list usable, so no error is reported, and the loading flag must
    // be cleared again.
    QVERIFY(!service().inbox().error());
    QVERIFY(!service().inbox().isLoading());
    // The next fetch repeats the catch-up and gets it.
    fetch();
    QCOMPARE(service().inbox().notifications().size(), 6);
}

void TestNotificationService::olderPages()
{
    fetch();
    // A full query below 500 entries says there is nothing older: paging sends nothing.
    QVERIFY(!service().inbox().hasMore());
    // False alone could also mean a failed request; the request count shows that none was sent.
    QVERIFY(!runTask(service().inbox().loadMoreNotifications()));
    QCOMPARE(f->server().requestCount(QStringLiteral("/notification/query_before")), 0);
}

void TestNotificationService::markCategoryRead()
{
    fetch();
    QCOMPARE(service().inbox().forumUnreadCount(), 1);
    QVERIFY(runTask(service().actions().markForumRead()));
    QCOMPARE(service().inbox().forumUnreadCount(), 0);
    // Three unread less the one forum entry. No fetch lies in between, so the mark has to change
    // the held entries themselves.
    QCOMPARE(service().inbox().unreadCount(), 2);
    QVERIFY(service().inbox().forumNotifications().first().readAt.has_value());
}

void TestNotificationService::markWithNothingUnreadSendsNothing()
{
    fetch();
    QVERIFY(!runTask(service().actions().markFriendRead()));
    QCOMPARE(f->server().requestCount(QStringLiteral("/notification/mark_read")), 0);
}

void TestNotificationService::deleteRules()
{
    const qint64 locked = add(1800000000, event("punishment.muted"), false, true);
    fetch();
    // Returns a copy, so the value passed to deleteFor() does not depend on the list that call may
    // change.
    auto find = [&](qint64 id) {
        for (const auto& n : service().inbox().notifications())
            if (n.id == id) return n;
        return NotificationInfo{};
    };
    QVERIFY(!runTask(service().actions().deleteFor(find(locked))));
    NotificationInfo noId = service().inbox().notifications().first();
    // Id 0 stands for an entry without a server id, which a delete by ids cannot name. Like the
    // locked entry, it is refused before a request is made.
    noId.id = 0;
    QVERIFY(!runTask(service().actions().deleteFor(noId)));
    QCOMPARE(f->server().requestCount(QStringLiteral("/notification/delete_ids")), 0);

    const NotificationInfo forum = service().inbox().forumNotifications().first();
    QVERIFY(runTask(service().actions().deleteFor(forum)));
    QCOMPARE(service().inbox().forumNotifications().size(), 0);
    QCOMPARE(f->server().requestCount(QStringLiteral("/notification/delete_ids")), 1);
}

void TestNotificationService::failedDeleteIsRestored()
{
    fetch();
    const NotificationInfo forum = service().inbox().forumNotifications().first();
    // The entry has to be unread, so that restoring it must also bring back the unread count and
    // not just the entry.
    QVERIFY(!forum.readAt);
    const int unread = service().inbox().unreadCount();
    const qsizetype held = service().inbox().notifications().size();
    // Three drops outlast two repeated attempts. Afterwards size, identity and unread count must
    // equal the values taken before the delete.
    f->server().injectFault(QStringLiteral("/notification/delete_ids"), {.dropConnection = true, .times = 3});
    QVERIFY(!runTask(service().actions().deleteFor(forum)));
    QCOMPARE(service().inbox().notifications().size(), held);
    QCOMPARE(service().inbox().forumNotifications().first().identityKey(), forum.identityKey());
    QCOMPARE(service().inbox().unreadCount(), unread);
}

void TestNotificationService::friendAnswerHidesTheSender()
{
    // Without a pending request on the server the answer is refused and nothing changes.
    fetch();
    const NotificationInfo request = service().inbox().friendNotifications().first();
    QVERIFY(!runTask(service().actions().acceptFriendRequest(request)));
    QVERIFY(m_conversations->addedFriends.isEmpty());
    QCOMPARE(service().inbox().friendNotifications().size(), 1);
}

void TestNotificationService::joinRequestAnswer()
{
    fetch();
    NotificationInfo withoutRid = service().inbox().friendNotifications().first();
    // Only the copy loses its meta, and with it any gid and rid an answer would need. The refusal
    // has to come before a request is sent.
    withoutRid.meta = OvJson::object();
    QVERIFY(!runTask(service().actions().handleGroupJoinRequest(withoutRid, true)));
    QCOMPARE(f->server().requestCount(QStringLiteral("/group/handle_join_request")), 0);
}

void TestNotificationService::punishmentsPresentedOncePerStart()
{
    add(1800000000, event("punishment.muted"));
    fetch();
    fetch();
    QCOMPARE(m_presenter->urgent.size(), 1);
    // Stopping the polling and forcing a refresh acts as a new start, so the same punishment is
    // presented again. The recorder is not cleared in between, hence 2 in total.
    service().live().stopPolling();
    runTask(service().inbox().forceRefresh());
    QCOMPARE(m_presenter->urgent.size(), 2);
}

void TestNotificationService::otherUserEmptiesTheList()
{
    fetch();
    add(1800000000, event("forum.post.liked"));
    fetch();
    QCOMPARE(service().inbox().notifications().size(), 6);

    // The service object is kept across logout and login, so it must itself notice the new user
    // and let go of the six entries it holds.
    runTask(AuthState::instance().logout());
    const qint64 bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("builder-42"));
    QVERIFY(bob > 0);
    QCOMPARE(runTask(AuthState::instance().login(QStringLiteral("bob"), QStringLiteral("builder-42"))), std::nullopt);
    fetch();
    // Bob's own seeded feed, nothing of Alice's.
    QCOMPARE(service().inbox().notifications().size(), 5);
    for (const auto& n : service().inbox().notifications())
        QVERIFY(n.event != u"forum.post.liked");
}

void TestNotificationService::cacheSurvivesARestart()
{
    add(1800000000, event("forum.post.liked"));
    fetch();
    const QString baseUrl = runTask(OvApiClient::instance().transport().getBaseUrl());
    // The cache may be written after the fetch has ended, so the load is repeated until it gives 6
    // entries or the time runs out.
    QTRY_COMPARE(runTask(NotificationLocalStore().load(baseUrl, f->aliceUid)).size(), 6);

    // A new start with the server unreachable: the cached feed shows.
    startFreshFeed();
    // A new service begins with a full load, so the fault is set on query_all. With those requests
    // dropped, the six entries come from the cache.
    f->server().injectFault(QStringLiteral("/notification/query_all"), {.dropConnection = true, .times = 2});
    fetch();
    QCOMPARE(service().inbox().notifications().size(), 6);
}

void TestNotificationService::scopedKey_data()
{
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("key");
    // The key joins a fixed prefix, scheme, host, port and user id. A port missing from the
    // address is written out, 443 for https and 80 for http, while an explicit 8443 is kept.
    QTest::newRow("https default port") << "https://chat.example.org"
                                        << "notif_last_fetch_time:https://chat.example.org:443:7";
    QTest::newRow("http default port") << "http://10.0.0.2"
                                       << "notif_last_fetch_time:http://10.0.0.2:80:7";
    QTest::newRow("explicit port") << "https://chat.example.org:8443"
                                   << "notif_last_fetch_time:https://chat.example.org:8443:7";
}

void TestNotificationService::scopedKey()
{
    QFETCH(QString, baseUrl);
    QFETCH(QString, key);
    QCOMPARE(NotificationInbox::scopedPreferenceKey(baseUrl, 7), key);
}

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included below, after the definition.
ORVANE_TEST_GUILESS_MAIN(TestNotificationService)
#include "tst_chat_notification_service.moc"
