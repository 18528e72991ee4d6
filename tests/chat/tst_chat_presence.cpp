// Presence from events and server snapshots, the presence query against the local test server, and the read-receipt
// throttle.
#include "chat/chat_ws_service.h"
#include "chat/presence_service.h"
#include "chat/read_receipt_throttle.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"
#include "support/virtual_session_clock.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// "uid:online" pairs of the map, sorted, e.g. "1:1 2:0".
QString mapText(const PresenceService& presence, const QList<qint64>& uids)
{
    // Uids that are not known are left out, so an empty text means that none of the asked users is
    // known. The parts keep the order of the uids argument; callers pass it ascending, which is
    // what makes the text sorted.
    QStringList parts;
    for (qint64 uid : uids) {
        // Known is asked separately from online because "known and offline" and "not known" must
        // look different: the first gives "1:0", the second gives nothing.
        if (presence.isKnown(uid)) parts << QStringLiteral("%1:%2").arg(uid).arg(presence.isOnline(uid) ? 1 : 0);
    }
    return parts.join(u' ');
}

// The payload goes in exactly as parsed, without any check, so a row can hand the service a
// fractional uid, a text uid or an array in place of an object.
ChatWsEvent wsEvent(const char* type, const char* json)
{
    return ChatWsEvent{QString::fromLatin1(type), OvJson::parse(json)};
}

