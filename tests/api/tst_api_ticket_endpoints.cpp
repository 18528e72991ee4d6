// The ticket and punishment wrappers against the local test server: request
// keys and their order, results on success, on a refusal and when no reply
// comes, staff-only endpoints, and lastTicketError.
#include "api/ov_api_client.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>

using ovtest::TestServer;

namespace {

// All three accounts are registered with this password and every wrapper call passes it, so a
// refusal in these tests never comes from a wrong password.
const QString kTicketPassword = QStringLiteral("pw");

// The inner body's own keys, without the authentication the client adds after them.
QStringList ticketRequestKeys(const TestServer& server, const QString& path)
{
    // The search runs from the newest request backwards, so the keys belong to the last call on
    // this path, even if the test called it earlier. They keep the order in which the body holds
    // them, and the tests compare that order too.
    QStringList keys;
    const auto requests = server.requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->path != path) continue;
        for (const auto& [key, value] : it->inner.items()) {
            const QString name = fromStd(key);
            // Whole names are compared, so target_uid, creator_uid and assignee_uid stay in the
            // list while the client's own uid is left out.
            if (name != u"token" && name != u"uid" && name != u"password" && name != u"detail_error") keys << name;
        }
        return keys;
    }
    // A marker rather than an empty list: an empty list is a valid result for calls that send no
    // keys of their own, such as /ticket/pending_count, and a request that was never sent must not
    // pass for one.
    return {QStringLiteral("<no request>")};
}

// Gives the whole inner body of the newest request on the path, authentication keys included, for
// checks on values rather than on key order. It is a copy, so later requests do not change it.
// Without a matching request the result is a default-constructed value.
OvJson lastTicketInner(const TestServer& server, const QString& path)
{
    const auto requests = server.requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->path == path) return it->inner;
    }
    return {};
}

// Must run before the call that logs. Qt Test uses up one registration per message and fails the
// test function if the message never comes, so this both silences the line and demands it.
void expectTicketNoReplyLog(const QString& path)
{
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("secretPost %1 failed").arg(path)));
}

void expectTicketParseFailure(const char* method)
{
    // The pattern is anchored at the start, so the message has to begin with the name of the
    // wrapper that failed. As above, one registration covers one message and has to come before
    // the call.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^%1 parse failed").arg(QLatin1String(method))));
}

// Each test function builds its own fixture and so gets its own server with fresh accounts, but
// the OvApiClient behind it is a single instance shared by all of them. Client state that a test
// relies on therefore has to be set in start() or signIn(). The uids are 0 until start() has
// succeeded.
struct TicketFixture {
    ApiTestEnvironment env;
    qint64 alice = 0;
    qint64 bob = 0;
    qint64 staff = 0;

    // Has to succeed before anything else in the fixture is used; the tests wrap it in QVERIFY so
    // that they stop at once if it does not.
    bool start()
    {
        if (!env.start({0, 0, false})) return false;
        // The client is shared between tests, so it is pointed at this fixture's server before any
        // request goes out.
        env.selectServer(env.httpEntry());
        alice = env.server().addUser(QStringLiteral("alice"), kTicketPassword);
        bob = env.server().addUser(QStringLiteral("bob"), kTicketPassword);
        // The admin role is what opens the staff endpoints to this account; alice and bob are
        // added without a role and are refused there.
        staff = env.server().addUser(QStringLiteral("moderator"), kTicketPassword, QStringLiteral("admin"));
        // Clears what an earlier test may have left in the shared client. lastTicketAccepted is
        // not reset here; the tests read it only after a createTicket call of their own.
        OvApiClient::instance().tickets().lastTicketError.reset();
        return alice > 0 && bob > 0 && staff > 0;
    }
    // Changes only the token the transport sends. The wrappers also take a uid, so switching user
    // means calling this and passing the same user's uid to the calls that follow.
    void signIn(qint64 uid) { OvApiClient::instance().transport().setAuthContext(false, env.server().issueToken(uid)); }
    TestServer& server() { return env.server(); }
    // The connection closes without a reply; twice, as the network stack resends once on a reused connection.
    void dropNext(const QString& path)
    {
        // Fault and log expectation are set together, so each dropNext() must be followed by a
        // call on that path, or the expected message stays outstanding and the test fails.
        env.server().injectFault(path, {.dropConnection = true, .times = 2});
        expectTicketNoReplyLog(path);
    }
    // Replaces the server's own handling of the path with a fixed text. Tickets, roles and ids are
    // then not looked at, so tests may pass ids that do not exist. The reply stays in force for
    // all later calls on the path until another answer() replaces it.
    void answer(const QString& path, QByteArray text)
    {
        const auto reply = TestServer::EnvelopeReply::bare(std::move(text));
        // The handler holds its own copy of the reply, because it runs long after this function
        // has returned.
        env.server().onEnvelope(path, [reply](const TestServer::EnvelopeRequest&) { return reply; });
    }
    // Signs in as alice and leaves her signed in, so a test that goes on as someone else must call
    // signIn() afterwards. The ticket is a consult of normal priority without target or
    // attachments. A failed creation gives -1, which the callers' id > 0 checks catch.
    qint64 openTicket(const QString& title)
    {
        signIn(alice);
        const auto id = ApiTestEnvironment::wait(OvApiClient::instance().tickets().createTicket(
            alice, kTicketPassword, TicketType::consult, title, QStringLiteral("How do I change my e-mail address?"),
            TicketPriority::normal, std::nullopt, std::nullopt, {}));
        return id.value_or(-1);
    }
};

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a _data partner once per
// row of that table. No slot depends on another, as each starts its own TicketFixture.
class TestTicketEndpoints : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void createAndListOwnTickets();
    void staffQueue_data();
    void staffQueue();
    void conversationAndCounters();
    void metaUpdates_data();
    void metaUpdates();
    void staffOnlyEndpointsRefuseUsers();
    void errorCodeReplies_data();
    void errorCodeReplies();
    void lastTicketError();
    void detailFailures();
    void punishments();
    void noReply();
};

