// The user, friend and profile endpoints against the local test server: plain lookups and the batched fan-out of
// getUsersByUids, search, friendships and blocks, presence, the own profile; request keys in their order, results,
// refusals and missing replies.
#include "api/ov_api_client.h"
#include "support/chat_endpoint_fixture.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace chat_endpoints;

namespace {

// Collects the messages logged while it lives (and passes them on).
class LogCapture
{
public:
    // A Qt message handler is a plain function pointer for the whole process, hence the static
    // members. The list is emptied first, so messages of an earlier capture do not count. Just one
    // capture may live at a time: a second would store handle() itself as the previous handler,
    // and handle() would then call itself without end.
    LogCapture()
    {
        s_messages.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // QVERIFY and QCOMPARE leave a slot by returning, so restoring the handler here also covers a
    // check that fails halfway.
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    bool contains(const QString& text) const
    {
        return std::any_of(s_messages.cbegin(), s_messages.cend(), [&](const QString& m) { return m.contains(text); });
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        s_messages.append(message);
        // Passing the message on keeps QTest::ignoreMessage working: QtTest ticks off expected
        // messages in its own handler, and without this call they would be reported as not
        // received.
        if (s_previous) s_previous(type, context, message);
    }
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

// Returns the ids asked for one by one, in order of arrival. The prefix "/auth/uid/" has 10
// characters, so "/auth/uid/10002" gives "10002". The batch path "/auth/uids" does not match, as
// it has an "s" where the prefix has its last slash.
QStringList singleLookups(TestServer& server)
{
    QStringList paths;
    for (const auto& request : server.requests()) {
        if (request.path.startsWith(u"/auth/uid/")) paths << request.path.mid(10);
    }
    return paths;
}

// Returns the whole records, since the tests also look at the query, which the server keeps apart
// from the path.
QList<TestServer::RecordedRequest> batchLookups(TestServer& server)
{
    QList<TestServer::RecordedRequest> batches;
    for (const auto& request : server.requests()) {
        if (request.path == u"/auth/uids") batches << request;
    }
    return batches;
}

} // namespace

class TestUserEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void lookupByUid();
    void lookupByUsername();
    void lookupFailures_data();
    void lookupFailures();
    void getUsersByUids_data();
    void getUsersByUids();
    void getUsersByUidsFanOut();
    void searchUsers_data();
    void searchUsers();
    void friendRequestFlow();
    void blocking();
    void blockedUsersDecoder_data();
    void blockedUsersDecoder();
    void blockedUsersStatus();
    void presence();
    void presenceReplies_data();
    void presenceReplies();
    void selfProfile();
    void selfProfileReplies_data();
    void selfProfileReplies();
    void profileChanges();
    void failureValues_data();
    void failureValues();

private:
    // The server and the acting user of the running test. init() replaces it, so recorded
    // requests, injected faults and changed profiles do not reach the next slot or row.
    std::unique_ptr<Fixture> m_fx;
};

void TestUserEndpoints::init()
{
    // The new fixture is built before the assignment destroys the old one, so for a moment both
    // exist.
    m_fx = std::make_unique<Fixture>();
    QVERIFY(m_fx->start());
    // Demo is the default. A test that calls in another user's name has to switch with actAs()
    // first.
    m_fx->actAs(kDemo);
}

void TestUserEndpoints::lookupByUid()
{
    // The 3 is the avatar version: it does not travel with the lookup and shows up again as "?v=3"
    // in the address that avatar() builds.
    const std::optional<UserProfile> alice = Fixture::wait(api().users().getUserByUid(kAlice, 3));
    const auto request = m_fx->server().requests().last();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/auth/uid/10002"));
    // Lookups are plain GET requests, unlike the encrypted posts that the tests below read through
    // lastEndpointText().
    QVERIFY(!request.encrypted);
    QVERIFY(alice);
    QCOMPARE(alice->uid, QStringLiteral("10002"));
    QCOMPARE(alice->username, QStringLiteral("alice"));
    QCOMPARE(alice->stat, QStringLiteral("user"));
    QCOMPARE(alice->avatar(), m_fx->server().httpBaseUrl() + QStringLiteral("/avatar/get_avatar/user/10002?v=3"));
}

void TestUserEndpoints::lookupByUsername()
{
    const std::optional<UserProfile> alice = Fixture::wait(api().users().getUserByUsername(QStringLiteral("alice")));
    QCOMPARE(m_fx->server().requests().last().path, QStringLiteral("/auth/username/alice"));
    QVERIFY(alice);
    QCOMPARE(alice->uid, QStringLiteral("10002"));
    // Without a version argument the address ends in v=0.
    QCOMPARE(alice->avatar(), m_fx->server().httpBaseUrl() + QStringLiteral("/avatar/get_avatar/user/10002?v=0"));

    // The name travels percent-encoded; an unknown name is no profile, without a log.
    LogCapture log;
    // The slash has to become %2F, or the server would see "c" as one more path segment. The space
    // becomes %20.
    QVERIFY(!Fixture::wait(api().users().getUserByUsername(QStringLiteral("a b/c"))));
    QCOMPARE(m_fx->server().requests().last().path, QStringLiteral("/auth/username/a%20b%2Fc"));
    QCOMPARE(m_fx->server().requests().last().replyStatus, 404);
    QVERIFY(!log.contains(QStringLiteral("failed")));
}

void TestUserEndpoints::lookupFailures_data()
{
    QTest::addColumn<QByteArray>("body"); // served with status 200; empty: the connection drops
    QTest::addColumn<QString>("log");     // empty: nothing logged

    QTest::newRow("no reply") << QByteArray() << "getUserByUid 10002 failed";
    QTest::newRow("not JSON") << QByteArray("<html>") << "getUserByUid 10002 failed";
    QTest::newRow("an array") << QByteArray("[]") << "getUserByUid 10002 failed";
    // An object with some content but without a needed field is a broken reply and gets logged.
    QTest::newRow("no username") << QByteArray(R"({"uid":10002,"stat":"user"})") << "getUserByUid 10002 failed";
    // An empty object, in contrast, means that there is no such user and passes in silence.
    QTest::newRow("empty object") << QByteArray("{}") << QString();
}

void TestUserEndpoints::lookupFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, log);

    if (body.isEmpty()) {
        m_fx->dropNextReply(QStringLiteral("/auth/uid/10002"));
    } else {
        // The handler is registered for the prefix, while the request goes to /auth/uid/10002. It
        // runs later, during the call below, so it holds its own copy of the body.
        m_fx->server().onPlain(
            "GET", QStringLiteral("/auth/uid/"),
            [body](const ovtest::HttpRequest&) { return ovtest::HttpResponse::json(200, body); }, true);
    }
    // This has to come before the call. It hides the message and also demands it: QtTest fails the
    // row if the message does not arrive.
    if (!log.isEmpty()) QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^" + log));
    LogCapture capture;
    QVERIFY(!Fixture::wait(api().users().getUserByUid(kAlice)));
    // The silent row is checked through the capture, because an unexpected critical message does
    // not by itself fail a test by default.
    if (log.isEmpty()) QVERIFY(!capture.contains(QStringLiteral("failed")));
}

