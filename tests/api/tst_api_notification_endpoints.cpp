// The notification feed and announcement wrappers against the local test
// server: request keys and their order, results on success, on a refusal and
// when no reply comes.
#include "api/ov_api_client.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>

using ovtest::TestServer;

namespace {

// Both fixture users are created with this one password, so a call can pair it with either uid.
const QString kPassword = QStringLiteral("pw");

// The inner body's own keys, without the authentication the client adds after them.
QStringList requestKeys(const TestServer& server, const QString& path)
{
    QStringList keys;
    const auto requests = server.requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->path != path) continue;
        for (const auto& [key, value] : it->inner.items()) {
            const QString name = fromStd(key);
            // Authentication names are dropped wherever they stand, so an endpoint that takes no
            // fields of its own gives an empty list.
            if (name != u"token" && name != u"uid" && name != u"password" && name != u"detail_error") keys << name;
        }
        return keys;
    }
    // A marker instead of an empty list keeps "nothing was sent" apart from "sent without own
    // fields". Without it, a comparison with an empty QStringList would pass even if the call
    // never reached the server.
    return {QStringLiteral("<no request>")};
}

// Gives the body of the latest request to path, for checks on values and their types. With no such
// request the result is a default OvJson, so tests compare requestKeys first.
OvJson lastInner(const TestServer& server, const QString& path)
{
    const auto requests = server.requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->path == path) return it->inner;
    }
    return {};
}

// One test server with an ordinary user and an administrator. Each test builds its own, so marks,
// deletions and injected faults do not carry over to the next test.
struct NotificationFixture {
    ApiTestEnvironment env;
    // Zero means not created yet; start() counts a user as added when its uid is above zero.
    qint64 alice = 0;
    qint64 admin = 0;

    // Must succeed before the other members are used, as they need the running server and the two
    // uids. Tests wrap it in QVERIFY, which leaves the test function on false.
    bool start()
    {
        if (!env.start({0, 0, false})) return false;
        env.selectServer(env.httpEntry());
        alice = env.server().addUser(QStringLiteral("alice"), kPassword);
        admin = env.server().addUser(QStringLiteral("rootadmin"), kPassword, QStringLiteral("admin"));
        return alice > 0 && admin > 0;
    }
    // Puts a token issued by this fixture's server into the shared client. The client is a
    // process-wide instance, so a token left from an earlier test stays there until it is
    // replaced.
    void signIn(qint64 uid) { OvApiClient::instance().transport().setAuthContext(false, env.server().issueToken(uid)); }
    TestServer& server() { return env.server(); }
    // The connection closes without a reply; twice, as the network stack resends once on a reused connection.
    void dropNext(const QString& path) { env.server().injectFault(path, {.dropConnection = true, .times = 2}); }
    // The server answers path with exactly this reply.
    void answer(const QString& path, TestServer::EnvelopeReply reply)
    {
        // The reply is captured by value because the handler runs later, after answer() has
        // returned and its parameter is gone.
        env.server().onEnvelope(path, [reply](const TestServer::EnvelopeRequest&) { return reply; });
    }
};

// Besides silencing the message, ignoreMessage makes the test fail if it never arrives, so this
// checks that the failure is logged. Call it before the request that logs. The path becomes part
// of a regular expression, which works because the paths used here hold no special characters.
void expectNoReplyLog(const QString& path)
{
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("secretPost %1 failed").arg(path)));
}

// Same contract as expectNoReplyLog, but the pattern is anchored: the message has to begin with
// text. The text is read as a regular expression, so special characters in it would need escaping.
void expectParseFailure(const char* text)
{
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^%1").arg(QLatin1String(text))));
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data supplies the rows for the slot of the same name without that ending, so the
// two have to be renamed together. The class lives in a .cpp file, which is why the .moc file is
// included at the end.
class TestNotificationEndpoints : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void feedRoundTrip();
    void markReadAndDelete();
    void emptyDeleteSendsNothing();
    void refusedFeed();
    void noReply();
    void unreadCountKinds_data();
    void unreadCountKinds();
    void markReadReplies_data();
    void markReadReplies();
    void announcements();
    void announcementsNeedAdmin();
    void announcementOrderAndFailures();
};

void TestNotificationEndpoints::initTestCase()
{
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
}