void TestTicketEndpoints::initTestCase()
{
    qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
}

void TestTicketEndpoints::createAndListOwnTickets()
{
    TicketFixture f;
    QVERIFY(f.start());
    f.signIn(f.alice);
    auto& client = OvApiClient::instance();

    // Target and attachment are filled in so that every optional key appears in the request; the
    // second ticket below leaves them out.
    const auto report = ApiTestEnvironment::wait(
        client.tickets().createTicket(f.alice, kTicketPassword, TicketType::report, QStringLiteral("Spam post"),
                                      QStringLiteral("Selling fake watches"), TicketPriority::high,
                                      QStringLiteral("post"), QStringLiteral("8"), {QStringLiteral("h1")}));
    QVERIFY(report);
    // The keys must match exactly, in this order; an extra, missing or moved key fails the
    // comparison.
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/create"),
             (QStringList{"type", "title", "content", "priority", "target_type", "target_id", "attachments"}));
    const OvJson body = lastTicketInner(f.server(), "/ticket/create");
    QVERIFY(body["type"] == OvJson("report") && body["priority"] == OvJson("high"));
    QVERIFY(body["attachments"] == OvJson::array({"h1"}));
    QVERIFY(!client.tickets().lastTicketError);

    // With no target and no attachments the three keys are left out of the request altogether, not
    // sent as null or as an empty array.
    const qint64 question = f.openTicket(QStringLiteral("E-mail change"));
    QVERIFY(question > 0);
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/create"), (QStringList{"type", "title", "content", "priority"}));

    f.signIn(f.alice);
    const QList<SupportTicket> mine =
        ApiTestEnvironment::wait(client.tickets().listMyTickets(f.alice, kTicketPassword));
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/list"), (QStringList{"offset", "take"}));
    const OvJson listBody = lastTicketInner(f.server(), "/ticket/list");
    // The caller gives no paging, so these are the wrapper's defaults: the first 30 tickets.
    QVERIFY(listBody["offset"] == OvJson(0) && listBody["take"] == OvJson(30));
    QCOMPARE(mine.size(), 2);
    QCOMPARE(mine[0].id, question); // newest first
    // The report was created first, so with the newest ticket in front it is the second entry.
    const SupportTicket& reported = mine[1];
    QCOMPARE(reported.id, *report);
    QCOMPARE(reported.type, TicketType::report);
    QCOMPARE(reported.priority, TicketPriority::high);
    QCOMPARE(reported.status, TicketStatus::open);
    QCOMPARE(reported.targetType, std::optional<QString>(QStringLiteral("post")));
    QCOMPARE(reported.creatorName, std::optional<QString>(QStringLiteral("alice")));
    QCOMPARE(reported.attachments.size(), 1);
    QVERIFY(reported.createdAt.toMSecsSinceEpoch() > 0);

    // Another user sees none of them.
    f.signIn(f.bob);
    QVERIFY(ApiTestEnvironment::wait(client.tickets().listMyTickets(f.bob, kTicketPassword)).isEmpty());
}

void TestTicketEndpoints::staffQueue_data()
{
    QTest::addColumn<bool>("withCreator");
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("withPriority");
    QTest::addColumn<bool>("withType");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("count");

    // Without a scope the queue leaves out resolved tickets: of the three created in staffQueue(),
    // alice's report and bob's question remain. An unset filter sends no key, while sort, offset
    // and take are sent in every row.
    QTest::newRow("no filters") << false << false << false << false << QStringList{"sort", "offset", "take"} << 2;
    // The scope adds the resolved question, so 2 becomes 3.
    QTest::newRow("all tickets") << false << true << false << false << QStringList{"scope", "sort", "offset", "take"}
                                 << 3;
    // Alice has two tickets in the full scope, but only the report has high priority and the
    // report type, so one is left. The row also fixes the order of the keys when all of them are
    // present.
    QTest::newRow("every filter") << true << true << true << true
                                  << QStringList{"scope", "sort", "type", "priority", "creator_uid", "offset", "take"}
                                  << 1;
    // Alice's two tickets without the resolved one leave 1. Compared with the row above, this
    // shows that the creator filter does not widen the scope.
    QTest::newRow("creator only") << true << false << false << false
                                  << QStringList{"sort", "creator_uid", "offset", "take"} << 1;
}