void TestUserEndpoints::getUsersByUids_data()
{
    QTest::addColumn<QList<qint64>>("uids");
    QTest::addColumn<QString>("batch"); // "": the server's own; "500", "not json", or a body served with 200
    QTest::addColumn<QString>("query"); // of the batch request; empty: no batch request
    QTest::addColumn<QStringList>("singles");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("result"); // uid=username or uid=null, in id order

    QTest::newRow("empty") << QList<qint64>() << QString() << QString() << QStringList() << false << QString();
    // Ids of zero or below are dropped first. Nothing is left to ask for here, so no request goes
    // out and the map is empty.
    QTest::newRow("no positive id") << QList<qint64>{0, -3} << QString() << QString() << QStringList() << false
                                    << QString();
    // The 0 and the second alice are dropped, and the rest keeps the caller's order, so 10002 goes
    // before 10001 in the query. The result is in id order, because it is a QMap.
    QTest::newRow("answered by the batch")
        << QList<qint64>{kAlice, 0, kDemo, kAlice} << QString() << "uids=10002%2C10001" << QStringList() << false
        << "10001=demo,10002=alice";
    // An id missing from the batch reply is asked for alone. If that fails too, the id stays in
    // the map without a profile, so a caller can tell "asked, not found" from "not asked".
    QTest::newRow("unknown id looked up alone") << QList<qint64>{kDemo, 424242} << QString() << "uids=10001%2C424242"
                                                << QStringList{"424242"} << false << "10001=demo,424242=null";
    // A refused batch falls back to single lookups for all its ids, and does so without a warning.
    QTest::newRow("batch answers 500") << QList<qint64>{kDemo, kAlice} << "500"
                                       << "uids=10001%2C10002" << QStringList{"10001", "10002"} << false
                                       << "10001=demo,10002=alice";
    // A reply that cannot be read has the same fallback but is logged as a warning.
    QTest::newRow("batch not JSON") << QList<qint64>{kDemo, kAlice} << "not json"
                                    << "uids=10001%2C10002" << QStringList{"10001", "10002"} << true
                                    << "10001=demo,10002=alice";
    // Null counts as missing, so 10001 is looked up alone. Entry 77 was not asked for and is kept
    // all the same, while the key "x" is no id and is dropped.
    QTest::newRow("batch with null and extra entries")
        << QList<qint64>{kDemo, kAlice}
        << R"({"10001":null,"10002":{"username":"al","stat":"user"},"77":{"username":"x","stat":"user"},"x":{}})"
        << "uids=10001%2C10002" << QStringList{"10001"} << false << "77=x,10001=demo,10002=al";
    // One bad entry does not undo the good one before it. The names show the source: "d" can come
    // from the batch alone, as a single lookup would say "demo", and "alice" comes from the single
    // lookup of 10002.
    QTest::newRow("batch entry that does not convert")
        << QList<qint64>{kDemo, kAlice} << R"({"10001":{"username":"d","stat":"user"},"10002":{"username":5}})"
        << "uids=10001%2C10002" << QStringList{"10002"} << true << "10001=d,10002=alice";
}

