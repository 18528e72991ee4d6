// The real-time connection against the test server's WebSocket listener: the
// key exchange and sign-in in both session modes, the packets sent and
// received, the uid check on received packets, reconnects and liveness. The
// connection's timers run on a virtual clock; sockets and crypto are real.
#include "chat/chat_ws_service.h"
#include "platform/connectivity_monitor.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"
#include "ws_server.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace std::chrono_literals;

namespace {

// The machine's connectivity as the test sets it.
class TestConnectivity final : public ConnectivityMonitor
{
public:
    // Assigning this directly changes what platformKinds() answers without announcing it, while
    // set() also announces it. Tests use the direct way when the connection should find the new
    // value at its next look.
    bool online = true;
    void set(bool value)
    {
        // The value is stored before the announcement, so a listener that asks at once already
        // gets the new answer.
        online = value;
        platformChanged();
    }

protected:
    // Offline is reported as a list holding "none", which is a definite answer, unlike an empty
    // optional.
    std::optional<QList<ConnectivityKind>> platformKinds() const override
    {
        return QList<ConnectivityKind>{online ? ConnectivityKind::ethernet : ConnectivityKind::none};
    }
};

// Returns a fresh object by value, so callers add their own members to it without touching another
// packet.
OvJson packetOfType(const char* type)
{
    OvJson packet = OvJson::object();
    packet["type"] = type;
    return packet;
}

} // namespace

// Each test gets its own server, clock and connection from init(). The test signs in through the
// fixture, connects, and then looks from both ends: at the service's state and events, and at what
// the server has read. Clock jumps fire timers at once, but socket traffic takes real time, hence
// the QTRY macros after most steps that cross the wire.
class TestChatWsService : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    // The service holds a pointer to this. It is declared before m_ws and so outlives it, but it
    // also lives on from one test to the next, which is why init() sets it back.
    TestConnectivity net;
    // Filled by the handler connected in init(), in the order the events arrive.
    QList<ChatWsEvent> events;
    // Milliseconds added to a reconnect delay: with -100 a delay of 500 ms becomes 400. It is zero
    // by default so that tests can compare exact delays.
    int jitter = 0;
    // Empty once a test has ended the session by resetting it; ws() must not be used from then on.
    std::unique_ptr<ChatWsService> m_ws;

    ChatWsService& ws() { return *m_ws; }
    ovtest::WsServer& wsServer() { return f->server().ws(); }

    // The packets of this type the server has read from the client, in order.
    QList<OvJson> received(const QString& type)
    {
        QList<OvJson> out;
        for (const auto& entry : wsServer().received()) {
            if (jsonString(entry.packet, "type") == type) out << entry.packet;
        }
        return out;
    }

    // Runs the event loop until the attempt has ended. It suits attempts that end without the
    // virtual clock moving; a test that needs a timeout keeps the task, advances the clock and
    // waits for the task afterwards.
    bool connectNow() { return QCoro::waitFor(ws().connect()); }

    // Frames are read in order: once a plain PONG sent after them is counted,
    // the frames before it have been read, and their events (queued) are
    // delivered by one more turn of the event loop.
    bool flushFrames(qint64 uid)
    {
        // The count is taken before the PONG is sent, so an early arrival cannot be missed. A
        // false result means the PONG was not counted within the default wait, for example because
        // the server has no socket for this uid; callers therefore check it with QVERIFY.
        const int before = ws().pongCount();
        wsServer().sendRawToUid(uid, QStringLiteral("{\"type\":\"PONG\"}"));
        if (!QTest::qWaitFor([&] { return ws().pongCount() == before + 1; })) return false;
        QCoreApplication::processEvents();
        return true;
    }