void TestTicketEndpoints::staffQueue()
{
    QFETCH(bool, withCreator);
    QFETCH(bool, all);
    QFETCH(bool, withPriority);
    QFETCH(bool, withType);
    QFETCH(QStringList, keys);
    QFETCH(int, count);

    TicketFixture f;
    QVERIFY(f.start());
    auto& client = OvApiClient::instance();
    // alice: an open report (high) and a resolved question; bob: an open question.
    f.signIn(f.alice);
    const auto report = ApiTestEnvironment::wait(
        client.tickets().createTicket(f.alice, kTicketPassword, TicketType::report, QStringLiteral("Spam"),
                                      QStringLiteral("Spam"), TicketPriority::high, std::nullopt, std::nullopt, {}));
    QVERIFY(report);
    // openTicket() signs in as alice, who is already signed in here, so the next step has to
    // switch to bob explicitly.
    const qint64 closed = f.openTicket(QStringLiteral("Closed question"));
    f.signIn(f.bob);
    QVERIFY(ApiTestEnvironment::wait(
        client.tickets().createTicket(f.bob, kTicketPassword, TicketType::consult, QStringLiteral("Q"),
                                      QStringLiteral("Q"), TicketPriority::normal, std::nullopt, std::nullopt, {})));
    f.signIn(f.staff);
    // Resolving one ticket before the queue is read is what makes the counts with and without the
    // full scope differ. nullopt is the success value of the wrappers that report an error code.
    QCOMPARE(ApiTestEnvironment::wait(
                 client.tickets().handleTicket(f.staff, kTicketPassword, closed, QStringLiteral("resolved"))),
             std::nullopt);

    // Each column that is false turns into nullopt, or into false for the scope, and the matching
    // key must then be missing from the request.
    const QList<SupportTicket> queue = ApiTestEnvironment::wait(client.tickets().listTicketQueue(
        f.staff, kTicketPassword, withCreator ? std::optional<qint64>(f.alice) : std::nullopt, all,
        withPriority ? std::optional<TicketPriority>(TicketPriority::high) : std::nullopt, QStringLiteral("newest"),
        withType ? std::optional<TicketType>(TicketType::report) : std::nullopt));
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/queue"), keys);
    const OvJson body = lastTicketInner(f.server(), "/ticket/queue");
    QVERIFY(body["offset"] == OvJson(0) && body["take"] == OvJson(30) && body["sort"] == OvJson("newest"));
    // The scope and creator keys are in the body only for the rows that ask for them, so their
    // values are checked only there.
    if (all) QVERIFY(body["scope"] == OvJson("all"));
    if (withCreator) QVERIFY(body["creator_uid"] == OvJson(f.alice));
    QCOMPARE(queue.size(), count);
}