void TestUserEndpoints::getUsersByUids()
{
    QFETCH(QList<qint64>, uids);
    QFETCH(QString, batch);
    QFETCH(QString, query);
    QFETCH(QStringList, singles);
    QFETCH(bool, warning);
    QFETCH(QString, result);

    // A fault makes the server refuse with a status, whereas the other branch replaces the body
    // under status 200. An empty text leaves the server's own answer in place.
    if (batch == u"500") {
        TestServer::Fault fault;
        fault.status = 500;
        m_fx->server().injectFault(QStringLiteral("/auth/uids"), fault);
    } else if (!batch.isEmpty()) {
        const QByteArray body = batch == u"not json" ? QByteArray("{oops") : batch.toUtf8();
        m_fx->server().onPlain("GET", QStringLiteral("/auth/uids"),
                               [body](const ovtest::HttpRequest&) { return ovtest::HttpResponse::json(200, body); });
    }
    if (warning)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^getUsersByUids failed, falling back to per-uid: "));
    LogCapture log;
    const QMap<qint64, std::optional<UserProfile>> profiles = Fixture::wait(api().users().getUsersByUids(uids));

    const auto batches = batchLookups(m_fx->server());
    QCOMPARE(batches.size(), query.isEmpty() ? 0 : 1);
    // The query is compared as sent, still encoded, so the comma between the ids reads %2C.
    if (!query.isEmpty()) QCOMPARE(batches[0].query, query);
    QStringList sent = singleLookups(m_fx->server());
    // Single lookups can overlap, so their order of arrival is not fixed. Both sides are compared
    // in text order, which the rows have to follow.
    sent.sort();
    QCOMPARE(sent, singles);
    if (!warning) QVERIFY(!log.contains(QStringLiteral("getUsersByUids failed")));
    QStringList described;
    // QMap iterates by ascending key, which gives the description a fixed order.
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it)
        described << QStringLiteral("%1=%2").arg(it.key()).arg(it.value() ? it.value()->username
                                                                          : QStringLiteral("null"));
    QCOMPARE(described.join(u','), result);
}

// Checks how 150 ids are split: the first 100 go into one batch, the other 50 are looked up
// singly, several at a time but not more than six. With replies held for 100 ms, 50 lookups by six
// take 9 rounds, about 0.9 s, against 5 s one after another.
void TestUserEndpoints::getUsersByUidsFanOut()
{
    QList<qint64> uids;
    for (int i = 0; i < 150; ++i)
        uids.append(m_fx->server().addUser(QStringLiteral("user%1").arg(i), QStringLiteral("pw")));
    // Hold every single lookup's reply a little, so that lookups overlap.
    for (int i = 100; i < 150; ++i) {
        TestServer::Fault delay;
        delay.delayMs = 100;
        m_fx->server().injectFault(QStringLiteral("/auth/uid/%1").arg(uids[i]), delay);
    }
    int inFlight = 0;
    int mostInFlight = 0;
    connect(&m_fx->server(), &TestServer::requestRecorded, this, [&](const QString& path) {
        if (!path.startsWith(u"/auth/uid/")) return;
        const auto requests = m_fx->server().requests();
        // A recorded request with status -1 has no reply yet. Counting these anew at each arrival
        // needs no second signal for finished replies.
        inFlight = static_cast<int>(std::count_if(requests.cbegin(), requests.cend(), [](const auto& r) {
            return r.path.startsWith(u"/auth/uid/") && r.replyStatus == -1;
        }));
        // The number in flight can rise only when a request arrives, so looking at these moments
        // is enough to find the peak.
        mostInFlight = std::max(mostInFlight, inFlight);
    });

    const QMap<qint64, std::optional<UserProfile>> profiles = Fixture::wait(api().users().getUsersByUids(uids));

    const auto batches = batchLookups(m_fx->server());
    QCOMPARE(batches.size(), 1);
    QStringList first100;
    for (int i = 0; i < 100; ++i)
        first100 << QString::number(uids[i]);
    // Decoded before comparing, because the commas travel as %2C. The ids must stand in the order
    // given.
    QCOMPARE(QUrl::fromPercentEncoding(batches[0].query.toUtf8()), QStringLiteral("uids=") + first100.join(u','));
    QStringList expectedSingles;
    for (int i = 100; i < 150; ++i)
        expectedSingles << QString::number(uids[i]);
    QStringList sent = singleLookups(m_fx->server());
    QCOMPARE(sent.size(), 50);
    // Both lists are sorted as text, since the overlapping lookups may arrive in another order
    // than they were started.
    sent.sort();
    expectedSingles.sort();
    QCOMPARE(sent, expectedSingles);
    // The upper bound keeps a long list from flooding the server. The lower one makes sure that
    // the first is not met simply by asking one after another.
    QVERIFY2(mostInFlight <= 6, qPrintable(QString::number(mostInFlight)));
    QVERIFY2(mostInFlight > 1, "the single lookups never overlapped");
    QCOMPARE(profiles.size(), 150);
    // Covers both routes at once: an id lost between the batch and the single lookups would be
    // missing or without a profile.
    QVERIFY(std::all_of(profiles.cbegin(), profiles.cend(), [](const auto& p) { return p.has_value(); }));
}

void TestUserEndpoints::searchUsers_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QByteArray>("reply"); // replaces the server's answer when not empty
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("result"); // error, or usernames

    // The search ignores case and accepts a part of the name.
    QTest::newRow("found") << "ALI" << QByteArray() << false << ""
                           << "alice";
    // The client does not check the keyword. The blank goes out as it is, and the server's error
    // code becomes the error text.
    QTest::newRow("refused keyword") << " " << QByteArray() << false << "server"
                                     << "VALIDATION_SEARCH_KEYWORD_TOO_SHORT";
    // A good answer is a list, so an object counts as a refusal even when it says success. Without
    // an error code in it, UNKNOWN_ERROR stands in.
    QTest::newRow("object without error") << "al" << QByteArray(R"({"success":true})") << false << "server"
                                          << "UNKNOWN_ERROR";
    QTest::newRow("no reply") << "al" << QByteArray() << true << "state"
                              << "searchUsers request failed";
    QTest::newRow("not JSON") << "al" << QByteArray("nope") << false << "badReply" << QString();
    // Elements that are not objects are skipped, here the 1 and the "x".
    QTest::newRow("elements that are no objects")
        << "al" << QByteArray(R"([1,{"uid":5,"username":"e"},"x"])") << false << ""
        << "e";
    // A bare value is neither a result nor a refusal and reads as an empty list without error.
    QTest::newRow("neither list nor object") << "al" << QByteArray("5") << false << ""
                                             << "";
    // An object that does not convert fails the whole search instead of being skipped: a uid has
    // to be a number, not the text "5".
    QTest::newRow("entry that does not convert")
        << "al" << QByteArray(R"([{"uid":"5"}])") << false << "badReply" << QString();
}