void TestNotificationEndpoints::feedRoundTrip()
{
    NotificationFixture f;
    QVERIFY(f.start());
    f.signIn(f.alice);
    auto& client = OvApiClient::instance();

    QCOMPARE(ApiTestEnvironment::wait(client.notifications().unreadNotificationCount(f.alice, kPassword)), qint64(3));
    // The empty list says that a request was made and carried authentication alone; a missing
    // request would give the marker instead.
    QCOMPARE(requestKeys(f.server(), "/notification/unread_count"), QStringList());

    const auto all = ApiTestEnvironment::wait(client.notifications().queryAllNotifications(f.alice, kPassword));
    QVERIFY(all);
    QCOMPARE(all->size(), 5);
    QCOMPARE(requestKeys(f.server(), "/notification/query_all"), QStringList());
    // Newest first; both item shapes are read.
    QCOMPARE(all->first().event, QStringLiteral("announcement.published"));
    const NotificationInfo& message = all->at(1);
    QCOMPARE(message.event, QStringLiteral("message.private"));
    // The room of a private message is "U" followed by the other user's uid, here the
    // administrator's, and the chat route below is built from the same text.
    QCOMPARE(message.roomId, std::optional<QString>(QStringLiteral("U%1").arg(f.admin)));
    QCOMPARE(message.mid, std::optional<qint64>(7001));
    QCOMPARE(AppNotification::routeFor(message), QStringLiteral("/chat/U%1").arg(f.admin));
    const NotificationInfo& request = all->last();
    QCOMPARE(request.event, QStringLiteral("friend.request"));
    QCOMPARE(request.senderUid(), std::optional<qint64>(f.admin));
    QCOMPARE(request.groupRequestRid(), std::optional<qint64>(501));
    // QCOMPARE on doubles allows a relative difference of about one part in 10^12, which at this
    // size is under two milliseconds, so the fraction .25 has to survive parsing.
    QCOMPARE(request.timeStamp, 1700000100.25);
    QVERIFY(request.readAt);
    QCOMPARE(AppNotification::routeFor(all->at(2)), QStringLiteral("/forum/3/post/8"));

    // A whole time stamp still travels as a floating-point number.
    const auto after =
        ApiTestEnvironment::wait(client.notifications().queryNotificationsAfter(f.alice, kPassword, 1700000300.0));
    QVERIFY(after);
    // Three entries after 1700000300 and two before it, checked below, add up to the five of the
    // full feed: the split neither loses nor repeats one.
    QCOMPARE(after->size(), 3);
    QCOMPARE(requestKeys(f.server(), "/notification/query_after"), QStringList{"time_stamp"});
    const OvJson afterBody = lastInner(f.server(), "/notification/query_after");
    // The key comparison above has already ended the test if time_stamp was missing, so this
    // lookup finds a value. An integer 1700000300 would fail here though it is numerically equal.
    QVERIFY(afterBody["time_stamp"].is_number_float());
    QCOMPARE(afterBody["time_stamp"].get<double>(), 1700000300.0);

    const auto before =
        ApiTestEnvironment::wait(client.notifications().queryNotificationsBefore(f.alice, kPassword, 1700000300.0));
    QVERIFY(before);
    QCOMPARE(before->size(), 2);
    // The older page is newest first too: friend.request, stamped 1700000100.25 and last in the
    // full feed, comes after this entry.
    QCOMPARE(before->first().event, QStringLiteral("group.invited"));
    // The order matters and is not alphabetical, so the comparison would fail if the body sorted
    // its keys.
    QCOMPARE(requestKeys(f.server(), "/notification/query_before"), (QStringList{"time_stamp", "limit"}));
    const OvJson beforeBody = lastInner(f.server(), "/notification/query_before");
    // The call above passes no limit; 50 is what the wrapper fills in by itself.
    QVERIFY(beforeBody["limit"] == OvJson(50));

    // An empty page is an answer, not a failure.
    const auto none =
        ApiTestEnvironment::wait(client.notifications().queryNotificationsAfter(f.alice, kPassword, 1800000000.0));
    QVERIFY(none);
    QVERIFY(none->isEmpty());
}