void TestTicketEndpoints::conversationAndCounters()
{
    TicketFixture f;
    QVERIFY(f.start());
    auto& client = OvApiClient::instance();
    const qint64 id = f.openTicket(QStringLiteral("E-mail change"));
    QVERIFY(id > 0);

    f.signIn(f.staff);
    // The new ticket has no staff answer yet and counts as one pending.
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().getTicketPendingCount(f.staff, kTicketPassword)), qint64(1));
    // An empty list means the request was sent with authentication alone; had none been sent, the
    // helper would have returned its marker.
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/pending_count"), QStringList());
    // This one reply has two effects that are checked below: alice gets one unread message, and
    // the ticket moves from open to processing.
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().sendTicketMessage(
                 f.staff, kTicketPassword, id, QStringLiteral("Open Settings > Account."), {})),
             std::nullopt);
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/message/send"), (QStringList{"ticket_id", "content"}));
    QVERIFY(lastTicketInner(f.server(), "/ticket/message/send")["ticket_id"] == OvJson(id));

    f.signIn(f.alice);
    // Must be read before getTicketDetail(), because fetching the detail as the creator marks the
    // messages as read. The same call after it gives 0.
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().getTicketUnreadCount(f.alice, kTicketPassword)), qint64(1));
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/my_count"), QStringList());
    const auto ticket = ApiTestEnvironment::wait(client.tickets().getTicketDetail(f.alice, kTicketPassword, id));
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/detail"), QStringList{"ticket_id"});
    QVERIFY(ticket);
    QCOMPARE(ticket->id, id);
    QCOMPARE(ticket->status, TicketStatus::processing);
    QCOMPARE(ticket->messages.size(), 1);
    QVERIFY(ticket->messages[0].isStaff);
    QCOMPARE(ticket->messages[0].senderName, std::optional<QString>(QStringLiteral("moderator")));
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().getTicketUnreadCount(f.alice, kTicketPassword)), qint64(0));

    // The same wrapper as for the staff reply, now with files: only then does the attachments key
    // appear.
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().sendTicketMessage(f.alice, kTicketPassword, id,
                                                                         QStringLiteral("Thanks!"),
                                                                         {QStringLiteral("h1"), QStringLiteral("h2")})),
             std::nullopt);
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/message/send"),
             (QStringList{"ticket_id", "content", "attachments"}));

    f.signIn(f.staff);
    // The wrapper takes the status as text, and wireText() turns the enum value into the form the
    // server expects.
    QCOMPARE(ApiTestEnvironment::wait(
                 client.tickets().handleTicket(f.staff, kTicketPassword, id, wireText(TicketStatus::resolved))),
             std::nullopt);
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/handle"), (QStringList{"ticket_id", "status"}));
    // A resolved ticket no longer counts as pending, so the 1 from the start has become 0.
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().getTicketPendingCount(f.staff, kTicketPassword)), qint64(0));
    const auto done = ApiTestEnvironment::wait(client.tickets().getTicketDetail(f.staff, kTicketPassword, id));
    QVERIFY(done);
    QCOMPARE(done->status, TicketStatus::resolved);
    // The messages come oldest first: index 0 is the staff reply, index 1 is alice's answer with
    // its two attachments.
    QCOMPARE(done->messages.size(), 2);
    QVERIFY(!done->messages[1].isStaff);
    QCOMPARE(done->messages[1].attachments.size(), 2);

    // A closed ticket takes no more replies: the server's code comes back.
    QCOMPARE(ApiTestEnvironment::wait(
                 client.tickets().sendTicketMessage(f.staff, kTicketPassword, id, QStringLiteral("More"), {})),
             std::optional<QString>(QStringLiteral("TICKET_CLOSED")));
}

void TestTicketEndpoints::metaUpdates_data()
{
    QTest::addColumn<bool>("assign");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<bool>("withPriority");
    QTest::addColumn<QStringList>("keys");
    // Even with nothing to change the wrapper sends its request, and the server accepts it.
    QTest::newRow("nothing: the ticket id alone") << false << false << false << QStringList{"ticket_id"};
    QTest::newRow("priority and assignee")
        << true << false << true << QStringList{"ticket_id", "priority", "assignee_uid"};
    // Clearing has a key of its own. Passing no assignee leaves the assignee as it is; only
    // clear_assignee removes one.
    QTest::newRow("clear") << false << true << false << QStringList{"ticket_id", "clear_assignee"};
}

void TestTicketEndpoints::metaUpdates()
{
    QFETCH(bool, assign);
    QFETCH(bool, clear);
    QFETCH(bool, withPriority);
    QFETCH(QStringList, keys);

    TicketFixture f;
    QVERIFY(f.start());
    auto& client = OvApiClient::instance();
    const qint64 id = f.openTicket(QStringLiteral("Question"));
    f.signIn(f.staff);
    if (clear) // assigned first, so that clearing shows
        QCOMPARE(ApiTestEnvironment::wait(
                     client.tickets().updateTicketMeta(f.staff, kTicketPassword, id, f.staff, false, std::nullopt)),
                 std::nullopt);

    // updateTicketMeta() posts to /ticket/handle, the endpoint handleTicket() uses as well, but
    // sends priority and assignee keys in place of a status.
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().updateTicketMeta(
                 f.staff, kTicketPassword, id, assign ? std::optional<qint64>(f.staff) : std::nullopt, clear,
                 withPriority ? std::optional<TicketPriority>(TicketPriority::urgent) : std::nullopt)),
             std::nullopt);
    // The newest request counts, so in the clear row this looks at the clearing call and not at
    // the assignment made before it.
    QCOMPARE(ticketRequestKeys(f.server(), "/ticket/handle"), keys);
    const OvJson body = lastTicketInner(f.server(), "/ticket/handle");
    if (clear) QVERIFY(body["clear_assignee"] == OvJson(true));
    if (withPriority) QVERIFY(body["priority"] == OvJson("urgent"));

    const auto ticket = ApiTestEnvironment::wait(client.tickets().getTicketDetail(f.staff, kTicketPassword, id));
    QVERIFY(ticket);
    // In the clear row this is the proof that the earlier assignment is gone; in the first row
    // there never was one.
    QCOMPARE(ticket->assigneeUid, assign ? std::optional<qint64>(f.staff) : std::nullopt);
    QCOMPARE(ticket->assigneeName, assign ? std::optional<QString>(QStringLiteral("moderator")) : std::nullopt);
    // openTicket() creates the ticket with normal priority, so rows that send no priority must
    // find it unchanged.
    QCOMPARE(ticket->priority, withPriority ? TicketPriority::urgent : TicketPriority::normal);
}