void TestUserEndpoints::searchUsers()
{
    QFETCH(QString, keyword);
    QFETCH(QByteArray, reply);
    QFETCH(bool, drop);
    QFETCH(QString, kind);
    QFETCH(QString, result);

    if (!reply.isEmpty()) m_fx->answer(QStringLiteral("/user/search"), reply);
    if (drop) {
        // Both the dropped reply and the expected message have to be set up before the search is
        // started.
        m_fx->dropNextReply(QStringLiteral("/user/search"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^secretPost /user/search failed"));
    }
    const auto entries = Fixture::waitResult(api().users().searchUsers(kDemo, m_fx->password(), keyword));
    // Compared as text, which also fixes the order of the keys: keyword, then the limit of 20.
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/user/search")),
             dumpJson(OvJson{{"keyword", toStd(keyword)}, {"limit", 20}}));
    QCOMPARE(entries.kind, kind);
    if (!kind.isEmpty()) {
        // The rows of kind badReply leave the text empty, so their message is not fixed by the
        // test.
        if (!result.isEmpty()) QCOMPARE(entries.error, result);
        // A failed search has no value, and reading it below would be invalid.
        return;
    }
    QStringList names;
    for (const UserSearchEntry& entry : *entries.value)
        names << entry.username;
    QCOMPARE(names.join(u','), result);
}

// One friendship from request to acceptance, carol (10004) asking dave (10005). The steps build on
// each other, and the acting user is switched before calls in the other's name.
void TestUserEndpoints::friendRequestFlow()
{
    m_fx->actAs(kCarol);
    const OvAddFriendResult asked =
        Fixture::wait(api().users().addFriend(kCarol, m_fx->password(), kDave, QStringLiteral("hi")));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/friend/add_friend")),
             parsed(R"({"added":10005,"req_word":"hi"})"));
    QVERIFY(asked.ok);
    QVERIFY(!asked.errorCode);

    m_fx->actAs(kDave);
    const auto requests = Fixture::wait(api().users().queryFriendRequests(kDave, m_fx->password()));
    // The endpoint adds no keys of its own, so its part of the request is an empty object.
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/friend/requests")), QStringLiteral("{}"));
    QVERIFY(requests);
    QCOMPARE(requests->size(), 1);
    QCOMPARE(requests->first().uid, kCarol);
    QCOMPARE(requests->first().username, QStringLiteral("carol"));
    QCOMPARE(requests->first().message, QStringLiteral("hi"));
    QVERIFY(requests->first().requestAt > 0);

    // The log keeps the raw reply beside its reading: the server answers with the text "True",
    // which counts as true.
    QTest::ignoreMessage(QtInfoMsg, "dealFriendShip: uid=10005 dealt=10004 "
                                    "stat=allow rawResult=True parsed=true");
    QVERIFY(Fixture::wait(api().users().dealFriendShip(kDave, m_fx->password(), kCarol, QStringLiteral("allow"))));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/friend/deal_ship")), parsed(R"({"dealt":10004,"stat":"allow"})"));
    // The request was settled by the call before, so dealing with it again fails.
    QVERIFY(!Fixture::wait(api().users().dealFriendShip(kDave, m_fx->password(), kCarol, QStringLiteral("allow"))));

    const auto friends = Fixture::wait(api().users().getFriendList(kDave, m_fx->password()));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/friend/list")), QStringLiteral("{}"));
    QCOMPARE(friends, QList<qint64>{kCarol});
    m_fx->actAs(kDemo);
    QCOMPARE(Fixture::wait(api().users().getFriendList(kDemo, m_fx->password())), QList<qint64>{kAlice}); // seeded

    m_fx->actAs(kCarol);
    const auto relation = Fixture::wait(api().users().queryRelationship(kCarol, m_fx->password(), kDave));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/friend/relationship")), parsed(R"({"target":10005})"));
    QVERIFY(relation && relation->isFriend && !relation->blockedByMe && !relation->blockedByPeer);
    // They are friends by now, so a new request is refused, and the server's code reaches the
    // caller.
    const OvAddFriendResult again = Fixture::wait(api().users().addFriend(kCarol, m_fx->password(), kDave, QString()));
    QVERIFY(!again.ok);
    QCOMPARE(again.errorCode, QStringLiteral("CONFLICT"));
}