void TestNotificationEndpoints::markReadAndDelete()
{
    NotificationFixture f;
    QVERIFY(f.start());
    f.signIn(f.alice);
    auto& client = OvApiClient::instance();
    const auto all = ApiTestEnvironment::wait(client.notifications().queryAllNotifications(f.alice, kPassword));
    // The size is checked before at(0) and at(1) are read, since at() asserts on an index out of
    // range.
    QVERIFY(all && all->size() == 5);
    const QList<qint64> firstTwo{all->at(0).id, all->at(1).id};

    QVERIFY(ApiTestEnvironment::wait(client.notifications().markNotificationsRead(f.alice, kPassword, firstTwo)));
    QCOMPARE(requestKeys(f.server(), "/notification/mark_read"), QStringList{"ids"});
    // Two numbers in braces form a JSON array, so this checks both ids and their order.
    QVERIFY(lastInner(f.server(), "/notification/mark_read")["ids"] == (OvJson{firstTwo[0], firstTwo[1]}));
    // Three entries were unread at the start and two are now marked, which leaves 3 - 2 = 1. This
    // holds because the two newest entries both start out unread.
    QCOMPARE(ApiTestEnvironment::wait(client.notifications().unreadNotificationCount(f.alice, kPassword)), qint64(1));

    // Just one of the two marked entries is deleted, so the feed goes from five to four and the
    // other read entry stays.
    QVERIFY(
        ApiTestEnvironment::wait(client.notifications().deleteNotificationsByIds(f.alice, kPassword, {firstTwo[0]})));
    QCOMPARE(requestKeys(f.server(), "/notification/delete_ids"), QStringList{"ids"});
    QCOMPARE(ApiTestEnvironment::wait(client.notifications().queryAllNotifications(f.alice, kPassword))->size(), 4);
}

void TestNotificationEndpoints::emptyDeleteSendsNothing()
{
    NotificationFixture f;
    QVERIFY(f.start());
    f.signIn(f.alice);
    // An empty id list counts as success, with nothing to delete. The request count below shows
    // that this answer comes from the client and not from the server.
    QVERIFY(ApiTestEnvironment::wait(
        OvApiClient::instance().notifications().deleteNotificationsByIds(f.alice, kPassword, {})));
    QCOMPARE(f.server().requestCount(QStringLiteral("/notification/delete_ids")), 0);
}

void TestNotificationEndpoints::refusedFeed()
{
    NotificationFixture f;
    QVERIFY(f.start());
    OvApiClient::instance().transport().setAuthContext(false, QStringLiteral("unknown-token")); // every call is refused
    auto& client = OvApiClient::instance();

    // A refused count comes back as 0, the same value as a feed with nothing unread, so a caller
    // can't tell the two apart from the result.
    QCOMPARE(ApiTestEnvironment::wait(client.notifications().unreadNotificationCount(f.alice, kPassword)), qint64(0));
    // The three feed queries log a parse failure when refused and return an empty optional, unlike
    // the successful empty page in feedRoundTrip. Each expectation is set just before the call
    // that logs it.
    expectParseFailure("queryAllNotifications parse failed");
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().queryAllNotifications(f.alice, kPassword)));
    expectParseFailure("queryNotificationsAfter parse failed");
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().queryNotificationsAfter(f.alice, kPassword, 1.0)));
    expectParseFailure("queryNotificationsBefore parse failed");
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().queryNotificationsBefore(f.alice, kPassword, 1.0)));
    // Calls that return a bool report the refusal as false, and no log message is expected from
    // them.
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().markNotificationsRead(f.alice, kPassword, {1})));
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().deleteNotificationsByIds(f.alice, kPassword, {1})));
    // The uid belongs to the administrator, so the refusal comes from the unknown token and not
    // from a missing role.
    QVERIFY(
        !ApiTestEnvironment::wait(client.notifications().createAnnouncement(f.admin, kPassword, QStringLiteral("x"))));
}

void TestNotificationEndpoints::noReply()
{
    NotificationFixture f;
    QVERIFY(f.start());
    f.signIn(f.alice);
    auto& client = OvApiClient::instance();

    // Listed in the order of the calls below. An endpoint added here needs its call added too, or
    // its expected message never arrives and the test fails.
    const QStringList paths{"/notification/unread_count",       "/notification/query_all", "/notification/query_after",
                            "/notification/query_before",       "/notification/mark_read", "/notification/delete_ids",
                            "/announcement/upload_announcement"};
    for (const QString& path : paths) {
        f.dropNext(path);
        expectNoReplyLog(path);
    }
    // The results match those of refusedFeed: 0 for the count, an empty optional for the queries,
    // false for the rest. What differs is the log, which names the path and not a parse failure.
    QCOMPARE(ApiTestEnvironment::wait(client.notifications().unreadNotificationCount(f.alice, kPassword)), qint64(0));
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().queryAllNotifications(f.alice, kPassword)));
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().queryNotificationsAfter(f.alice, kPassword, 1.0)));
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().queryNotificationsBefore(f.alice, kPassword, 1.0)));
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().markNotificationsRead(f.alice, kPassword, {1})));
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().deleteNotificationsByIds(f.alice, kPassword, {1})));
    QVERIFY(
        !ApiTestEnvironment::wait(client.notifications().createAnnouncement(f.admin, kPassword, QStringLiteral("x"))));

    f.dropNext(QStringLiteral("/announcement/query_all"));
    // Announcements are read with a plain GET and not through secretPost, so the message has its
    // own wording and expectNoReplyLog does not fit.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^getAnnouncements failed")));
    // The result is a plain list with no separate failure value, so a lost reply looks like a
    // server without announcements.
    QVERIFY(ApiTestEnvironment::wait(client.notifications().getAnnouncements()).isEmpty());
}