void TestTicketEndpoints::staffOnlyEndpointsRefuseUsers()
{
    TicketFixture f;
    QVERIFY(f.start());
    auto& client = OvApiClient::instance();
    // A ticket that really exists makes the results below meaningful: the full queue is not empty
    // and one ticket is pending, so an empty list and a 0 can only come from the refusal.
    const qint64 id = f.openTicket(QStringLiteral("Question"));
    const QString denied = QStringLiteral("PERMISSION_DENIED");

    f.signIn(f.alice);
    // List wrappers have no way to return a code, so a refusal looks like an empty list, and for
    // the counters like 0. The wrappers that return an optional text hand on the server's code
    // instead.
    QVERIFY(
        ApiTestEnvironment::wait(client.tickets().listTicketQueue(f.alice, kTicketPassword, std::nullopt, true,
                                                                  std::nullopt, QStringLiteral("newest"), std::nullopt))
            .isEmpty());
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().getTicketPendingCount(f.alice, kTicketPassword)), qint64(0));
    QCOMPARE(ApiTestEnvironment::wait(
                 client.tickets().handleTicket(f.alice, kTicketPassword, id, QStringLiteral("resolved"))),
             std::optional<QString>(denied));
    QCOMPARE(ApiTestEnvironment::wait(
                 client.tickets().updateTicketMeta(f.alice, kTicketPassword, id, f.alice, false, std::nullopt)),
             std::optional<QString>(denied));
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().createPunishment(
                 f.alice, kTicketPassword, std::nullopt, PunishmentKind::ban, QStringLiteral("x"), f.bob)),
             std::optional<QString>(denied));
    QVERIFY(ApiTestEnvironment::wait(client.tickets().listPunishments(f.alice, kTicketPassword, f.bob)).isEmpty());

    // Someone else's ticket is neither readable nor answerable.
    f.signIn(f.bob);
    // getTicketDetail() returns no code either; it logs the refusal as a warning, which must be
    // announced before the call.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^getTicketDetail refused:")));
    QVERIFY(!ApiTestEnvironment::wait(client.tickets().getTicketDetail(f.bob, kTicketPassword, id)));
    QCOMPARE(ApiTestEnvironment::wait(
                 client.tickets().sendTicketMessage(f.bob, kTicketPassword, id, QStringLiteral("hi"), {})),
             std::optional<QString>(denied));
}

void TestTicketEndpoints::errorCodeReplies_data()
{
    // Each row is sent as the reply to four wrappers that share one rule: nullopt on success,
    // otherwise a code that is never empty.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("code"); // "-" for success
    QTest::addColumn<bool>("dropped");
    QTest::newRow("success") << QByteArray(R"({"success":true})") << "-" << false;
    QTest::newRow("refusal with code") << QByteArray(R"({"success":false,"error":"rate_limited"})") << "rate_limited"
                                       << false;
    // When the server refuses without naming a reason, the wrapper supplies "unknown", so a caller
    // can still tell the refusal from success.
    QTest::newRow("refusal without code") << QByteArray(R"({"success":false})") << "unknown" << false;
    // A null code counts as no code, and a reply without a success field is not a success.
    QTest::newRow("null code") << QByteArray(R"({"error":null})") << "unknown" << false;
    // Only the JSON boolean true means success; the text "true" is treated as a refusal without a
    // code.
    QTest::newRow("success as text") << QByteArray(R"({"success":"true"})") << "unknown" << false;
    // This reply reaches the wrapper but is no JSON object, so it gets a code of its own,
    // different from the "network" of a reply the transport has dropped.
    QTest::newRow("bare True") << QByteArray("True") << "invalid_response" << false;
    // The transport already drops a reply that starts like an object and does not decode.
    QTest::newRow("undecodable") << QByteArray("{oops") << "network" << true;
}

void TestTicketEndpoints::errorCodeReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, code);
    QFETCH(bool, dropped);

    TicketFixture f;
    QVERIFY(f.start());
    f.signIn(f.staff);
    auto& client = OvApiClient::instance();
    const std::optional<QString> expected = code == u"-" ? std::nullopt : std::optional<QString>(code);
    // Three paths serve four wrappers, since handleTicket() and updateTicketMeta() share
    // /ticket/handle. As the replies are fixed, ticket id 1 need not exist.
    for (const char* path : {"/ticket/message/send", "/ticket/handle", "/punishment/create"})
        f.answer(QString::fromLatin1(path), reply);

    // Registered anew before each call, because one registration is used up by one message; the
    // shared path therefore needs it twice.
    if (dropped) expectTicketNoReplyLog(QStringLiteral("/ticket/message/send"));
    QCOMPARE(ApiTestEnvironment::wait(
                 client.tickets().sendTicketMessage(f.staff, kTicketPassword, 1, QStringLiteral("x"), {})),
             expected);
    if (dropped) expectTicketNoReplyLog(QStringLiteral("/ticket/handle"));
    QCOMPARE(
        ApiTestEnvironment::wait(client.tickets().handleTicket(f.staff, kTicketPassword, 1, QStringLiteral("open"))),
        expected);
    if (dropped) expectTicketNoReplyLog(QStringLiteral("/ticket/handle"));
    QCOMPARE(ApiTestEnvironment::wait(
                 client.tickets().updateTicketMeta(f.staff, kTicketPassword, 1, std::nullopt, true, std::nullopt)),
             expected);
    if (dropped) expectTicketNoReplyLog(QStringLiteral("/punishment/create"));
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().createPunishment(
                 f.staff, kTicketPassword, 60, PunishmentKind::mute, QStringLiteral("x"), f.bob)),
             expected);
}