void TestUserEndpoints::blocking()
{
    m_fx->actAs(kDave);
    QVERIFY(Fixture::wait(api().users().blockUser(kDave, m_fx->password(), kCarol)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/friend/block")), parsed(R"({"target":10004})"));
    const auto blocked = Fixture::waitResult(api().users().getBlockedUsers(kDave, m_fx->password()));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/friend/blocked")), QStringLiteral("{}"));
    // There are two layers: the outer value is missing when the call failed, the inner one when
    // the server has no such list. Both have to be checked before the double dereference below.
    QVERIFY(blocked.value && *blocked.value);
    QCOMPARE(**blocked.value, QList<qint64>{kCarol});
    // One block is seen from both ends: as blockedByMe for dave here and as blockedByPeer for
    // carol below.
    QVERIFY(Fixture::wait(api().users().queryRelationship(kDave, m_fx->password(), kCarol))->blockedByMe);

    m_fx->actAs(kCarol);
    const OvAddFriendResult refused =
        Fixture::wait(api().users().addFriend(kCarol, m_fx->password(), kDave, QString()));
    QVERIFY(!refused.ok);
    QCOMPARE(refused.errorCode, QStringLiteral("FRIEND_BLOCKED"));
    QVERIFY(Fixture::wait(api().users().queryRelationship(kCarol, m_fx->password(), kDave))->blockedByPeer);
    QVERIFY(!Fixture::wait(api().users().blockUser(kCarol, m_fx->password(), kCarol))); // not oneself

    m_fx->actAs(kDave);
    QVERIFY(Fixture::wait(api().users().unblockUser(kDave, m_fx->password(), kCarol)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/friend/unblock")), parsed(R"({"target":10004})"));
    const auto none = Fixture::waitResult(api().users().getBlockedUsers(kDave, m_fx->password()));
    // After unblocking the list is there and empty, which is not the same as having no list.
    QVERIFY(none.value && *none.value && (*none.value)->isEmpty());
}

void TestUserEndpoints::blockedUsersDecoder_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QString>("expected");

    using Text = std::optional<QString>;
    // The status is looked at before the text: 404 and 405 mean that the server does not offer the
    // list, whatever the body says.
    QTest::newRow("404 with a list") << 404 << Text(R"({"success":true,"blocked":[1]})") << "null";
    QTest::newRow("405 without text") << 405 << Text() << "null";
    // Status 0 stands for a request without an answer. It is a failure, unlike 404, so a lost
    // connection is not mistaken for a server without the list.
    QTest::newRow("no answer") << 0 << Text() << "failed:getBlockedUsers: request failed (status=0)";
    QTest::newRow("500 without text") << 500 << Text() << "failed:getBlockedUsers: request failed (status=500)";
    QTest::newRow("not JSON") << 200 << Text("busy") << "failed:getBlockedUsers: undecodable response";
    QTest::newRow("success false") << 200 << Text(R"({"success":false})") << "failed:getBlockedUsers: rejected";
    // The reply has to be an object with success true. A bare list is rejected although it holds
    // an id.
    QTest::newRow("a list") << 200 << Text("[7]") << "failed:getBlockedUsers: rejected";
    // With success true, a "blocked" of the wrong type reads as an empty list and not as a
    // failure.
    QTest::newRow("blocked not a list") << 200 << Text(R"({"success":true,"blocked":"7"})") << "ids:";
    // The text "7" and the null are skipped, and 9.5 is cut to 9.
    QTest::newRow("numbers kept, truncated")
        << 200 << Text(R"({"success":true,"blocked":["7",8,9.5,null]})") << "ids:8,9";
}

void TestUserEndpoints::blockedUsersDecoder()
{
    QFETCH(int, status);
    QFETCH(std::optional<QString>, text);
    QFETCH(QString, expected);

    // The three outcomes, a failure, no list and a list, are put into one text with different
    // beginnings, so a single column can hold the expected one. An empty list gives "ids:" and
    // stays apart from "null".
    QString got;
    const ApiResult<std::optional<QList<qint64>>> ids = OvUserEndpoints::decodeBlockedUsersResponse(status, text);
    if (!ids.ok()) {
        QCOMPARE(ids.error().code, ApiErrorCode::state);
        got = QStringLiteral("failed:") + ids.error().message;
    } else if (!*ids) {
        got = QStringLiteral("null");
    } else {
        QStringList parts;
        for (qint64 id : **ids)
            parts << QString::number(id);
        got = QStringLiteral("ids:") + parts.join(u',');
    }
    QCOMPARE(got, expected);
}

void TestUserEndpoints::blockedUsersStatus()
{
    // A server without the list answers 404: no list, even though the reply reads as one.
    TestServer::Fault notFound;
    notFound.status = 404;
    m_fx->server().injectFault(QStringLiteral("/friend/blocked"), notFound);
    const auto missing = Fixture::waitResult(api().users().getBlockedUsers(kDemo, m_fx->password()));
    // No error and yet no list: the outer value is present, the inner one is empty.
    QVERIFY(missing.kind.isEmpty());
    QVERIFY(missing.value && !*missing.value);

    m_fx->dropNextReply(QStringLiteral("/friend/blocked"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^secretPost /friend/blocked failed"));
    const auto dropped = Fixture::waitResult(api().users().getBlockedUsers(kDemo, m_fx->password()));
    QCOMPARE(dropped.kind, QStringLiteral("state"));
    // A dropped connection reaches the decoder as status 0 and gives the same message as its "no
    // answer" row.
    QCOMPARE(dropped.error, QStringLiteral("getBlockedUsers: request failed (status=0)"));
}

void TestUserEndpoints::presence()
{
    m_fx->actAs(kAlice);
    // The friend list itself does not matter here. The request makes the server count alice as
    // online.
    QVERIFY(Fixture::wait(api().users().getFriendList(kAlice, m_fx->password()))); // alice is about

    m_fx->actAs(kDemo);
    // Without ids the server reports on the user's friends, and alice is the one friend demo has.
    auto friends = Fixture::wait(api().users().queryFriendPresence(kDemo, m_fx->password()));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/friend/presence")), QStringLiteral("{}"));
    QVERIFY(friends);
    QCOMPARE(*friends, (QMap<qint64, QString>{{kAlice, QStringLiteral("online")}}));

    // With ids the answer covers those instead. Bob is reported though he is not a friend, and the
    // unknown 999 is left out of the map.
    const auto asked =
        Fixture::wait(api().users().queryFriendPresence(kDemo, m_fx->password(), QList<qint64>{kBob, 999}));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/friend/presence")), parsed(R"({"uids":[10003,999]})"));
    QVERIFY(asked);
    QCOMPARE(*asked, (QMap<qint64, QString>{{kBob, QStringLiteral("offline")}}));

    m_fx->actAs(kAlice);
    // The first switch, for the read status, is left alone and the second hides the online status.
    // Alice then shows as offline although she has just sent a request.
    QVERIFY(Fixture::wait(api().users().changePrivacy(kAlice, m_fx->password(), std::nullopt, false)));
    m_fx->actAs(kDemo);
    friends = Fixture::wait(api().users().queryFriendPresence(kDemo, m_fx->password()));
    QVERIFY(friends);
    QCOMPARE(friends->value(kAlice), QStringLiteral("offline"));
}

void TestUserEndpoints::presenceReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected"); // "null" or id=text pairs

    // Without success true there is no answer at all, even if the presence part could be read.
    QTest::newRow("no success flag") << QByteArray(R"({"presence":{"7":"online"}})") << "null";
    // With success true but an unusable presence part the result is an empty map, not null.
    QTest::newRow("presence not an object") << QByteArray(R"({"success":true,"presence":["online"]})") << "";
    // A key that is no number and a value that is no text are dropped one by one. The status text
    // itself is not restricted, so "away" passes.
    QTest::newRow("entries filtered")
        << QByteArray(R"({"success":true,"presence":{"x":"online","7":5,"8":"away","9":"online"}})")
        << "8=away,9=online";
}

void TestUserEndpoints::presenceReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);

    m_fx->answer(QStringLiteral("/friend/presence"), reply);
    const auto presence = Fixture::wait(api().users().queryFriendPresence(kDemo, m_fx->password()));
    QString described = QStringLiteral("null");
    if (presence) {
        QStringList pairs;
        for (auto it = presence->cbegin(); it != presence->cend(); ++it)
            pairs << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        described = pairs.join(u',');
    }
    QCOMPARE(described, expected);
}

void TestUserEndpoints::selfProfile()
{
    // The last argument is the avatar version again, found below as v=2.
    const std::optional<UserProfile> self = Fixture::wait(api().users().getSelfProfile(kDemo, m_fx->password(), 2));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/auth/query_self")), QStringLiteral("{}"));
    QVERIFY(self);
    QCOMPARE(self->uid, QStringLiteral("10001"));
    QCOMPARE(self->email, QStringLiteral("demo@orvane.test"));
    QCOMPARE(self->avatar(), m_fx->server().httpBaseUrl() + QStringLiteral("/avatar/get_avatar/user/10001?v=2"));

    // Without the named user id and password only the token goes out.
    QVERIFY(Fixture::wait(api().users().getSelfProfile()));
    QCOMPARE(keyList(m_fx->lastInner(QStringLiteral("/auth/query_self"))), QStringList({"token", "detail_error"}));
}

void TestUserEndpoints::selfProfileReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("avatar"); // empty: no profile
    QTest::addColumn<bool>("logged");

    // An object without a uid means no profile and is not logged, also when it has other fields as
    // in the next row.
    QTest::newRow("empty object") << QByteArray("{}") << QString() << false;
    QTest::newRow("no uid") << QByteArray(R"({"username":"x","stat":"user"})") << QString() << false;
    // Once a uid is there the object has to convert. A text as uid, or a missing stat in the next
    // row, is logged as a parse failure.
    QTest::newRow("uid a text") << QByteArray(R"({"uid":"7","username":"x","stat":"user"})") << QString() << true;
    QTest::newRow("no stat") << QByteArray(R"({"uid":7,"username":"x"})") << QString() << true;
    // A fraction in the uid is cut: 7.9 becomes 7, as the avatar address shows.
    QTest::newRow("uid truncated") << QByteArray(R"({"uid":7.9,"username":"x","stat":"user"})")
                                   << "/avatar/get_avatar/user/7?v=0" << false;
    // The bare text is no object, so it means no profile, and it is not logged as an error.
    QTest::newRow("True") << QByteArray("True") << QString() << false;
}

void TestUserEndpoints::selfProfileReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, avatar);
    QFETCH(bool, logged);

    m_fx->answer(QStringLiteral("/auth/query_self"), reply);
    if (logged) QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^getSelfProfile parse failed"));
    const std::optional<UserProfile> self = Fixture::wait(api().users().getSelfProfile(kDemo, m_fx->password()));
    // An empty avatar column stands for no profile, so this line also checks that the failing rows
    // return nothing.
    QCOMPARE(self.has_value(), !avatar.isEmpty());
    if (self) QCOMPARE(self->avatar(), m_fx->server().httpBaseUrl() + avatar);
}

