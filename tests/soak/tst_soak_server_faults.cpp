// The test server's faults at random for long runs, and its one message per
// client id: a message sent again under its client id is acknowledged again,
// never stored or pushed twice.
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "test_data.h"
#include "test_server.h"
#include "ws_server.h"

#include <QTest>

namespace {

struct Pair {
    ovtest::TestServer server;
    qint64 alice = -1;
    qint64 bob = -1;
    wspeer::Peer sender;
    wspeer::Peer receiver;

    bool start()
    {
        if (!server.start({0, 0, false})) return false;
        alice = server.addUser(QStringLiteral("alice"), QStringLiteral("alice-password"));
        bob = server.addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
        return alice > 0 && bob > 0 && sender.connect(server, alice) && receiver.connect(server, bob);
    }
    QString bobRoom() const { return QStringLiteral("U%1").arg(bob); }
    QList<ovtest::TestMessage> messages() const
    {
        return const_cast<ovtest::TestServer&>(server).data().messages(
            ovtest::TestData::conversationKey(alice, bobRoom()));
    }
    int pushesOf(const QString& text) const
    {
        int count = 0;
        for (const OvJson& packet : receiver.packets()) {
            if (jsonString(packet, "type") != QLatin1String("MESSAGE.NEW")) continue;
            if (jsonString(packet.at("message"), "content") == text) ++count;
        }
        return count;
    }
};

// What became of each of n messages: "sent", "failed" or "-" (no acknowledgement).
QStringList outcomes(Pair& pair, int n)
{
    for (int i = 0; i < n; ++i)
        pair.sender.sendText(pair.bobRoom(), QStringLiteral("m%1").arg(i), QStringLiteral("c%1").arg(i));
    // A ping behind them: its answer comes after every acknowledgement there is.
    pair.sender.send(OvJson{{"type", "PING"}});
    pair.sender.waitFor([](const OvJson& p) { return jsonString(p, "type") == QLatin1String("PONG"); });
    QStringList out;
    for (int i = 0; i < n; ++i) {
        const std::optional<OvJson> ack = pair.sender.waitForAck(QStringLiteral("c%1").arg(i), 0);
        out << (ack ? jsonString(*ack, "status").value_or(QString()) : QStringLiteral("-"));
    }
    return out;
}

} // namespace

class TestSoakServerFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resentClientIdIsOneMessage()
    {
        Pair pair;
        QVERIFY(pair.start());
        pair.sender.sendText(pair.bobRoom(), QStringLiteral("once"), QStringLiteral("c1"));
        const std::optional<OvJson> first = pair.sender.waitForAck(QStringLiteral("c1"));
        QVERIFY(first);
        QTRY_COMPARE(pair.pushesOf(QStringLiteral("once")), 1);

        // Again on the socket (a resend), and once stored through the other door.
        pair.sender.sendText(pair.bobRoom(), QStringLiteral("once"), QStringLiteral("c1"));
        ovtest::TestMessage viaHttp;
        viaHttp.room = pair.bobRoom();
        viaHttp.senderUid = pair.alice;
        viaHttp.clientMid = QStringLiteral("c2");
        viaHttp.content = QStringLiteral("twice");
        const qint64 httpMid = pair.server.data().addMessage(viaHttp);
        pair.sender.sendText(pair.bobRoom(), QStringLiteral("twice"), QStringLiteral("c2"));
        // A client id of another room is refused, not stored.
        pair.sender.sendText(QStringLiteral("G999"), QStringLiteral("once"), QStringLiteral("c1"));
        QTRY_COMPARE(pair.sender.packets().size(), qsizetype(5)); // sign-in answer and four acknowledgements

        QList<OvJson> acks;
        for (const OvJson& packet : pair.sender.packets()) {
            if (jsonString(packet, "type") == QLatin1String("message.ack")) acks << packet;
        }
        QCOMPARE(acks.size(), 4);
        QCOMPARE(acks.at(1).value("mid", qint64(-1)), first->value("mid", qint64(-2)));
        QCOMPARE(acks.at(1).value("room_seq", qint64(-1)), first->value("room_seq", qint64(-2)));
        QCOMPARE(acks.at(2).value("mid", qint64(-1)), httpMid);
        QCOMPARE(jsonString(acks.at(3), "status"), QStringLiteral("failed"));
        QCOMPARE(jsonString(acks.at(3), "error"), QStringLiteral("client_mid_conflict"));
        QCOMPARE(pair.messages().size(), 2);
        QTest::qWait(100);
        QCOMPARE(pair.pushesOf(QStringLiteral("once")), 1);
        QCOMPARE(pair.pushesOf(QStringLiteral("twice")), 0);
    }

    // The same seed gives the same faults to the same packets; what is counted
    // is what happened: refused messages are not stored, withheld ones are.
    void faultsFollowTheSeed()
    {
        ovtest::WsServer::Chaos chaos;
        chaos.seed = 7;
        chaos.failAck = 0.3;
        chaos.withholdAck = 0.3;
        QStringList runs[2];
        for (QStringList& run : runs) {
            Pair pair;
            QVERIFY(pair.start());
            pair.server.ws().setChaos(chaos);
            run = outcomes(pair, 40);
            const ovtest::WsServer::ChaosCounts counts = pair.server.ws().chaosCounts();
            QCOMPARE(run.count(QStringLiteral("failed")), counts.failedAcks);
            QCOMPARE(run.count(QStringLiteral("-")), counts.withheldAcks);
            QCOMPARE(counts.drops, 0);
            QVERIFY(counts.failedAcks > 0 && counts.withheldAcks > 0);
            QCOMPARE(pair.messages().size(), 40 - counts.failedAcks);
        }
        QCOMPARE(runs[0], runs[1]);
    }

    void droppedSocketClosesAfterTheAcknowledgement()
    {
        Pair pair;
        QVERIFY(pair.start());
        ovtest::WsServer::Chaos chaos;
        chaos.dropSocket = 1;
        pair.server.ws().setChaos(chaos);
        pair.sender.sendText(pair.bobRoom(), QStringLiteral("last words"), QStringLiteral("c1"));
        QVERIFY(pair.sender.waitForAck(QStringLiteral("c1")));
        QTRY_COMPARE(pair.server.ws().signedInConnections(pair.alice), 0);
        QCOMPARE(pair.server.ws().chaosCounts().drops, 1);
        QCOMPARE(pair.messages().size(), 1);
        QCOMPARE(pair.server.ws().signedInConnections(pair.bob), 1);
    }
};

ORVANE_TEST_MAIN(TestSoakServerFaults)

#include "tst_soak_server_faults.moc"