void TestNotificationEndpoints::unreadCountKinds_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("count");
    // Tells whether the row must produce the parse failure message. A count of 0 alone would not
    // separate a missing field from a malformed one.
    QTest::addColumn<bool>("logged");
    QTest::newRow("integer") << QByteArray(R"({"count":7})") << qint64(7) << false;
    // The JSON type decides, not the value: 3.0 is a whole number but is stored as floating point,
    // so it gives 0 and a log entry instead of 3.
    QTest::newRow("float 3.0 is no count") << QByteArray(R"({"count":3.0})") << qint64(0) << true;
    QTest::newRow("text") << QByteArray(R"({"count":"3"})") << qint64(0) << true;
    // A missing count is read as 0 without a message, while a count of the wrong type is logged.
    QTest::newRow("absent") << QByteArray(R"({})") << qint64(0) << false;
    QTest::newRow("not an object") << QByteArray("[3]") << qint64(0) << true;
}

void TestNotificationEndpoints::unreadCountKinds()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, count);
    QFETCH(bool, logged);
    NotificationFixture f;
    QVERIFY(f.start());
    f.signIn(f.alice);
    f.answer(QStringLiteral("/notification/unread_count"), TestServer::EnvelopeReply::bare(reply));
    // Registered just for rows that log, because an expected message that does not come would fail
    // the quiet rows.
    if (logged) expectParseFailure("unreadNotificationCount parse failed");
    QCOMPARE(
        ApiTestEnvironment::wait(OvApiClient::instance().notifications().unreadNotificationCount(f.alice, kPassword)),
        count);
}

void TestNotificationEndpoints::markReadReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("logged");
    QTest::newRow("success true") << QByteArray(R"({"success":true})") << true << false;
    QTest::newRow("empty object") << QByteArray(R"({})") << false << false;
    // Text is not taken as true, and unlike a count sent as text it is turned down without a log
    // message.
    QTest::newRow("success as text") << QByteArray(R"({"success":"true"})") << false << false;
    // JSON spells the literal in lower case, so "True" can't be parsed at all and the failure is
    // logged.
    QTest::newRow("bare True") << QByteArray("True") << false << true;
}

void TestNotificationEndpoints::markReadReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, result);
    QFETCH(bool, logged);
    NotificationFixture f;
    QVERIFY(f.start());
    f.signIn(f.alice);
    f.answer(QStringLiteral("/notification/mark_read"), TestServer::EnvelopeReply::bare(reply));
    if (logged) expectParseFailure("markNotificationsRead parse failed");
    QCOMPARE(ApiTestEnvironment::wait(
                 OvApiClient::instance().notifications().markNotificationsRead(f.alice, kPassword, {1})),
             result);
}

void TestNotificationEndpoints::announcements()
{
    NotificationFixture f;
    QVERIFY(f.start());
    f.signIn(f.admin);
    auto& client = OvApiClient::instance();

    auto list = ApiTestEnvironment::wait(client.notifications().getAnnouncements());
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].key, QStringLiteral("1700050000.5"));
    // The key is a time in seconds kept as text; half a second must survive the conversion:
    // 1700050000.5 * 1000 = 1700050000500 milliseconds.
    QCOMPARE(list[0].dateTime().toMSecsSinceEpoch(), qint64(1700050000500));
    QCOMPARE(list[1].key, QStringLiteral("1699990000"));
    QCOMPARE(list[1].sender, ovtest::TestData::FirstUid);

    QVERIFY(ApiTestEnvironment::wait(
        client.notifications().createAnnouncement(f.admin, kPassword, QStringLiteral("**New** rules"))));
    // The client sends the content alone. The key that identifies the new entry is learned by
    // reading the list again.
    QCOMPARE(requestKeys(f.server(), "/announcement/upload_announcement"), QStringList{"content"});
    list = ApiTestEnvironment::wait(client.notifications().getAnnouncements());
    QCOMPARE(list.size(), 3);
    // Taking the first element relies on the list being newest first. The edit and delete steps
    // below reuse this entry's key.
    const Announcement created = list[0];
    QCOMPARE(created.content, QStringLiteral("**New** rules"));
    QCOMPARE(created.sender, f.admin);

    QVERIFY(ApiTestEnvironment::wait(
        client.notifications().editAnnouncement(f.admin, kPassword, created.key, QStringLiteral("Edited"))));
    QCOMPARE(requestKeys(f.server(), "/announcement/edit_announcement"), (QStringList{"time_stamp", "content"}));
    // The key goes back as a JSON string with the same text that was received. Sent as a number it
    // could be written differently and no longer match the stored key.
    QVERIFY(lastInner(f.server(), "/announcement/edit_announcement")["time_stamp"] == OvJson(toStd(created.key)));
    QCOMPARE(ApiTestEnvironment::wait(client.notifications().getAnnouncements())[0].content, QStringLiteral("Edited"));

    QVERIFY(ApiTestEnvironment::wait(client.notifications().deleteAnnouncement(f.admin, kPassword, created.key)));
    QCOMPARE(requestKeys(f.server(), "/announcement/delete_announcement"), QStringList{"time_stamp"});
    // Back to the two entries present at the start, so the deletion removed the created one and no
    // more.
    QCOMPARE(ApiTestEnvironment::wait(client.notifications().getAnnouncements()).size(), 2);
    // The key is gone now: the server refuses.
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().deleteAnnouncement(f.admin, kPassword, created.key)));
}