using PresenceMap = QMap<qint64, QString>;

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each data row, so
// presence learned in one row never reaches the next.
class TestChatPresence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init()
    {
        // The test object lives through the whole run, so a switch left off by one test has to be
        // put back before the next.
        m_presenceOn = true;
        SessionFoundation foundation = testSessionFoundation(m_clock);
        // The lambda reads the member at the moment of the call. A test can therefore flip
        // m_presenceOn after the services are built and the next query sees the new value.
        foundation.presenceEnabled = [this] { return m_presenceOn; };
        m_ws = std::make_unique<ChatWsService>(foundation);
        // The presence service is built on a reference to the connection, so the connection has to
        // exist first; cleanup() lets them go in the opposite order.
        m_presence = std::make_unique<PresenceService>(foundation, *m_ws);
    }
    void cleanup()
    {
        m_presence.reset();
        m_ws.reset();
    }

    // Each row feeds its events in order, then states the map text for uids 1 and 2 and how many
    // times changed() was emitted on the way.
    void events_data()
    {
        QTest::addColumn<QList<ChatWsEvent>>("events");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("changes");
        QTest::newRow("online") << QList<ChatWsEvent>{wsEvent("presence.update", R"({"uid":1,"status":"online"})")}
                                << "1:1" << 1;
        QTest::newRow("offline is known")
            << QList<ChatWsEvent>{wsEvent("presence.update", R"({"uid":1,"status":"offline"})")} << "1:0" << 1;
        // Two notifications: the first event adds user 1, the second takes him out of the map
        // again. After it he is not known, which is different from the "1:0" of an offline event.
        QTest::newRow("hidden removes")
            << QList<ChatWsEvent>{wsEvent("presence.update", R"({"uid":1,"status":"online"})"),
                                  wsEvent("presence.update", R"({"uid":1,"status":"hidden"})")}
            << "" << 2;
        QTest::newRow("hidden of an unknown user notifies nobody")
            << QList<ChatWsEvent>{wsEvent("presence.update", R"({"uid":1,"status":"hidden"})")} << "" << 0;
        QTest::newRow("same value twice notifies once")
            << QList<ChatWsEvent>{wsEvent("presence.update", R"({"uid":2,"status":"online"})"),
                                  wsEvent("presence.update", R"({"uid":2,"status":"online"})")}
            << "2:1" << 1;
        // 2.9 becomes 2. Rounding would give 3, a uid the text is not asked about, so the row
        // would end with an empty text and fail.
        QTest::newRow("fractional uid is truncated")
            << QList<ChatWsEvent>{wsEvent("presence.update", R"({"uid":2.9,"status":"online"})")} << "2:1" << 1;
        // Six events with one defect each: an unknown status, no uid, a uid given as text, a
        // status given as a number, another event type, and a payload that is no object. The
        // change count also catches an event that was stored under some uid outside 1 and 2.
        QTest::newRow("ignored") << QList<ChatWsEvent>{wsEvent("presence.update", R"({"uid":1,"status":"away"})"),
                                                       wsEvent("presence.update", R"({"status":"online"})"),
                                                       wsEvent("presence.update", R"({"uid":"1","status":"online"})"),
                                                       wsEvent("presence.update", R"({"uid":1,"status":1})"),
                                                       wsEvent("presence.other", R"({"uid":1,"status":"online"})"),
                                                       wsEvent("presence.update", R"([1])")}
                                 << "" << 0;
    }
    void events()
    {
        QFETCH(QList<ChatWsEvent>, events);
        QFETCH(QString, expected);
        QFETCH(int, changes);
        // The spy has to be attached before the first event, or the early notifications would be
        // missing from the count.
        QSignalSpy spy(m_presence.get(), &PresenceService::changed);
        for (const ChatWsEvent& e : events)
            m_presence->_onEvent(e);
        QCOMPARE(mapText(*m_presence, {1, 2}), expected);
        // The count is read without running the event loop, so changed() must be emitted while the
        // event is being handled, not queued for later.
        QCOMPARE(spy.size(), changes);
    }

    // The service listens to the connection from its construction, once.
    void listensToTheEventStream()
    {
        PresenceService& presence = *m_presence;
        QSignalSpy spy(&presence, &PresenceService::changed);
        // Emitting the signal by hand replaces a socket: this test covers the wiring between the
        // two services, while events() calls the handler directly and covers the rules.
        Q_EMIT m_ws->eventReceived(wsEvent("presence.update", R"({"uid":3,"status":"online"})"));
        QCOMPARE(spy.size(), 1);
        QVERIFY(presence.isOnline(3));
        Q_EMIT m_ws->eventReceived(wsEvent("presence.update", R"({"uid":3,"status":"offline"})"));
        QCOMPARE(spy.size(), 2);
        QVERIFY(presence.isKnown(3) && !presence.isOnline(3));
    }

    // "withList" is a column of its own because an empty list and no list are different questions:
    // without a list the answer is taken as complete, with one it speaks for the listed uids.
    void snapshots_data()
    {
        QTest::addColumn<PresenceMap>("before");
        QTest::addColumn<PresenceMap>("snapshot");
        QTest::addColumn<bool>("withList");
        QTest::addColumn<QList<qint64>>("uids");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("changes");
        using Map = PresenceMap;
        // In a snapshot "hidden" gives a known, offline user, whereas a "hidden" event removes the
        // user. Both entries are new here, yet one snapshot notifies once.
        QTest::newRow("hidden is known and offline")
            << Map{} << Map{{1, "hidden"}, {2, "online"}} << false << QList<qint64>{} << "1:0 2:1" << 1;
        // Users 1 and 2 were asked about and the answer names 1 alone: 1 goes from offline to
        // online, 2 is removed, and 3, who was not in the question, stays. That leaves "1:1 3:1"
        // and a single notification for both changes.
        QTest::newRow("listed user not answered is removed, others stay")
            << Map{{1, "offline"}, {2, "online"}, {3, "online"}} << Map{{1, "online"}} << true << QList<qint64>{1, 2}
            << "1:1 3:1" << 1;
        QTest::newRow("without a list every unmentioned user goes")
            << Map{{1, "offline"}, {2, "online"}, {3, "online"}} << Map{{1, "online"}} << false << QList<qint64>{}
            << "1:1" << 1;
        QTest::newRow("nothing changes, nobody told")
            << Map{{1, "online"}} << Map{{1, "online"}} << true << QList<qint64>{1} << "1:1" << 0;
    }
    void snapshots()
    {
        QFETCH(PresenceMap, before);
        QFETCH(PresenceMap, snapshot);
        QFETCH(bool, withList);
        QFETCH(QList<qint64>, uids);
        QFETCH(QString, expected);
        QFETCH(int, changes);
        PresenceService& presence = *m_presence;
        // The starting map is loaded as a full snapshot before the spy exists, so the notification
        // it causes is not part of the expected count.
        presence.applyPresenceSnapshot(before, std::nullopt);
        QSignalSpy spy(&presence, &PresenceService::changed);
        presence.applyPresenceSnapshot(snapshot, withList ? std::optional(uids) : std::nullopt);
        QCOMPARE(mapText(presence, {1, 2, 3}), expected);
        QCOMPARE(spy.size(), changes);
    }

    // The friends list and an opened conversation ask at about the same time; the
    // conversation's answer about its peer, who is no friend, arrives first. The
    // list's answer, asked before, names only friends and must not take the peer back.
    void crossedAnswersKeepTheNewerNews()
    {
        PresenceService& presence = *m_presence;
        // A stamp is taken when a question is asked and handed back with its answer. The order of
        // the stamps, not the order of arrival, tells which news is newer; here the list's stamp
        // is the older one.
        const quint64 listAsked = presence.stamp();
        const quint64 roomAsked = presence.stamp();
        presence.applyPresenceSnapshot({{2, QStringLiteral("online")}}, QList<qint64>{2}, roomAsked);
        presence.applyPresenceSnapshot({{1, QStringLiteral("offline")}}, std::nullopt, listAsked);
        QVERIFY(presence.isOnline(2));
        // The late list answer is not thrown away as a whole: about user 1 nothing newer was
        // known, so its entry for him still counts.
        QVERIFY(presence.isKnown(1));
        // An event after the list was asked holds too.
        const quint64 again = presence.stamp();
        presence._onEvent(ChatWsEvent{QStringLiteral("presence.update"), OvJson{{"uid", 1}, {"status", "online"}}});
        presence.applyPresenceSnapshot({{1, QStringLiteral("offline")}}, std::nullopt, again);
        // The event came after the stamp was taken, so it outweighs the "offline" in the answer
        // although that answer was applied last.
        QVERIFY(presence.isOnline(1));
        // A full answer asked after both: it forgets whom it does not name, but
        // the peer it was never asked about stays as his own answer said.
        presence.applyPresenceSnapshot({{1, QStringLiteral("offline")}}, std::nullopt, presence.stamp());
        // This time the stamp was taken after the event, so the answer is the newer news and its
        // "offline" wins.
        QVERIFY(!presence.isOnline(1));
        QVERIFY(presence.isOnline(2));
    }

    // The conversation's peer is answered for by name; the friends list asks
    // later, and its answer, which names friends only, says nothing about him.
    void fullAnswerSpeaksOnlyForWhomItCovers()
    {
        PresenceService& presence = *m_presence;
        // Users 1 and 3 come from a full answer, which makes them users that later full answers
        // speak for. User 2 below is learned through a question by name and is not covered by
        // those.
        presence.applyPresenceSnapshot({{1, QStringLiteral("online")}, {3, QStringLiteral("online")}}, std::nullopt);
        presence.applyPresenceSnapshot({{2, QStringLiteral("online")}}, QList<qint64>{2}, presence.stamp());
        presence.applyPresenceSnapshot({{1, QStringLiteral("online")}}, std::nullopt, presence.stamp());
        // The second full answer names 1 alone, so 3 is forgotten, while 2 remains from his own
        // answer.
        QCOMPARE(mapText(presence, {1, 2, 3}), QStringLiteral("1:1 2:1"));
        // Events still speak for him.
        presence._onEvent(ChatWsEvent{QStringLiteral("presence.update"), OvJson{{"uid", 2}, {"status", "offline"}}});
        QVERIFY(presence.isKnown(2) && !presence.isOnline(2));
        // Once a full answer names him (he became a friend), the next one that does not forgets him.
        presence.applyPresenceSnapshot({{2, QStringLiteral("online")}}, std::nullopt, presence.stamp());
        presence.applyPresenceSnapshot({{1, QStringLiteral("online")}}, std::nullopt, presence.stamp());
        QVERIFY(!presence.isKnown(2));
        // A question by name that gets no answer about him forgets him too.
        presence.applyPresenceSnapshot({{2, QStringLiteral("online")}}, QList<qint64>{2}, presence.stamp());
        // The list asks about user 2 and the empty map says nothing of him; for a listed uid,
        // silence means removal.
        presence.applyPresenceSnapshot({}, QList<qint64>{2}, presence.stamp());
        QVERIFY(!presence.isKnown(2));
        presence.applyPresenceSnapshot({{1, QStringLiteral("online")}}, std::nullopt, presence.stamp());
        QVERIFY(!presence.isKnown(2));
    }

    void refreshFriendsAgainstServer()
    {
        SessionFixture session;
        QVERIFY(session.start());
        const qint64 bob = session.server().addUser(QStringLiteral("bob"), QStringLiteral("builder-1"));
        const qint64 carol = session.server().addUser(QStringLiteral("carol"), QStringLiteral("carol-1"));
        const QString path = QStringLiteral("/friend/presence");
        // JSON object keys are text, so uids arrive as strings. The entry "not-a-uid" cannot be
        // read as a number and must not spoil the two valid ones beside it.
        session.server().onEnvelope(path, [bob, carol](const ovtest::TestServer::EnvelopeRequest&) {
            OvJson presence = OvJson::object();
            presence[std::to_string(bob)] = "online";
            presence[std::to_string(carol)] = "hidden";
            presence["not-a-uid"] = "online";
            return ovtest::TestServer::EnvelopeReply::ok(OvJson{{"success", true}, {"presence", presence}});
        });
        PresenceService& presence = *m_presence;

        // Nobody signed in: nothing is asked.
        runTask(presence.refreshFriends());
        QCOMPARE(session.server().requestCount(path), 0);

        // signIn() returns an optional that is filled when signing in failed, so an empty result
        // is the good case.
        QVERIFY(!session.signIn().has_value());
        runTask(presence.refreshFriends());
        QCOMPARE(session.bodiesOf(path).size(), 1);
        // Without an argument the "uids" field is left out altogether; that is how the server can
        // tell "all friends" from a list of uids.
        QVERIFY(!session.bodiesOf(path).last().contains("uids"));
        QVERIFY(presence.isOnline(bob));
        QVERIFY(presence.isKnown(carol) && !presence.isOnline(carol));

        runTask(presence.refreshFriends(QList<qint64>{bob}));
        QCOMPARE(dumpJson(session.bodiesOf(path).last()["uids"]), QStringLiteral("[%1]").arg(bob));

        // Switched off by the server: no request, events still count.
        m_presenceOn = false;
        runTask(presence.refreshFriends());
        // The count is still 2, from the two queries above: the switch is checked before a request
        // goes out.
        QCOMPARE(session.bodiesOf(path).size(), 2);
        presence._onEvent(wsEvent("presence.update", R"({"uid":5,"status":"online"})"));
        QVERIFY(presence.isOnline(5));

        // A refused query changes nothing.
        m_presenceOn = true;
        // This replaces the first handler. The envelope itself is fine and the refusal sits in the
        // data, so the service has to look at "success" and not just at the transport result.
        session.server().onEnvelope(path, [](const ovtest::TestServer::EnvelopeRequest&) {
            return ovtest::TestServer::EnvelopeReply::ok(OvJson{{"success", false}});
        });
        runTask(presence.refreshFriends());
        // The third request proves that the question was really asked this time, so bob staying
        // online is the effect of the refusal and not of a skipped query.
        QCOMPARE(session.bodiesOf(path).size(), 3);
        QVERIFY(presence.isOnline(bob));
    }

    void throttle_data()
    {
        // Steps: "q<id>@<ms>=<0|1>" asks shouldQuery at t + ms and expects the answer; "d" reports done; "r" resets.
        QTest::addColumn<QString>("steps");
        // The query for 7 is pending at 1000, so 8 is refused. After "d" 8 is allowed at 2000. At
        // 4000 just 2 s have passed since then, at 5100 it is 3.1 s. The refusal at 4000 must not
        // restart the wait, or 5100 would be refused too.
        QTest::newRow("pending blocks, same message waits 3 s") << "q7@0=1 q8@1000=0 d q8@2000=1 d q8@4000=0 q8@5100=1";
        // The limit is inclusive: 14999 ms still blocks and 15000 ms does not, even though done()
        // was never called.
        QTest::newRow("a lost query stops blocking after 15 s") << "q7@0=1 q8@14999=0 q8@15000=1";
        // done() takes no time, so the 3 s run from the moment the query was allowed, at 0.
        // Reaching 3000 exactly is enough.
        QTest::newRow("same message right after done") << "q7@0=1 d q7@2999=0 q7@3000=1";
        QTest::newRow("another message right after done") << "q7@0=1 d q8@1=1";
        // There is no "d" before the "r", so reset() has to clear the pending query as well as the
        // last message; either one would block at 1 ms.
        QTest::newRow("reset forgets the last message") << "q7@0=1 r q7@1=1";
    }
    void throttle()
    {
        QFETCH(QString, steps);
        // Time is passed in with each question, so a fixed start makes the steps exact and no test
        // has to wait.
        const QDateTime t = QDateTime::fromSecsSinceEpoch(1735725600, Qt::UTC);
        ReadReceiptThrottle throttle;
        // The anchors make the whole step match, so a mistyped one is not half read.
        static const QRegularExpression step(QStringLiteral(R"(^q(\d+)@(\d+)=([01])$)"));
        for (const QString& s : steps.split(u' ')) {
            if (s == u"d") {
                throttle.done();
                continue;
            }
            if (s == u"r") {
                throttle.reset();
                continue;
            }
            const auto m = step.match(s);
            // A step that does not parse fails the test instead of being passed over, and the
            // step's text is shown as the message.
            QVERIFY2(m.hasMatch(), qPrintable(s));
            const bool answer =
                throttle.shouldQuery(m.captured(1).toLongLong(), t.addMSecs(m.captured(2).toLongLong()));
            QVERIFY2(answer == (m.captured(3) == u"1"), qPrintable(s));
        }
    }

private:
    // Members are destroyed in reverse order of declaration, so the clock, from which the session
    // foundation is made, outlives both services.
    VirtualSessionClock m_clock;
    bool m_presenceOn = true;
    std::unique_ptr<ChatWsService> m_ws; // the session's connection, never connected here
    std::unique_ptr<PresenceService> m_presence;
};

ORVANE_TEST_GUILESS_MAIN(TestChatPresence)
#include "tst_chat_presence.moc"