private Q_SLOTS:
    void init()
    {
        // The fixture comes first because the foundation below is built on its clock.
        f = std::make_unique<SessionFixture>();
        net.online = true;
        jitter = 0;
        // A connection of its own, as a session makes one.
        SessionFoundation foundation = testSessionFoundation(f->clock);
        // The lambda reads the member at each call, so a test can still change the jitter after
        // the connection has been made.
        foundation.wsJitter = [this] { return jitter; };
        foundation.connectivity = &net;
        m_ws = std::make_unique<ChatWsService>(foundation);
        QVERIFY(f->start());
        events.clear();
        // A test that replaced m_ws would have to connect this again, since the connection ends
        // with the service that sends the signal.
        QObject::connect(&ws(), &ChatWsService::eventReceived, this,
                         [this](const ChatWsEvent& event) { events << event; });
    }

    // The service goes before the fixture, because it works with the fixture's clock and its
    // socket leads to the fixture's server. Qt Test calls this after a failed test too; resetting
    // an m_ws that a test has already emptied does nothing.
    void cleanup()
    {
        m_ws.reset();
        f.reset();
    }

    void signsInInBothModes_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("token") << false;
        QTest::newRow("password") << true;
    }
    // One body serves both modes, since they differ in what the login packet carries: the token,
    // or the uid and the password.
    void signsInInBothModes()
    {
        QFETCH(bool, legacy);
        QCOMPARE(f->signIn(legacy), std::nullopt);
        QList<ChatWsState> states;
        QObject::connect(&ws(), &ChatWsService::changed, this, [&] {
            // The signal may come more than once in the same state. Repeats are folded, so the
            // list shows the steps from one state to the next.
            if (states.isEmpty() || states.last() != ws().state()) states << ws().state();
        });

        QVERIFY(connectNow());
        // The handler holds a reference to the local list, so it is detached before the list goes
        // out of scope.
        QObject::disconnect(&ws(), &ChatWsService::changed, this, nullptr);
        QCOMPARE(states,
                 (QList<ChatWsState>{ChatWsState::connecting, ChatWsState::connected, ChatWsState::authenticated}));
        QVERIFY(ws().isAuthenticated());
        QCOMPARE(ws().socketUid(), std::optional<qint64>(f->aliceUid));
        QCOMPARE(wsServer().signedInConnections(f->aliceUid), 1);

        const QList<OvJson> logins = received(QStringLiteral("AUTH.LOGIN"));
        QCOMPARE(logins.size(), 1);
        OvJson expected = packetOfType("AUTH.LOGIN");
        if (legacy) {
            expected["uid"] = f->aliceUid;
            expected["password"] = SessionFixture::kAlicePassword;
        } else {
            expected["token"] = toStd(*AuthState::instance().token());
        }
        // Comparing the whole dump also catches an extra member, such as a password sent along in
        // token mode.
        QCOMPARE(dumpJson(logins.first()), dumpJson(expected));

        // Already signed in as this user: the socket stays as it is.
        QWebSocket* socket = ws().socketForTests();
        QVERIFY(connectNow());
        // The same pointer shows that the client kept its socket; the server's count shows that no
        // second one was opened in passing.
        QCOMPARE(ws().socketForTests(), socket);
        QCOMPARE(wsServer().acceptedConnections(), 1);
    }

    // A QCoro task starts running when it is created, so the second call finds the first attempt
    // under way and joins it. Both tasks yield true, while the server sees one socket and one
    // login.
    void concurrentConnectsShareOneAttempt()
    {
        QCOMPARE(f->signIn(), std::nullopt);
        QCoro::Task<bool> first = ws().connect();
        QCoro::Task<bool> second = ws().connect();
        QVERIFY(QCoro::waitFor(std::move(first)));
        QVERIFY(QCoro::waitFor(std::move(second)));
        QCOMPARE(wsServer().acceptedConnections(), 1);
        QCOMPARE(received(QStringLiteral("AUTH.LOGIN")).size(), 1);
    }

    void signedOutConnectDoesNothing()
    {
        QVERIFY(!connectNow());
        QCOMPARE(ws().state(), ChatWsState::disconnected);
        // Having no user is not a connection failure, so nothing is scheduled: a retry would find
        // nobody to sign in.
        QCOMPARE(ws().pendingReconnectDelay(), std::nullopt);
        QCOMPARE(wsServer().acceptedConnections(), 0);
    }

    // The server does not answer a login it refuses, so the client learns of the failure only when
    // the wait for the reply runs out.
    void wrongPasswordFailsBySilence()
    {
        QCOMPARE(f->signIn(true), std::nullopt);
        // The password was changed on another device: the one held no longer signs in.
        const_cast<ovtest::TestUser*>(f->server().data().user(f->aliceUid))->passwordSalt = "changed elsewhere";

        QCoro::Task<bool> attempt = ws().connect();
        // The login has to reach the server before the clock is moved, so that the jump ends the
        // wait for the reply and not an earlier step. Until then the state is "connected": the
        // socket is open, but nobody is signed in on it.
        QTRY_COMPARE(received(QStringLiteral("AUTH.LOGIN")).size(), 1);
        QCOMPARE(ws().state(), ChatWsState::connected);
        // This has to be set up before the clock jump that triggers the warning. It is also a
        // check: Qt Test fails a test whose announced message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ChatWsService auth timeout for ws://127\\.0\\.0\\.1:"));
        f->clock.advance(ChatWsService::kAuthTimeout);

        QVERIFY(!QCoro::waitFor(std::move(attempt)));
        QCOMPARE(ws().state(), ChatWsState::disconnected);
        QCOMPARE(ws().socketForTests(), nullptr);
        // A failed sign-in is retried like any other lost connection: first delay, first attempt.
        QCOMPARE(ws().pendingReconnectDelay(), std::optional(500ms));
        QCOMPARE(ws().reconnectAttempts(), 1);
    }

    // A refused token also shows up as silence. After the timeout the client renews the token,
    // gives this attempt up and leaves the next login to the scheduled reconnect.
    void rejectedTokenIsRenewedOnce()
    {
        QCOMPARE(f->signIn(), std::nullopt);
        const QString oldToken = *AuthState::instance().token();
        // The client still holds its old token and has no way of knowing that the server no longer
        // accepts it.
        f->server().expireAllTokens();

        QCoro::Task<bool> attempt = ws().connect();
        QTRY_COMPARE(received(QStringLiteral("AUTH.LOGIN")).size(), 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ChatWsService auth timeout"));
        f->clock.advance(ChatWsService::kAuthTimeout);

        // One renewal, no second try on the address that refused the old token.
        QVERIFY(!QCoro::waitFor(std::move(attempt)));
        // Still one login: the renewal did not lead to another try inside the same attempt.
        QCOMPARE(received(QStringLiteral("AUTH.LOGIN")).size(), 1);
        const std::optional<QString> newToken = AuthState::instance().token();
        QVERIFY(newToken && *newToken != oldToken);
        QCOMPARE(ws().pendingReconnectDelay(), std::optional(500ms));

        // The scheduled reconnect signs in with the new token.
        f->clock.advance(500ms);
        QTRY_VERIFY(ws().isAuthenticated());
        const QList<OvJson> logins = received(QStringLiteral("AUTH.LOGIN"));
        // Two in all: the one with the expired token and the one after the reconnect.
        QCOMPARE(logins.size(), 2);
        QCOMPARE(jsonString(logins.last(), "token"), newToken);
    }

    // With tryWss set, the secure address is tried first and fails against the test server. The
    // same connect() call then goes on to the plain address and succeeds, so the caller sees no
    // failure.
    void secureAddressFallsBackToPlain()
    {
        ServerInfo entry = f->env.httpEntry();
        entry.tryWss = true;
        // The changed entry has to be selected before signing in, so that the session works with
        // it from the start.
        f->env.selectServer(entry);
        QCOMPARE(f->signIn(), std::nullopt);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ChatWsService WSS connection failed"));
        QVERIFY(connectNow());
        QVERIFY(ws().isAuthenticated());
        QCOMPARE(ws().socketForTests()->requestUrl().scheme(), QStringLiteral("ws"));
    }

    void sendOperations_data()
    {
        // The number picks the case in the switch of sendOperations(), so rows and cases have to
        // be kept in step.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QByteArray>("expected"); // "%TS%" stands for the clock's time in ms
        // The caller passes the bare id "42" and the packet carries "U42"; for groups, 7 becomes
        // "G7". A quote of -1 is sent as it is, while a missing client mid leaves its member out.
        QTest::newRow("text to a user with client mid")
            << 0
            << QByteArray(R"({"type":"message.plain","content":{"plain":"hi","send_to":"U42","quote":-1},)"
                          R"("client_mid":"c-1"})");
        QTest::newRow("text to a group without client mid")
            << 1 << QByteArray(R"({"type":"message.plain","content":{"plain":"yo","send_to":"G7","quote":15}})");
        QTest::newRow("voice file to a user")
            << 2
            << QByteArray(R"({"type":"message.file","content":{"send_to":"U42","quote":-1,)"
                          R"("file_hashes":["h1","h2"],"duration_ms":3200},"client_mid":"c-2"})");
        QTest::newRow("file to a group") << 3
                                         << QByteArray(R"({"type":"message.file","content":{"send_to":"G7","quote":9,)"
                                                       R"("file_hashes":["h3"]},"client_mid":"c-3"})");
        QTest::newRow("read position") << 4 << QByteArray(R"({"type":"message.read","room_id":"G7","last_mid":99})");
        // The call passes a progress of 0.5, but the "typing" scope has no progress, so the member
        // must be absent.
        QTest::newRow("typing drops progress")
            << 5 << QByteArray(R"({"type":"typing.start","room_id":"U42","scope":"typing","ts":%TS%})");
        // The call passes 1.7, which is cut to the upper bound of 1.0.
        QTest::newRow("upload progress clamped")
            << 6
            << QByteArray(R"({"type":"typing.start","room_id":"U42","scope":"uploading","ts":%TS%,)"
                          R"("progress":1.0})");
        QTest::newRow("typing stop") << 7
                                     << QByteArray(
                                            R"({"type":"typing.stop","room_id":"G7","scope":"typing","ts":%TS%})");
        QTest::newRow("call packet") << 8 << QByteArray(R"({"type":"call.hangup","call_id":"k"})");
    }
    void sendOperations()
    {
        QFETCH(int, operation);
        QFETCH(QByteArray, expected);
        QCOMPARE(f->signIn(), std::nullopt);
        QVERIFY(connectNow());
        // Drops the AUTH.LOGIN packet, so that the packet counted at the end is the one under
        // test.
        wsServer().clearReceived();

        // Starts as true because the read receipt and typing cases set no result; for those the
        // packet that reaches the server is the only evidence.
        bool handed = true;
        switch (operation) {
        case 0:
            handed = QCoro::waitFor(
                ws().sendTextMessage(QStringLiteral("42"), QStringLiteral("hi"), QStringLiteral("c-1"), -1));
            break;
        case 1:
            handed = QCoro::waitFor(ws().sendGroupTextMessage(7, QStringLiteral("yo"), std::nullopt, 15));
            break;
        case 2: {
            const QStringList hashes{QStringLiteral("h1"), QStringLiteral("h2")};
            handed =
                QCoro::waitFor(ws().sendFileMessage(QStringLiteral("42"), hashes, QStringLiteral("c-2"), 3200, -1));
            break;
        }
        case 3: {
            const QStringList hashes{QStringLiteral("h3")};
            handed = QCoro::waitFor(ws().sendGroupFileMessage(7, hashes, QStringLiteral("c-3"), std::nullopt, 9));
            break;
        }
        case 4:
            ws().sendReadReceipt(QStringLiteral("G7"), 99);
            break;
        case 5:
            ws().sendTyping(QStringLiteral("U42"), true, QStringLiteral("typing"), 0.5);
            break;
        case 6:
            ws().sendTyping(QStringLiteral("U42"), true, QStringLiteral("uploading"), 1.7);
            break;
        case 7:
            ws().sendTyping(QStringLiteral("G7"), false);
            break;
        case 8: {
            OvJson packet = packetOfType("call.hangup");
            packet["call_id"] = "k";
            handed = ws().sendEncryptedPacket(packet);
            break;
        }
        }
        QVERIFY(handed);
        // The marker has to be replaced before parsing, since a bare %TS% is not JSON. The clock
        // has not been advanced since the send, so its time now equals the timestamp in the
        // packet.
        expected.replace("%TS%", QByteArray::number(f->clock.now().toMSecsSinceEpoch()));
        QTRY_COMPARE(wsServer().received().size(), 1);
        // The expected text is parsed and dumped again, so its spacing and number format cannot
        // cause a mismatch.
        QCOMPARE(dumpJson(wsServer().received().first().packet), dumpJson(*parseJson(expected)));
    }

    // Two ways of not being authenticated: a user without a connection, and a connection whose
    // user has signed out. The operations must refuse in both, since the second would otherwise
    // send under the previous user's name.
    void nothingIsSentWithoutAuthentication()
    {
        QCOMPARE(f->signIn(), std::nullopt);
        QVERIFY(!QCoro::waitFor(ws().sendTextMessage(QStringLiteral("42"), QStringLiteral("hi"), std::nullopt, -1)));

        QVERIFY(connectNow());
        QCoro::waitFor(AuthState::instance().logout());
        // The socket is still signed in as the previous user.
        QCOMPARE(ws().state(), ChatWsState::authenticated);
        // The state alone is therefore not enough before sending: isAuthenticated() also takes the
        // current user into account.
        QVERIFY(!ws().isAuthenticated());
        QVERIFY(!QCoro::waitFor(ws().sendGroupTextMessage(7, QStringLiteral("hi"), std::nullopt, -1)));
        QVERIFY(!ws().sendEncryptedPacket(packetOfType("call.hangup")));
        ws().sendTyping(QStringLiteral("G7"), true);
        ws().sendReadReceipt(QStringLiteral("G7"), 1);
        // Gives a packet sent by mistake time to reach the server before the counts are read.
        QVERIFY(flushFrames(f->aliceUid));
        QCOMPARE(received(QStringLiteral("message.plain")).size(), 0);
        QCOMPARE(wsServer().received().size(), 1); // AUTH.LOGIN only
    }

    // What an event carries depends on the packet type: for MESSAGE.NEW and MESSAGE.RECALLED it is
    // the inner "message" object, for NOTIFICATION.NEW the inner "notification", and for
    // message.ack and presence.update the whole packet. Unusable packets are mixed in between, to
    // show that they do not hold up the ones behind them.
    void receivedPacketsReachTheEventStream()
    {
        QCOMPARE(f->signIn(), std::nullopt);
        QVERIFY(connectNow());
        const qint64 uid = f->aliceUid;

        OvJson message = OvJson::object();
        message["mid"] = 5;
        message["room_seq"] = 2;
        OvJson notification = OvJson::object();
        notification["id"] = 3;
        OvJson ack = packetOfType("message.ack");
        ack["mid"] = 5;
        ack["client_mid"] = "c-1";
        OvJson presence = packetOfType("presence.update");
        presence["uid"] = 7;
        presence["status"] = "online";

        OvJson packet = packetOfType("MESSAGE.NEW");
        packet["message"] = message;
        wsServer().pushToUid(uid, packet);
        wsServer().pushToUid(uid, packetOfType("MESSAGE.NEW")); // no message: dropped
        packet = packetOfType("NOTIFICATION.NEW");
        packet["notification"] = notification;
        wsServer().pushToUid(uid, packet);
        wsServer().pushToUid(uid, packetOfType("NOTIFICATION.NEW")); // no notification: dropped
        wsServer().pushToUid(uid, ack);
        OvJson untyped = OvJson::object();
        untyped["mid"] = 1;
        wsServer().pushToUid(uid, untyped); // no type: dropped
        OvJson numberType = OvJson::object();
        numberType["type"] = 5;
        wsServer().pushToUid(uid, numberType); // type not text: dropped
        packet = packetOfType("MESSAGE.RECALLED");
        packet["message"] = message;
        wsServer().pushToUid(uid, packet);
        wsServer().pushToUid(uid, presence);

        // Waiting for five events does not rule out a sixth. Flushing and counting again would
        // reveal an event from one of the four dropped packets.
        QTRY_COMPARE(events.size(), 5);
        QVERIFY(flushFrames(uid));
        QCOMPARE(events.size(), 5);
        const QList<std::pair<QString, OvJson>> expected{
            {QStringLiteral("MESSAGE.NEW"), message},      {QStringLiteral("NOTIFICATION.NEW"), notification},
            {QStringLiteral("message.ack"), ack},          {QStringLiteral("MESSAGE.RECALLED"), message},
            {QStringLiteral("presence.update"), presence},
        };
        // Compared by position, so the events also have to come in the order the server pushed the
        // packets.
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(events[i].type, expected[i].first);
            QCOMPARE(dumpJson(events[i].data), dumpJson(expected[i].second));
        }
    }

    // Bad frames are sent on a working connection, which must neither publish them nor break
    // because of them.
    void plainAndBrokenFrames()
    {
        QCOMPARE(f->signIn(), std::nullopt);
        QVERIFY(connectNow());
        const qint64 uid = f->aliceUid;

        // Plain frames: only PONG and the sign-in confirmation are read.
        QVERIFY(flushFrames(uid));
        QCOMPARE(ws().pongCount(), 1);
        // Both are complete packets that would become events if they came encrypted; in plain text
        // they must be ignored.
        wsServer().sendRawToUid(uid, QStringLiteral(R"({"type":"MESSAGE.NEW","message":{"mid":1}})"));
        wsServer().sendRawToUid(uid, QStringLiteral(R"({"type":"message.ack","mid":1})"));
        // Frames under another key, with a short IV, or not JSON at all.
        const QByteArray otherKey(32, 'x');
        const QByteArray iv(16, 'i');
        // Well-formed cipher text under a key the connection does not hold. The same bytes are
        // used again below with an IV cut to 8 bytes.
        const QByteArray cipher = OvCrypto::aesEncrypt(QStringLiteral(R"({"type":"message.ack"})"), otherKey, iv);
        wsServer().sendRawToUid(uid,
                                QStringLiteral(R"({"iv":"%1","content":"%2"})")
                                    .arg(QString::fromLatin1(iv.toBase64()), QString::fromLatin1(cipher.toBase64())));
        wsServer().sendRawToUid(
            uid, QStringLiteral(R"({"iv":"%1","content":"%2"})")
                     .arg(QString::fromLatin1(iv.left(8).toBase64()), QString::fromLatin1(cipher.toBase64())));
        wsServer().sendRawToUid(uid, QStringLiteral("not json"));
        // Byte frames: strict UTF-8; a valid one is read like a text frame.
        wsServer().sendBinaryToUid(uid, QByteArray("{\"type\":\"MESSAGE.NEW\",\"x\":\"\xff\"}"));
        wsServer().sendBinaryToUid(uid, QByteArray(R"({"type":"PONG"})"));
        // A last plain PONG: once it is counted, every frame above has been read.
        wsServer().sendRawToUid(uid, QStringLiteral(R"({"type":"PONG"})"));
        // Three PONGs are counted: the one from flushFrames(), the byte frame and the last text
        // frame. The byte frame that is not UTF-8 adds nothing.
        QTRY_COMPARE(ws().pongCount(), 3);
        // Events are queued, so without this turn of the loop the zero below could merely mean
        // "not delivered yet".
        QCoreApplication::processEvents();
        QCOMPARE(events.size(), 0);
        // The connection is undisturbed: an encrypted packet still arrives.
        wsServer().pushToUid(uid, packetOfType("PRIVACY.UPDATED"));
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(events.first().type, QStringLiteral("PRIVACY.UPDATED"));
        QVERIFY(ws().isAuthenticated());
    }

    // A packet is published only if the uid its socket is signed in as matches the current user.
    // Two mismatches are tried: a socket with no uid yet, and a socket that belongs to the user
    // before.
    void packetsForAnotherUidAreDiscarded()
    {
        // A packet that arrives before the sign-in is confirmed is dropped.
        OvJson early = packetOfType("MESSAGE.NEW");
        early["message"] = OvJson::object({{"mid", 1}});
        // Makes the server send this packet ahead of its login reply. The socket has no uid at
        // that moment, which is why the warning says "null".
        wsServer().behaviour().beforeLoginReply = early;
        QCOMPARE(f->signIn(true), std::nullopt);
        QTest::ignoreMessage(QtWarningMsg, "ChatWsService discarded packet from stale uid=null");
        QVERIFY(connectNow());
        QVERIFY(flushFrames(f->aliceUid));
        QCOMPARE(events.size(), 0);
        // Otherwise the connect for the second user would receive the early packet as well.
        wsServer().behaviour().beforeLoginReply.reset();

        // Another user signs in while the socket still belongs to the first one.
        const qint64 bobUid = f->server().addUser(QStringLiteral("bob"), QStringLiteral("builder-9"));
        QCoro::waitFor(AuthState::instance().logout());
        QCOMPARE(QCoro::waitFor(AuthState::instance().login(QStringLiteral("bob"), QStringLiteral("builder-9"))),
                 std::nullopt);
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("ChatWsService discarded packet from stale uid=%1").arg(f->aliceUid)));
        // Addressed to the first user, because the server still knows the socket under that uid.
        // PONGs are counted regardless of the uid, so flushFrames() works here too.
        wsServer().pushToUid(f->aliceUid, packetOfType("presence.update"));
        QVERIFY(flushFrames(f->aliceUid));
        QCOMPARE(events.size(), 0);

        // connect() replaces the socket of the previous user.
        QVERIFY(connectNow());
        QCOMPARE(ws().socketUid(), std::optional<qint64>(bobUid));
        // The server learns of the closed socket a little later, hence the wait.
        QTRY_COMPARE(wsServer().signedInConnections(f->aliceUid), 0);
        wsServer().pushToUid(bobUid, packetOfType("presence.update"));
        QTRY_COMPARE(events.size(), 1);
    }

    // The jitter is added to the first delay of 500 ms: 500 - 100 = 400 and 500 + 99 = 599.
    void reconnectJitter_data()
    {
        QTest::addColumn<int>("jitter");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("none") << 0 << 500;
        QTest::newRow("lowest") << -100 << 400;
        QTest::newRow("highest") << 99 << 599;
    }
    void reconnectJitter()
    {
        QFETCH(int, jitter);
        QFETCH(int, delayMs);
        // The fetched local hides the member of the same name, and the member is the one the
        // service reads.
        this->jitter = jitter;
        QCOMPARE(f->signIn(), std::nullopt);
        // Offline, connect() fails without opening a socket but still schedules a reconnect, so
        // the delay can be read without any network traffic.
        net.online = false;
        QVERIFY(!connectNow());
        QCOMPARE(ws().state(), ChatWsState::disconnected);
        QCOMPARE(ws().pendingReconnectDelay(), std::optional(std::chrono::milliseconds(delayMs)));
        QCOMPARE(wsServer().acceptedConnections(), 0);
    }

    // Each refused attempt doubles the delay, from 500 ms up to 8000 ms. The five delays add up to
    // 15.5 s, so they all fall within the minute named in the warning, and the sixth attempt runs
    // into the limit.
    void reconnectBacksOffAndPausesAfterFive()
    {
        QCOMPARE(f->signIn(), std::nullopt);
        QVERIFY(connectNow());
        // The server goes away: the socket closes, and every reconnect is refused.
        wsServer().close();
        QTRY_COMPARE(ws().pendingReconnectDelay(), std::optional(500ms));
        QCOMPARE(ws().state(), ChatWsState::disconnected);
        QCOMPARE(ws().reconnectAttempts(), 1);

        const QList<std::chrono::milliseconds> delays{500ms, 1000ms, 2000ms, 4000ms, 8000ms};
        // At the start of each round delays[i - 1] is pending. Advancing by exactly that much
        // fires one attempt; its refusal takes real time, after which delays[i] is pending and the
        // count is i + 1.
        for (int i = 1; i < delays.size(); ++i) {
            f->clock.advance(delays[i - 1]);
            QTRY_COMPARE(ws().pendingReconnectDelay(), std::optional(delays[i]));
            QCOMPARE(ws().reconnectAttempts(), i + 1);
        }
        QTest::ignoreMessage(QtWarningMsg, "ChatWsService reconnect limit reached (5/min), retrying in 30s");
        f->clock.advance(8000ms);
        QTRY_COMPARE(ws().pendingReconnectDelay(), std::optional(30000ms));
        // The pause is counted as well: five delays and then the 30 s wait make six.
        QCOMPARE(ws().reconnectAttempts(), 6);

        // After the pause the count starts again.
        f->clock.advance(30000ms);
        QTRY_COMPARE(ws().pendingReconnectDelay(), std::optional(500ms));
        QCOMPARE(ws().reconnectAttempts(), 1);
    }

    void confirmedSignInResetsTheCount()
    {
        QCOMPARE(f->signIn(), std::nullopt);
        net.online = false;
        QVERIFY(!connectNow());
        QCOMPARE(ws().reconnectAttempts(), 1);
        // Set directly, without an announcement, so that the pending timer brings the connection
        // back and not a reaction to the network's return.
        net.online = true;
        f->clock.advance(500ms);
        QTRY_VERIFY(ws().isAuthenticated());
        // A connection lost later therefore starts again at the shortest delay.
        QCOMPARE(ws().reconnectAttempts(), 0);
        QCOMPARE(ws().pendingReconnectDelay(), std::nullopt);
    }

    void disconnectCancelsThePendingReconnect()
    {
        QCOMPARE(f->signIn(), std::nullopt);
        net.online = false;
        QVERIFY(!connectNow());
        QVERIFY(ws().pendingReconnectDelay());
        ws().disconnect();
        QCOMPARE(ws().pendingReconnectDelay(), std::nullopt);
        // Back online, so that a reconnect which had survived the disconnect would succeed and be
        // noticed.
        net.online = true;
        // Far longer than the 500 ms that were pending and the 30 s pause. The short real wait
        // then gives a socket opened by mistake time to reach the server.
        f->clock.advance(120s);
        QTest::qWait(50);
        QCOMPARE(ws().state(), ChatWsState::disconnected);
        QCOMPARE(wsServer().acceptedConnections(), 0);

        // An explicit connect starts again.
        QVERIFY(connectNow());
    }

    // Signing out, quitting and the end of the session end the socket with a
    // normal close frame, not a cut.
    void disconnectSaysGoodbye_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("sign-out") << QStringLiteral("disconnect");
        QTest::newRow("quit") << QStringLiteral("quit");
        QTest::newRow("session end") << QStringLiteral("destroy");
    }
    void disconnectSaysGoodbye()
    {
        QFETCH(QString, how);
        QCOMPARE(f->signIn(), std::nullopt);
        QVERIFY(connectNow());
        // Qt keeps aboutToQuit as a private signal that other code cannot emit, so it is invoked
        // by name. The direct connection means its handlers have run when the call returns,
        // without the test program quitting.
        if (how == u"quit")
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        else if (how == u"disconnect")
            ws().disconnect();
        else
            m_ws.reset();
        // In the "destroy" case there is no service left to ask; the server's view below covers
        // all three.
        if (m_ws) QCOMPARE(ws().state(), ChatWsState::disconnected);
        // The close frame crosses a real socket, so the server sees it a little later. Comparing
        // the whole list also rules out a second close.
        QTRY_COMPARE(wsServer().closeCodes(), QList<int>{int(QWebSocketProtocol::CloseCodeNormal)});
    }

    // The session ends while the connection waits for the server: the attempt
    // and whoever joined it end, and nothing of the gone service reconnects.
    void destroyedMidAttemptEndsIt_data()
    {
        // Chooses how far the attempt has come when the service goes away: the socket still
        // opening, or the login sent and unanswered.
        QTest::addColumn<bool>("atOpen");
        QTest::newRow("waiting for the sign-in") << false;
        QTest::newRow("before the socket is up") << true;
    }
    void destroyedMidAttemptEndsIt()
    {
        QFETCH(bool, atOpen);
        QCOMPARE(f->signIn(), std::nullopt);
        // Keeps the sign-in pending, so that the attempt cannot finish before the service is
        // destroyed.
        wsServer().behaviour().ignoreLogin = true;
        QCoro::Task<bool> attempt = ws().connect();
        // The second caller joins the running attempt, so two waiting coroutines have to be
        // released when the service goes away.
        QCoro::Task<bool> joined = ws().connect();
        if (atOpen)
            QTRY_COMPARE(ws().state(), ChatWsState::connecting);
        else
            QTRY_COMPARE(received(QStringLiteral("AUTH.LOGIN")).size(), 1);
        const int accepted = wsServer().acceptedConnections();
        m_ws.reset();

        QVERIFY(!QCoro::waitFor(std::move(joined)));
        // For the attempt itself it is enough that it ends; its result is not looked at.
        QTRY_VERIFY(attempt.isReady());
        // Longer than each of the waits on its own, so a timer left behind by the service would
        // fire now.
        f->clock.advance(ChatWsService::kOpenTimeout + ChatWsService::kAuthTimeout + ChatWsService::kReconnectPause);
        QTest::qWait(50);
        QVERIFY(wsServer().acceptedConnections() <= accepted + 1); // at most the socket that was opening
        QCOMPARE(wsServer().signedInConnections(f->aliceUid), 0);
    }

    // An abandoned attempt ends after the new one has begun. Its clean-up must not touch the new
    // socket or schedule a reconnect.
    void disconnectDuringSignInLetsANewConnectStart()
    {
        QCOMPARE(f->signIn(), std::nullopt);
        wsServer().behaviour().ignoreLogin = true;
        QCoro::Task<bool> abandoned = ws().connect();
        QTRY_COMPARE(received(QStringLiteral("AUTH.LOGIN")).size(), 1);
        ws().disconnect();
        QCOMPARE(ws().state(), ChatWsState::disconnected);

        // The next connect does not join the abandoned attempt.
        wsServer().behaviour().ignoreLogin = false;
        QVERIFY(connectNow());
        // The first caller is told that its attempt failed, even though the service is signed in
        // by now.
        QVERIFY(!QCoro::waitFor(std::move(abandoned)));
        QVERIFY(ws().isAuthenticated());
        QCOMPARE(ws().pendingReconnectDelay(), std::nullopt);
    }

    // The rows share the same silence and differ in whether a PONG was ever received: a server
    // that has answered before and falls silent is taken for dead, while one that never answers is
    // left connected.
    void liveness_data()
    {
        QTest::addColumn<bool>("answersPing");
        QTest::newRow("server answers PING") << true;
        QTest::newRow("server never answers PING") << false;
    }
    void liveness()
    {
        QFETCH(bool, answersPing);
        wsServer().behaviour().answerPings = answersPing;
        QCOMPARE(f->signIn(), std::nullopt);
        QVERIFY(connectNow());

        f->clock.advance(ChatWsService::kPingInterval);
        // The PING has to be read by the server before the clock moves again, so that each tick
        // can be matched to one PING.
        QTRY_COMPARE(wsServer().pingsReceived(), 1);
        if (answersPing) {
            // This PONG has to be read before the clock moves on, because the silence is measured
            // from the last inbound frame. It also gives this row one tick more than the other.
            QTRY_COMPARE(ws().pongCount(), 1);
            wsServer().behaviour().answerPings = false; // silent from now on
        }
        f->clock.advance(ChatWsService::kPingInterval);
        QTRY_COMPARE(wsServer().pingsReceived(), 2);

        // Two ticks later the last inbound frame is more than 110 s old.
        f->clock.advance(ChatWsService::kPingInterval);
        if (answersPing) {
            QTRY_COMPARE(wsServer().pingsReceived(), 3);
            QTest::ignoreMessage(QtWarningMsg, "ChatWsService: no inbound frame for 110s, reconnecting");
            f->clock.advance(ChatWsService::kPingInterval);
            // Checked without waiting: the tick that finds the connection dead runs inside
            // advance().
            QCOMPARE(ws().state(), ChatWsState::disconnected);
            QCOMPARE(ws().pendingReconnectDelay(), std::optional(500ms));
            return;
        }
        // The third tick sends no PING here: the silence is over the limit and no PONG was ever
        // seen, so the connection stays open and turns passive.
        QCOMPARE(ws().state(), ChatWsState::authenticated);
        QVERIFY(ws().isPassive());
        QTest::qWait(50);
        QCOMPARE(wsServer().pingsReceived(), 2);

        // Any inbound frame makes the connection look alive again: PINGs resume.
        wsServer().pushToUid(f->aliceUid, packetOfType("presence.update"));
        // The packet has to be read before the next tick, which judges the silence by the last
        // inbound frame.
        QTRY_COMPARE(events.size(), 1);
        f->clock.advance(ChatWsService::kPingInterval);
        QTRY_COMPARE(wsServer().pingsReceived(), 3);
        QVERIFY(ws().isAuthenticated());
    }

    // Losing the network changes the state at once but leaves the old socket open. Its return
    // schedules a reconnect after the usual first delay instead of connecting on the spot.
    void followsNetworkConnectivity()
    {
        QCOMPARE(f->signIn(), std::nullopt);
        QVERIFY(connectNow());

        net.set(false);
        QCOMPARE(ws().state(), ChatWsState::disconnected);
        // The state says "disconnected" although the socket is still there, so the state does not
        // tell whether a socket exists.
        QVERIFY(ws().socketForTests());
        // Packets still arriving on the old socket are published.
        wsServer().pushToUid(f->aliceUid, packetOfType("presence.update"));
        QTRY_COMPARE(events.size(), 1);

        net.set(true);
        QCOMPARE(ws().pendingReconnectDelay(), std::optional(500ms));
        f->clock.advance(500ms);
        QTRY_VERIFY(ws().isAuthenticated());
        // One connection, not two: the new sign-in has replaced the old socket, whose end the
        // server may notice a little later.
        QTRY_COMPARE(wsServer().signedInConnections(f->aliceUid), 1);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestChatWsService)
#include "tst_chat_ws_service.moc"