// Follows one client through a chain of createTicket() calls. The order matters: each step begins
// with the value the step before left, or with a planted "stale", so that a field that is not
// rewritten shows up.
void TestTicketEndpoints::lastTicketError()
{
    TicketFixture f;
    QVERIFY(f.start());
    f.signIn(f.alice);
    auto& client = OvApiClient::instance();
    // The title decides the outcome while the real server answers: a blank one is refused,
    // "Appeal" is accepted. Once answer() has been set for the path, the title no longer matters.
    auto create = [&](const QString& title) {
        return ApiTestEnvironment::wait(client.tickets().createTicket(
            f.alice, kTicketPassword, TicketType::appeal, title, QStringLiteral("Please lift my mute"),
            TicketPriority::normal, std::nullopt, std::nullopt, {}));
    };

    // A refusal leaves the server's code.
    QVERIFY(!create(QStringLiteral("   ")));
    // The code comes from the server, so a blank title is sent and not stopped in the client.
    QCOMPARE(client.tickets().lastTicketError, std::optional<QString>(QStringLiteral("VALIDATION_MISSING_PARAMETER")));
    QVERIFY(!client.tickets().lastTicketAccepted);

    // An accepted ticket clears it.
    QVERIFY(create(QStringLiteral("Appeal")));
    QVERIFY(!client.tickets().lastTicketError);
    QVERIFY(client.tickets().lastTicketAccepted);

    // No reply: "network", never the code of an earlier call.
    QVERIFY(!create(QStringLiteral("   ")));
    // The blank title just before has put a validation code into the field, so finding "network"
    // afterwards shows that it was replaced.
    f.dropNext(QStringLiteral("/ticket/create"));
    QVERIFY(!create(QStringLiteral("Appeal")));
    QCOMPARE(client.tickets().lastTicketError, std::optional<QString>(QStringLiteral("network")));
    QVERIFY(!client.tickets().lastTicketAccepted);

    // A refusal without a code leaves none.
    f.answer(QStringLiteral("/ticket/create"), R"({"success":false})");
    QVERIFY(!create(QStringLiteral("Appeal")));
    // The field still held "network" from the dropped call, so a refusal without a code has to
    // clear it. Unlike the wrappers in errorCodeReplies(), createTicket() does not put "unknown"
    // here.
    QVERIFY(!client.tickets().lastTicketError);

    // Accepted without an id: no id, and the field is clear.
    client.tickets().lastTicketError = QStringLiteral("stale");
    f.answer(QStringLiteral("/ticket/create"), R"({"success":true})");
    QVERIFY(!create(QStringLiteral("Appeal")));
    QVERIFY(!client.tickets().lastTicketError);
    // An empty result of createTicket() is therefore not always a refusal; lastTicketAccepted
    // tells the two cases apart.
    QVERIFY(client.tickets().lastTicketAccepted);

    // A reply that is no object: no id, no stale code.
    client.tickets().lastTicketError = QStringLiteral("stale");
    f.answer(QStringLiteral("/ticket/create"), "True");
    QVERIFY(!create(QStringLiteral("Appeal")));
    // The other wrappers turn this same reply into "invalid_response"; createTicket() leaves the
    // field empty, and only lastTicketAccepted shows that nothing was accepted.
    QVERIFY(!client.tickets().lastTicketError);
    QVERIFY(!client.tickets().lastTicketAccepted);

    // An id that is no number: logged, no id.
    f.answer(QStringLiteral("/ticket/create"), R"({"success":true,"ticket_id":"42"})");
    // The text "42" is not converted to a number, even though it looks like one.
    expectTicketParseFailure("createTicket");
    QVERIFY(!create(QStringLiteral("Appeal")));

    // A number written with a fraction part is read as an integer, so 42.0 gives 42.
    f.answer(QStringLiteral("/ticket/create"), R"({"success":true,"ticket_id":42.0})");
    QCOMPARE(create(QStringLiteral("Appeal")), std::optional<qint64>(42));
}