void TestNotificationEndpoints::announcementsNeedAdmin()
{
    NotificationFixture f;
    QVERIFY(f.start());
    f.signIn(f.alice);
    auto& client = OvApiClient::instance();
    QVERIFY(!ApiTestEnvironment::wait(
        client.notifications().createAnnouncement(f.alice, kPassword, QStringLiteral("mine"))));
    // This key belongs to an entry that exists from the start, so the refusal can't be blamed on
    // an unknown key.
    QVERIFY(!ApiTestEnvironment::wait(client.notifications().editAnnouncement(
        f.alice, kPassword, QStringLiteral("1699990000"), QStringLiteral("x"))));
    QVERIFY(!ApiTestEnvironment::wait(
        client.notifications().deleteAnnouncement(f.alice, kPassword, QStringLiteral("1699990000"))));
    // Reading is open to an ordinary user, and the unchanged count shows that the refused creation
    // and deletion had no effect.
    QCOMPARE(ApiTestEnvironment::wait(client.notifications().getAnnouncements()).size(), 2);
}

// Nobody signs in here, because getAnnouncements takes no uid or password and the replies are
// canned.
void TestNotificationEndpoints::announcementOrderAndFailures()
{
    NotificationFixture f;
    QVERIFY(f.start());
    auto& client = OvApiClient::instance();
    // Sets the reply for the announcement list, and each later call has to take the place of the
    // one before. Status and body are captured by value since the handler outlives this call.
    auto serve = [&](int status, QByteArray body) {
        f.server().onPlain("GET", QStringLiteral("/announcement/query_all"),
                           [status, body](const auto&) { return ovtest::HttpResponse::json(status, body); });
    };

    // Keys compare as text: "9" before "10", "1700000001" before "1700000000.5".
    serve(
        200,
        R"({"10":{"sender":1,"content":"a"},"9":{"sender":1,"content":"b"},"1700000000.5":{"sender":2,"content":"c"},"1700000001":{"sender":2,"content":"d"}})");
    QStringList keys;
    for (const Announcement& a : ApiTestEnvironment::wait(client.notifications().getAnnouncements()))
        keys << a.key;
    // The list is in descending text order. "9" leads because '9' is above '1'; "1700000001" beats
    // "1700000000.5" at the tenth character, '1' against '0'; "10" is last because its '0' is
    // below '7'. Sorted as numbers, 9 would come last.
    QCOMPARE(keys, (QStringList{"9", "1700000001", "1700000000.5", "10"}));

    // The body is well formed and would give one entry, so the empty result is due to the status
    // 500 alone.
    serve(500, R"({"1":{"sender":1,"content":"a"}})");
    QVERIFY(ApiTestEnvironment::wait(client.notifications().getAnnouncements()).isEmpty());

    // The sender is text where a number belongs. It is not converted: the read fails, is logged
    // and gives an empty list.
    serve(200, R"({"1":{"sender":"1","content":"a"}})");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^getAnnouncements failed")));
    QVERIFY(ApiTestEnvironment::wait(client.notifications().getAnnouncements()).isEmpty());

    // An empty array is not taken for an empty set of announcements; the reply has to be an
    // object, so this is logged as a failure too.
    serve(200, "[]");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^getAnnouncements failed")));
    QVERIFY(ApiTestEnvironment::wait(client.notifications().getAnnouncements()).isEmpty());
}

ORVANE_TEST_GUILESS_MAIN(TestNotificationEndpoints)
#include "tst_api_notification_endpoints.moc"