// Runs the changes one after another on demo, checks the keys that each request carries, and at
// the end reads the profile back. The last checks depend on the earlier changes, so the order
// matters.
void TestUserEndpoints::profileChanges()
{
    const QString pw = m_fx->password();
    QVERIFY(Fixture::wait(api().users().changeSign(kDemo, pw, QStringLiteral("Reading"))));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/auth/change_sign")), parsed(R"({"new_sign":"Reading"})"));
    QVERIFY(Fixture::wait(api().users().changeIntroduction(kDemo, pw, QStringLiteral("Hello there"))));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/auth/change_introduction")),
             parsed(R"({"new_introduction":"Hello there"})"));
    QVERIFY(Fixture::wait(api().users().changePublicEmail(kDemo, pw, false)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/auth/change_public_email")), parsed(R"({"public_email":false})"));
    QVERIFY(Fixture::wait(api().users().changeEmail(kDemo, pw, QStringLiteral("demo2@orvane.test"))));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/auth/change_email")),
             parsed(R"({"new_email":"demo2@orvane.test"})"));
    QVERIFY(!Fixture::wait(api().users().changeEmail(kDemo, pw, QStringLiteral("not-an-address"))));
    QVERIFY(!Fixture::wait(api().users().changeEmail(kDemo, pw, QStringLiteral("alice@orvane.test")))); // taken
    // A switch that is not given is left out of the request entirely, so the server cannot take it
    // for false.
    QVERIFY(Fixture::wait(api().users().changePrivacy(kDemo, pw, std::nullopt, false)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/auth/change_privacy")), parsed(R"({"show_online_status":false})"));
    QVERIFY(Fixture::wait(api().users().changePrivacy(kDemo, pw, true, true)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/auth/change_privacy")),
             parsed(R"({"show_read_status":true,"show_online_status":true})"));

    // Neither switch given: no request at all.
    const int privacyRequests = m_fx->server().requestCount(QStringLiteral("/auth/change_privacy"));
    QVERIFY(!Fixture::wait(api().users().changePrivacy(kDemo, pw, std::nullopt, std::nullopt)));
    QCOMPARE(m_fx->server().requestCount(QStringLiteral("/auth/change_privacy")), privacyRequests);

    // Four bytes and the five characters of "-jpeg" make 9. The bytes are not valid UTF-8 and
    // could not stand in JSON text as they are, so the picture has to go out as base64.
    const QByteArray picture("\xff\xd8\xff\xe0-jpeg", 9);
    QVERIFY(Fixture::wait(api().users().uploadUserAvatar(kDemo, pw, picture)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/avatar/upload_user_avatar")),
             dumpJson(OvJson{{"pic", picture.toBase64().toStdString()}}));
    // An empty picture is reported as a failure.
    QVERIFY(!Fixture::wait(api().users().uploadUserAvatar(kDemo, pw, QByteArray())));

    // Others see the new sign and introduction but not the address; the user sees it.
    const std::optional<UserProfile> seen = Fixture::wait(api().users().getUserByUid(kDemo));
    QVERIFY(seen);
    QCOMPARE(seen->personalSign, QStringLiteral("Reading"));
    QCOMPARE(seen->introduction, QStringLiteral("Hello there"));
    QCOMPARE(seen->email, QString());
    QVERIFY(!seen->publicEmail);
    const std::optional<UserProfile> self = Fixture::wait(api().users().getSelfProfile(kDemo, pw));
    QVERIFY(self);
    QCOMPARE(self->email, QStringLiteral("demo2@orvane.test"));
}

// Each row pairs a bad or missing reply with a probe, a function that makes one call and returns
// true if the call gives its failure value. This lets one table cover calls with different return
// types.
void TestUserEndpoints::failureValues_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reply"); // empty: no reply at all
    QTest::addColumn<QString>("log");      // an error log expected besides the transport's
    QTest::addColumn<Probe>("probe");

    // QtTest calls a _data slot before init() runs for the first row, so the fixture of that row
    // does not exist yet. The password comes from a static function, and the probes copy it
    // because they run after this function has returned.
    const QString pw = Fixture::passwordOf(kDemo);
    const Probe friends = [=](Fixture&) { return !Fixture::wait(api().users().getFriendList(kDemo, pw)); };
    const Probe relation = [=](Fixture&) { return !Fixture::wait(api().users().queryRelationship(kDemo, pw, kAlice)); };
    const Probe addNoCode = [=](Fixture&) {
        const OvAddFriendResult result = Fixture::wait(api().users().addFriend(kDemo, pw, kBob, QString()));
        return !result.ok && !result.errorCode;
    };
    const Probe addUnknownCode = [=](Fixture&) {
        const OvAddFriendResult result = Fixture::wait(api().users().addFriend(kDemo, pw, kBob, QString()));
        return !result.ok && result.errorCode == u"UNKNOWN_ERROR";
    };
    const Probe deal = [=](Fixture&) {
        return !Fixture::wait(api().users().dealFriendShip(kDemo, pw, kBob, QStringLiteral("reject")));
    };
    const Probe requests = [=](Fixture&) { return !Fixture::wait(api().users().queryFriendRequests(kDemo, pw)); };
    const Probe block = [=](Fixture&) { return !Fixture::wait(api().users().blockUser(kDemo, pw, kBob)); };
    const Probe unblock = [=](Fixture&) { return !Fixture::wait(api().users().unblockUser(kDemo, pw, kBob)); };
    const Probe presence = [=](Fixture&) { return !Fixture::wait(api().users().queryFriendPresence(kDemo, pw)); };
    const Probe self = [=](Fixture&) { return !Fixture::wait(api().users().getSelfProfile(kDemo, pw)); };
    const Probe avatar = [=](Fixture&) { return !Fixture::wait(api().users().uploadUserAvatar(kDemo, pw, "png")); };
    const Probe sign = [=](Fixture&) {
        return !Fixture::wait(api().users().changeSign(kDemo, pw, QStringLiteral("s")));
    };
    const Probe email = [=](Fixture&) {
        return !Fixture::wait(api().users().changeEmail(kDemo, pw, QStringLiteral("d@orvane.test")));
    };
    const Probe intro = [=](Fixture&) {
        return !Fixture::wait(api().users().changeIntroduction(kDemo, pw, QStringLiteral("i")));
    };
    const Probe publicEmail = [=](Fixture&) {
        return !Fixture::wait(api().users().changePublicEmail(kDemo, pw, true));
    };
    const Probe privacy = [=](Fixture&) {
        return !Fixture::wait(api().users().changePrivacy(kDemo, pw, true, std::nullopt));
    };

    QTest::newRow("getFriendList") << "/friend/list" << QByteArray() << QString() << friends;
    // One id given as text spoils the whole list. The valid 1 is not returned on its own.
    QTest::newRow("getFriendList, a text id")
        << "/friend/list" << QByteArray(R"([1,"2"])") << "getFriendList parse failed" << friends;
    QTest::newRow("getFriendList, error object")
        << "/friend/list" << QByteArray(R"({"error":"x"})") << "getFriendList parse failed" << friends;
    QTest::newRow("queryRelationship") << "/friend/relationship" << QByteArray() << QString() << relation;
    QTest::newRow("queryRelationship, relationship a number")
        << "/friend/relationship" << QByteArray(R"({"success":true,"relationship":5})")
        << "queryRelationship parse failed" << relation;
    // A missing success flag is a plain refusal and is not logged, unlike the relationship of the
    // wrong type above.
    QTest::newRow("queryRelationship, no success flag")
        << "/friend/relationship" << QByteArray(R"({"is_friend":true})") << QString() << relation;
    QTest::newRow("addFriend") << "/friend/add_friend" << QByteArray() << QString() << addNoCode;
    QTest::newRow("addFriend, False") << "/friend/add_friend" << QByteArray("False") << QString() << addNoCode;
    // A null error counts as no code, while the empty text in the next row counts as a code that
    // says nothing and becomes UNKNOWN_ERROR.
    QTest::newRow("addFriend, null error")
        << "/friend/add_friend" << QByteArray(R"({"error":null})") << QString() << addNoCode;
    QTest::newRow("addFriend, empty code")
        << "/friend/add_friend" << QByteArray(R"({"error":""})") << QString() << addUnknownCode;
    // The text begins like an object but breaks off, so secretPost itself logs it, and the caller
    // sees the same as with no reply.
    QTest::newRow("addFriend, an object that is no JSON")
        << "/friend/add_friend" << QByteArray(R"({"error":)") << "secretPost /friend/add_friend failed" << addNoCode;
    QTest::newRow("dealFriendShip") << "/friend/deal_ship" << QByteArray() << QString() << deal;
    QTest::newRow("queryFriendRequests") << "/friend/requests" << QByteArray() << QString() << requests;
    // An element that is no object fails the whole list here, whereas searchUsers() skips such
    // elements.
    QTest::newRow("queryFriendRequests, element not an object")
        << "/friend/requests" << QByteArray("[1]") << "queryFriendRequests parse failed" << requests;
    QTest::newRow("blockUser") << "/friend/block" << QByteArray() << QString() << block;
    QTest::newRow("unblockUser") << "/friend/unblock" << QByteArray() << QString() << unblock;
    QTest::newRow("queryFriendPresence") << "/friend/presence" << QByteArray() << QString() << presence;
    QTest::newRow("getSelfProfile") << "/auth/query_self" << QByteArray() << QString() << self;
    QTest::newRow("uploadUserAvatar") << "/avatar/upload_user_avatar" << QByteArray() << QString() << avatar;
    QTest::newRow("changeSign") << "/auth/change_sign" << QByteArray() << QString() << sign;
    // The reply is compared with its case: the text "true" is not taken as success.
    QTest::newRow("changeEmail, lower-case true") << "/auth/change_email" << QByteArray("true") << QString() << email;
    QTest::newRow("changeIntroduction") << "/auth/change_introduction" << QByteArray() << QString() << intro;
    QTest::newRow("changePublicEmail") << "/auth/change_public_email" << QByteArray() << QString() << publicEmail;
    QTest::newRow("changePrivacy") << "/auth/change_privacy" << QByteArray() << QString() << privacy;
}

void TestUserEndpoints::failureValues()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(QString, log);
    QFETCH(Probe, probe);

    if (reply.isEmpty()) {
        m_fx->dropNextReply(path);
        // A dropped reply is logged by secretPost under the path, so the expected message is built
        // from the row's path.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^secretPost " + path + " failed"));
    } else {
        m_fx->answer(path, reply);
    }
    // QtTest demands the message as well as hiding it, so a row that names a log fails if nothing
    // is logged.
    if (!log.isEmpty()) QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^" + log));
    QVERIFY(probe(*m_fx));
    // The failure value has to come from the reply. Without this check, a call that gave up before
    // sending anything would pass too.
    QVERIFY(m_fx->server().requestCount(path) >= 1);
}

// As the test class is declared in this .cpp file, its moc output is included below, after the
// class.
ORVANE_TEST_GUILESS_MAIN(TestUserEndpoints)
#include "tst_api_user_endpoints.moc"