void TestTicketEndpoints::detailFailures()
{
    TicketFixture f;
    QVERIFY(f.start());
    f.signIn(f.staff);
    auto& client = OvApiClient::instance();

    // A refusal is no ticket.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^getTicketDetail refused:")));
    // The server is fresh and holds no tickets, so 999 cannot exist.
    QVERIFY(!ApiTestEnvironment::wait(client.tickets().getTicketDetail(f.staff, kTicketPassword, 999)));

    // An id given as text makes the ticket unreadable: the wrapper logs the failure and returns
    // nothing instead of a ticket with a wrong id.
    f.answer(QStringLiteral("/ticket/detail"), R"({"id":"7"})");
    expectTicketParseFailure("getTicketDetail");
    QVERIFY(!ApiTestEnvironment::wait(client.tickets().getTicketDetail(f.staff, kTicketPassword, 7)));

    // Valid JSON, but an array and not an object. It ends as no ticket too, without a parse
    // failure being expected in the log.
    f.answer(QStringLiteral("/ticket/detail"), "[1]");
    QVERIFY(!ApiTestEnvironment::wait(client.tickets().getTicketDetail(f.staff, kTicketPassword, 7)));

    // One unreadable ticket empties the whole list; counts must be numbers.
    f.answer(QStringLiteral("/ticket/queue"), R"({"tickets":[{"id":1},{"id":"2"}]})");
    // The first entry, {"id":1}, would be readable by itself, but the text id in the second one
    // discards both.
    expectTicketParseFailure("listTicketQueue");
    QVERIFY(
        ApiTestEnvironment::wait(client.tickets().listTicketQueue(f.staff, kTicketPassword, std::nullopt, false,
                                                                  std::nullopt, QStringLiteral("newest"), std::nullopt))
            .isEmpty());
    // An entry that is no object at all is skipped, unlike an object with a bad id: "x" falls out
    // and ids 1 and 2.0 remain, which gives 2. It also shows that a ticket needs no field besides
    // its id to be read.
    f.answer(QStringLiteral("/ticket/list"), R"({"tickets":[{"id":1},"x",{"id":2.0}]})");
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().listMyTickets(f.staff, kTicketPassword)).size(), 2);
    // An error object has no tickets array and reads as an empty list.
    f.answer(QStringLiteral("/ticket/list"), R"({"error":"AUTH_FAILED"})");
    QVERIFY(ApiTestEnvironment::wait(client.tickets().listMyTickets(f.staff, kTicketPassword)).isEmpty());
    // The text "3" is not taken as a count; the failure is logged and the wrapper falls back to 0.
    f.answer(QStringLiteral("/ticket/pending_count"), R"({"count":"3"})");
    expectTicketParseFailure("getTicketPendingCount");
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().getTicketPendingCount(f.staff, kTicketPassword)), qint64(0));
    // A fraction is cut off, not rounded: 2.9 gives 2.
    f.answer(QStringLiteral("/ticket/my_count"), R"({"unread":2.9})");
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().getTicketUnreadCount(f.staff, kTicketPassword)), qint64(2));
}

void TestTicketEndpoints::punishments()
{
    TicketFixture f;
    QVERIFY(f.start());
    f.signIn(f.staff);
    auto& client = OvApiClient::instance();

    // A warning has no duration, and the duration_seconds key is then left out of the request.
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().createPunishment(
                 f.staff, kTicketPassword, std::nullopt, PunishmentKind::warn, QStringLiteral("Rude replies"), f.bob)),
             std::nullopt);
    QCOMPARE(ticketRequestKeys(f.server(), "/punishment/create"), (QStringList{"target_uid", "kind", "reason"}));
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().createPunishment(
                 f.staff, kTicketPassword, 3600, PunishmentKind::mute, QStringLiteral("Spam"), f.bob)),
             std::nullopt);
    QCOMPARE(ticketRequestKeys(f.server(), "/punishment/create"),
             (QStringList{"target_uid", "kind", "reason", "duration_seconds"}));
    QVERIFY(lastTicketInner(f.server(), "/punishment/create")["duration_seconds"] == OvJson(3600));

    // Two measures now exist for bob, and the list puts the newest first: the mute at index 0, the
    // warning at index 1.
    QList<Punishment> list =
        ApiTestEnvironment::wait(client.tickets().listPunishments(f.staff, kTicketPassword, f.bob));
    QCOMPARE(ticketRequestKeys(f.server(), "/punishment/list"), QStringList{"target_uid"});
    QCOMPARE(list.size(), 2);
    const Punishment mute = list[0];
    QCOMPARE(mute.kind, PunishmentKind::mute);
    // The 3600 seconds sent with the mute come back as an expiry time, while the warning without a
    // duration has none.
    QVERIFY(mute.expiresAt);
    QVERIFY(mute.active);
    QCOMPARE(list[1].kind, PunishmentKind::warn);
    QVERIFY(!list[1].expiresAt);

    // revokePunishment() returns only true or false, so the reason for a failure is not available
    // to the caller.
    QVERIFY(ApiTestEnvironment::wait(client.tickets().revokePunishment(f.staff, kTicketPassword, mute.id)));
    QCOMPARE(ticketRequestKeys(f.server(), "/punishment/revoke"), QStringList{"punishment_id"});
    QVERIFY(!ApiTestEnvironment::wait(
        client.tickets().revokePunishment(f.staff, kTicketPassword, mute.id))); // already revoked

    // The account itself sees its measures, and revokes none.
    f.signIn(f.bob);
    list = ApiTestEnvironment::wait(client.tickets().listPunishments(f.bob, kTicketPassword, f.bob));
    // Revoking does not remove a measure: the list still has two entries, and the mute is only
    // marked inactive.
    QCOMPARE(list.size(), 2);
    QVERIFY(!list[0].active);
    // The warning has not been revoked yet, so the failure here comes from bob's missing rights
    // and not from a repeated revocation.
    QVERIFY(!ApiTestEnvironment::wait(client.tickets().revokePunishment(f.bob, kTicketPassword, list[1].id)));

    // The id is readable but "today" is no readable time, and that one field is enough to empty
    // the whole list.
    f.answer(QStringLiteral("/punishment/list"), R"({"punishments":[{"id":1,"created_at":"today"}]})");
    expectTicketParseFailure("listPunishments");
    QVERIFY(ApiTestEnvironment::wait(client.tickets().listPunishments(f.bob, kTicketPassword, f.bob)).isEmpty());
}

void TestTicketEndpoints::noReply()
{
    TicketFixture f;
    QVERIFY(f.start());
    f.signIn(f.staff);
    auto& client = OvApiClient::instance();

    // Without a reply each wrapper falls back to its neutral value: lists are empty, counters 0,
    // the detail has no value and a revocation is false. None of these can be told from a real
    // answer of that kind, except by the log line that dropNext() expects.
    f.dropNext(QStringLiteral("/ticket/list"));
    QVERIFY(ApiTestEnvironment::wait(client.tickets().listMyTickets(f.staff, kTicketPassword)).isEmpty());
    f.dropNext(QStringLiteral("/ticket/queue"));
    QVERIFY(
        ApiTestEnvironment::wait(client.tickets().listTicketQueue(f.staff, kTicketPassword, std::nullopt, false,
                                                                  std::nullopt, QStringLiteral("newest"), std::nullopt))
            .isEmpty());
    f.dropNext(QStringLiteral("/ticket/my_count"));
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().getTicketUnreadCount(f.staff, kTicketPassword)), qint64(0));
    f.dropNext(QStringLiteral("/ticket/pending_count"));
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().getTicketPendingCount(f.staff, kTicketPassword)), qint64(0));
    f.dropNext(QStringLiteral("/ticket/detail"));
    QVERIFY(!ApiTestEnvironment::wait(client.tickets().getTicketDetail(f.staff, kTicketPassword, 1)));
    f.dropNext(QStringLiteral("/ticket/message/send"));
    // The wrappers that return a code can name the cause, and a missing reply gives "network".
    // Ticket id 1 does not exist here, which does not matter since the server never answers.
    QCOMPARE(ApiTestEnvironment::wait(
                 client.tickets().sendTicketMessage(f.staff, kTicketPassword, 1, QStringLiteral("x"), {})),
             std::optional<QString>(QStringLiteral("network")));
    f.dropNext(QStringLiteral("/ticket/handle"));
    QCOMPARE(
        ApiTestEnvironment::wait(client.tickets().handleTicket(f.staff, kTicketPassword, 1, QStringLiteral("open"))),
        std::optional<QString>(QStringLiteral("network")));
    f.dropNext(QStringLiteral("/punishment/create"));
    QCOMPARE(ApiTestEnvironment::wait(client.tickets().createPunishment(
                 f.staff, kTicketPassword, std::nullopt, PunishmentKind::warn, QStringLiteral("x"), f.bob)),
             std::optional<QString>(QStringLiteral("network")));
    f.dropNext(QStringLiteral("/punishment/list"));
    QVERIFY(ApiTestEnvironment::wait(client.tickets().listPunishments(f.staff, kTicketPassword, f.bob)).isEmpty());
    f.dropNext(QStringLiteral("/punishment/revoke"));
    // False is also the result for a measure that is already revoked, so a caller cannot tell from
    // it whether the request got through.
    QVERIFY(!ApiTestEnvironment::wait(client.tickets().revokePunishment(f.staff, kTicketPassword, 1)));
}

// The class with Q_OBJECT is defined in this .cpp file, so its generated moc code has to be
// included at the end, after the class definition; without it the test would not link.
ORVANE_TEST_GUILESS_MAIN(TestTicketEndpoints)
#include "tst_api_ticket_endpoints.moc"
