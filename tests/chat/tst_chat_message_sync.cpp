// Gap repair, incremental sync, baselines and progress of MessageSyncService against the local test server, a signed-in
// session and a real message store in a temporary folder. Time is virtual: page pauses, retries and the completion hint
// run when the test advances the clock.
#include "chat/message_sync_service.h"
#include "models/settings_service.h"
#include "route_families.h"
#include "support/local_store_fixture.h"
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

struct Handed {
    QString roomId;
    QList<qint64> seqs;
};

QList<qint64> seqsOf(const QList<ChatMessage>& messages)
{
    QList<qint64> out;
    for (const ChatMessage& m : messages)
        out << m.roomSeq.value_or(-1);
    return out;
}

QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> out;
    for (qint64 s = from; s <= to; ++s)
        out << s;
    return out;
}

ChatMessage live(qint64 seq)
{
    ChatMessage m;
    m.id = QStringLiteral("live-%1").arg(seq);
    m.roomSeq = seq;
    return m;
}

// A signed-in alice with a conversation with bob on the test server, the message store in a private folder, and the
// sync service of a session on the fixture's virtual clock, handing its messages to a list.
class SyncFixture
{
public:
    SyncFixture() : home(std::make_unique<storetest::HomeFolder>()), session(std::make_unique<SessionFixture>()) {}
    ~SyncFixture()
    {
        m_sync.reset();
        session.reset();
        home.reset();
    }

    bool start()
    {
        if (!session->start()) return false;
        bob = session->server().addUser(QStringLiteral("bob"), QStringLiteral("builder-1"));
        room = QStringLiteral("U%1").arg(bob);
        if (session->signIn().has_value()) return false;
        restart();
        return true;
    }

    // The sync service of a new session: nothing in memory, nothing handed over yet.
    void restart()
    {
        handed.clear();
        m_sync.reset();
        m_sync = std::make_unique<MessageSyncService>(testSessionFoundation(session->clock));
        m_sync->setSyncedMessagesHandler([this](const QString& roomId, const QList<ChatMessage>& messages) {
            handed.append({roomId, seqsOf(messages)});
        });
    }

    void failSyncRequests()
    {
        server().onEnvelope(QStringLiteral("/message/sync"), [](const ovtest::TestServer::EnvelopeRequest&) {
            return ovtest::TestServer::EnvelopeReply::ok(OvJson{{"success", false}});
        });
    }

    ovtest::TestServer& server() { return session->server(); }
    VirtualSessionClock& clock() { return session->clock; }
    MessageSyncService& sync() { return *m_sync; }
    // The session ends: its sync service is gone.
    void endSession() { m_sync.reset(); }

    // Messages with the given sequences in alice's conversation with bob; the mid of each.
    QList<qint64> addMessages(const QList<qint64>& seqs)
    {
        QList<qint64> mids;
        for (qint64 seq : seqs) {
            ovtest::TestMessage m;
            m.room = room;
            m.senderUid = session->aliceUid;
            m.content = QStringLiteral("message %1").arg(seq);
            m.seq = seq;
            m.time = 1735725600 + double(seq);
            mids << server().data().addMessage(m);
        }
        return mids;
    }

    QList<OvJson> syncBodies() const { return session->bodiesOf(QStringLiteral("/message/sync")); }
    int syncRequests() const { return int(syncBodies().size()); }

    // Every seq handed over, in order.
    QList<qint64> allHanded() const
    {
        QList<qint64> out;
        for (const Handed& h : handed)
            out << h.seqs;
        return out;
    }

    // Runs the task, advancing virtual time through its page pauses.
    template <typename T>
    T runThroughPauses(QCoro::Task<T>&& task)
    {
        auto done = std::make_shared<bool>(false);
        auto result = std::make_shared<std::optional<T>>();
        auto runner = [](QCoro::Task<T> inner, std::shared_ptr<bool> flag,
                         std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
            *out = co_await std::move(inner);
            *flag = true;
        };
        auto started = runner(std::move(task), done, result);
        drive(done);
        return **result;
    }
    void runThroughPauses(QCoro::Task<>&& task)
    {
        auto done = std::make_shared<bool>(false);
        auto runner = [](QCoro::Task<> inner, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await std::move(inner);
            *flag = true;
        };
        auto started = runner(std::move(task), done);
        drive(done);
    }

    // Waits for the network until finished() holds; whenever the next timer is a page pause, lets it pass.
    void passPauses(const std::function<bool()>& finished)
    {
        QDeadlineTimer deadline(30000);
        while (!finished() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const auto next = clock().nextTimerIn();
            if (next && *next <= MessageSyncService::kPagePause) clock().advance(*next);
        }
    }

    std::unique_ptr<storetest::HomeFolder> home;
    std::unique_ptr<SessionFixture> session;
    qint64 bob = 0;
    QString room;
    QList<Handed> handed;

private:
    std::unique_ptr<MessageSyncService> m_sync;

    void drive(const std::shared_ptr<bool>& done)
    {
        passPauses([done] { return *done; });
    }
};

// An incremental sync of the room from mid and, while it runs, a baseline of the
// same room; each sets its flag when it ends.
std::pair<QCoro::Task<>, QCoro::Task<>> startIncrementalAndBaseline(SyncFixture& f, qint64 mid, bool& incrementalDone,
                                                                    bool& baselineDone)
{
    auto incremental = [](MessageSyncService& sync, QString room, qint64 from, bool& flag) -> QCoro::Task<> {
        co_await sync.syncRoomFromMid(room, from);
        flag = true;
    };
    auto baseline = [](MessageSyncService& sync, QString room, bool& flag) -> QCoro::Task<> {
        co_await sync.establishBaseline(room);
        flag = true;
    };
    auto first = incremental(f.sync(), f.room, mid, incrementalDone);
    auto second = baseline(f.sync(), f.room, baselineDone);
    return {std::move(first), std::move(second)};
}

} // namespace

class TestChatMessageSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void compressMissingRanges_data()
    {
        QTest::addColumn<QList<qint64>>("sorted");
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<QList<qint64>>("singles");
        QTest::newRow("empty") << QList<qint64>{} << QString() << QList<qint64>{};
        QTest::newRow("example") << QList<qint64>{5, 6, 7, 9, 11, 12} << QStringLiteral("5-7,11-12")
                                 << QList<qint64>{9};
        QTest::newRow("one") << QList<qint64>{4} << QString() << QList<qint64>{4};
        QTest::newRow("pair") << QList<qint64>{4, 5} << QStringLiteral("4-5") << QList<qint64>{};
        QTest::newRow("all apart") << QList<qint64>{1, 3, 5} << QString() << QList<qint64>{1, 3, 5};
        QTest::newRow("run at the end") << QList<qint64>{1, 3, 4, 5, 6} << QStringLiteral("3-6") << QList<qint64>{1};
    }
    void compressMissingRanges()
    {
        QFETCH(QList<qint64>, sorted);
        QFETCH(QString, ranges);
        QFETCH(QList<qint64>, singles);
        const auto out = MessageSyncService::compressMissingRanges(sorted);
        QStringList texts;
        for (const OvSequenceRange& r : out.ranges)
            texts << QStringLiteral("%1-%2").arg(r.startSeq).arg(r.endSeq);
        QCOMPARE(texts.join(u','), ranges);
        QCOMPARE(out.singles, singles);
    }

    // Bookkeeping of live messages while nobody is signed in (no request can go out).
    void observeMessageBookkeeping()
    {
        storetest::HomeFolder home;
        SessionFixture session;
        MessageSyncService sync(testSessionFoundation(session.clock));
        const QString room = QStringLiteral("G1");

        ChatMessage noSeq;
        sync.observeMessage(room, noSeq);
        sync.observeMessage(room, live(0));
        QCOMPARE(sync.lastSeqOf(room), std::nullopt);

        sync.observeMessage(room, live(10)); // the first one only sets the baseline
        QCOMPARE(sync.lastSeqOf(room), 10);
        QVERIFY(!sync.hasPendingGapsFor(room));

        sync.observeMessage(room, live(8)); // older: nothing changes
        QCOMPARE(sync.lastSeqOf(room), 10);

        sync.observeMessage(room, live(14));
        QCOMPARE(sync.lastSeqOf(room), 14);
        QCOMPARE(sync.queuedMissingFor(room), (QList<qint64>{11, 12, 13}));

        // A recalled message's sequence leaves the queue and is never queued again.
        sync.forgetMissingSeq(room, 12);
        sync.forgetMissingSeq(room, 0);
        QCOMPARE(sync.queuedMissingFor(room), (QList<qint64>{11, 13}));
        sync.forgetMissingSeq(room, 16);
        sync.observeMessage(room, live(18));
        QCOMPARE(sync.queuedMissingFor(room), (QList<qint64>{11, 13, 15, 17}));

        // Browsing mode: a room that is neither opened nor shown queues nothing.
        SettingsService::instance().setValue(QStringLiteral("syncMode"), QStringLiteral("browsing"));
        const QString other = QStringLiteral("G2");
        sync.registerRoomSeq(other, 10);
        sync.observeMessage(other, live(14));
        QCOMPARE(sync.lastSeqOf(other), 14);
        QVERIFY(!sync.hasPendingGapsFor(other));
        sync.setCurrentRoom(other);
        QVERIFY(sync.isFullSyncRoom(other));
        sync.observeMessage(other, live(16));
        QCOMPARE(sync.queuedMissingFor(other), (QList<qint64>{15}));

        // The next session's service knows none of it.
        MessageSyncService next(testSessionFoundation(session.clock));
        QCOMPARE(next.lastSeqOf(room), std::nullopt);
        QVERIFY(!next.hasPendingGapsFor(room));
        QCOMPARE(next.currentRoom(), std::nullopt);
    }

    void gapIsRequestedAsOneRange()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages(range(1, 14));
        f.sync().registerRoomSeq(f.room, 10);

        f.sync().observeMessage(f.room, live(14));
        QCOMPARE(f.sync().lastSeqOf(f.room).value_or(-1), 14);
        QVERIFY(f.sync().isSyncingFor(f.room));
        QTRY_VERIFY(!f.sync().isSyncingFor(f.room));

        QCOMPARE(f.syncRequests(), 1);
        const OvJson body = f.syncBodies().first();
        QCOMPARE(body["last_seq"].get<qint64>(), 10); // the baseline from before the live message
        QCOMPARE(dumpJson(body["missing_sequence_ranges"]), QStringLiteral(R"([{"start_seq":11,"end_seq":13}])"));
        QVERIFY(!body.contains("missing_sequences"));
        QVERIFY(!body.contains("last_mid"));
        QCOMPARE(body["limit"].get<int>(), 100);
        QCOMPARE(dumpJson(body["capabilities"]), QStringLiteral(R"(["event_stream_v1"])"));

        // The server sends everything after the old baseline, the live message too.
        QCOMPARE(f.handed.size(), 1);
        QCOMPARE(f.handed.first().roomId, f.room);
        QCOMPARE(f.handed.first().seqs, range(11, 14));
        QVERIFY(!f.sync().hasPendingGapsFor(f.room));
        QCOMPARE(f.sync().syncedCountFor(f.room), 4);
        QCOMPARE(f.sync().batchRoundFor(f.room), 1);

        // The hint lasts 1500 ms after the end; the counters stay.
        QVERIFY(f.sync().syncJustCompletedFor(f.room));
        f.clock().advance(1499ms);
        QVERIFY(f.sync().syncJustCompletedFor(f.room));
        f.clock().advance(1ms);
        QVERIFY(!f.sync().syncJustCompletedFor(f.room));
        QCOMPARE(f.sync().syncedCountFor(f.room), 4);
    }

    void largeQueueGoesInBatchesOfHundred()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages(range(1, 152));
        f.sync().registerRoomSeq(f.room, 1);

        f.sync().observeMessage(f.room, live(152));
        f.passPauses([&f] { return !f.sync().isSyncingFor(f.room); });
        QVERIFY(!f.sync().isSyncingFor(f.room));

        const QList<OvJson> bodies = f.syncBodies();
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(dumpJson(bodies[0]["missing_sequence_ranges"]), QStringLiteral(R"([{"start_seq":2,"end_seq":101}])"));
        QCOMPARE(dumpJson(bodies[1]["missing_sequence_ranges"]),
                 QStringLiteral(R"([{"start_seq":102,"end_seq":151}])"));
        QCOMPARE(bodies[1]["last_seq"].get<qint64>(), 152);
        QCOMPARE(f.allHanded(), range(2, 151));
        QCOMPARE(f.handed.size(), 1); // held until the sync ended
        QVERIFY(!f.sync().hasPendingGapsFor(f.room));
    }

    void permanentlyMissingIsDroppedForGood()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages({1, 2, 4, 5}); // 3 never existed
        f.sync().registerRoomSeq(f.room, 2);

        f.sync().observeMessage(f.room, live(5));
        QTRY_VERIFY(!f.sync().isSyncingFor(f.room));

        QCOMPARE(f.syncRequests(), 1);
        QCOMPARE(f.allHanded(), (QList<qint64>{4, 5}));
        QVERIFY(!f.sync().hasPendingGapsFor(f.room));
        QVERIFY(!f.sync().hasRetryTimerFor(f.room));

        f.sync().observeMessage(f.room, live(6));
        QTRY_VERIFY(!f.sync().isSyncingFor(f.room));
        QCOMPARE(f.syncRequests(), 1);
    }

    void failedBatchBacksOffThenGivesUp()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages(range(1, 5));
        f.failSyncRequests();
        f.sync().registerRoomSeq(f.room, 2);
        f.sync().observeMessage(f.room, live(5));

        const QList<int> delays{3, 6, 12, 24, 48, 96, 192, 300};
        for (qsizetype i = 0; i < delays.size(); ++i) {
            QTRY_VERIFY(f.sync().hasRetryTimerFor(f.room));
            QCOMPARE(f.sync().retryCountFor(f.room), int(i + 1));
            QCOMPARE(f.sync().retryDelayFor(f.room).value_or(0ms), std::chrono::milliseconds(delays[i] * 1000));
            QCOMPARE(f.syncRequests(), int(i + 1));
            f.clock().advance(std::chrono::milliseconds(delays[i] * 1000));
        }
        // The ninth failure stops retrying; the sequences stay queued for the next reconnect.
        QTRY_COMPARE(f.syncRequests(), 9);
        QTRY_VERIFY(!f.sync().isSyncingFor(f.room));
        QVERIFY(!f.sync().hasRetryTimerFor(f.room));
        QCOMPARE(f.sync().retryCountFor(f.room), 0);
        QCOMPARE(f.sync().queuedMissingFor(f.room), (QList<qint64>{3, 4}));
        QCOMPARE(f.handed.size(), 0);

        // The server is back: the reconnect resync fetches the gap, then pages for news.
        ovtest::registerMessageRoutes(f.server());
        f.runThroughPauses(f.sync().resyncAfterReconnect());
        QCOMPARE(f.allHanded(), (QList<qint64>{3, 4}));
        QVERIFY(!f.sync().hasPendingGapsFor(f.room));
        QCOMPARE(f.syncRequests(), 11);
    }

    void retrySucceedsAfterOneFailure()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages(range(1, 5));
        f.failSyncRequests();
        f.sync().registerRoomSeq(f.room, 2);
        f.sync().observeMessage(f.room, live(5));
        QTRY_VERIFY(f.sync().hasRetryTimerFor(f.room));

        ovtest::registerMessageRoutes(f.server());
        f.clock().advance(3s);
        QTRY_COMPARE(f.allHanded(), (QList<qint64>{3, 4}));
        QTRY_VERIFY(!f.sync().isSyncingFor(f.room));
        QCOMPARE(f.sync().retryCountFor(f.room), 0);
        QVERIFY(!f.sync().hasRetryTimerFor(f.room));
    }

    void incrementalSyncPagesAndHoldsMessages()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages(range(1, 250));
        f.sync().registerRoomSeq(f.room, 10);

        bool finished = false;
        auto run = [](MessageSyncService& sync, QString room, bool& flag) -> QCoro::Task<> {
            const QStringList rooms{room};
            co_await sync.resyncAfterReconnect(rooms);
            flag = true;
        };
        auto task = run(f.sync(), f.room, finished);

        // First page, then a 300 ms pause; nothing handed over yet.
        QTRY_COMPARE(f.clock().nextTimerIn().value_or(0ms), MessageSyncService::kPagePause);
        QCOMPARE(f.syncRequests(), 1);
        QVERIFY(f.sync().isSyncingFor(f.room));
        QCOMPARE(f.sync().syncedCountFor(f.room), 100);
        QCOMPARE(f.sync().batchRoundFor(f.room), 1);
        QVERIFY(f.handed.isEmpty());

        f.clock().advance(299ms);
        QCOMPARE(f.syncRequests(), 1);
        f.clock().advance(1ms);
        QTRY_COMPARE(f.syncRequests(), 2);
        QTRY_COMPARE(f.clock().nextTimerIn().value_or(0ms), MessageSyncService::kPagePause);
        f.clock().advance(300ms);
        QTRY_VERIFY(finished);

        const QList<OvJson> bodies = f.syncBodies();
        QCOMPARE(bodies.size(), 3);
        QCOMPARE(bodies[0]["last_seq"].get<qint64>(), 10);
        QCOMPARE(bodies[1]["last_seq"].get<qint64>(), 110);
        QCOMPARE(bodies[2]["last_seq"].get<qint64>(), 210);
        QCOMPARE(f.handed.size(), 1);
        QCOMPARE(f.allHanded(), range(11, 250));
        QCOMPARE(f.sync().lastSeqOf(f.room).value_or(-1), 250);
        QCOMPARE(f.sync().syncedCountFor(f.room), 240);
        QCOMPARE(f.sync().batchRoundFor(f.room), 3);
        QCOMPARE(storetest::wait(LocalMessageStore::instance().getRoomSyncSeq(f.room)), 250);
    }

    void incrementalFromMidWithoutNewerTakesCurrentSeq()
    {
        SyncFixture f;
        QVERIFY(f.start());
        const QList<qint64> mids = f.addMessages(range(1, 5));

        QVERIFY(f.runThroughPauses(f.sync().syncRoomFromMid(f.room, mids.last())));
        QCOMPARE(f.syncBodies().first()["last_mid"].get<qint64>(), mids.last());
        QCOMPARE(f.sync().lastSeqOf(f.room).value_or(-1), 5);
        QVERIFY(f.handed.isEmpty());
        QCOMPARE(storetest::wait(LocalMessageStore::instance().getRoomSyncSeq(f.room)), 5);

        // From an older message id, only the newer messages come.
        SyncFixture g;
        QVERIFY(g.start());
        const QList<qint64> gMids = g.addMessages(range(1, 5));
        QVERIFY(g.runThroughPauses(g.sync().syncRoomFromMid(g.room, gMids[1])));
        QCOMPARE(g.allHanded(), (QList<qint64>{3, 4, 5}));
        QCOMPARE(g.sync().lastSeqOf(g.room).value_or(-1), 5);
    }

    void incrementalNeedsBaselineAndCredentials()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages({1});
        // No baseline, no message id: nothing is sent.
        f.runThroughPauses(f.sync().resyncAfterReconnect({f.room}));
        f.runThroughPauses(f.sync().silentSyncRoom(f.room));
        QCOMPARE(f.syncRequests(), 0);

        f.runThroughPauses(f.sync().establishBaseline(f.room));
        QCOMPARE(f.syncRequests(), 1);
        QCOMPARE(f.syncBodies().first()["limit"].get<int>(), 1);
        QCOMPARE(f.sync().lastSeqOf(f.room).value_or(-1), 1);
        QVERIFY(f.handed.isEmpty()); // the baseline's message is not used
        QCOMPARE(storetest::wait(LocalMessageStore::instance().getRoomSyncSeq(f.room)), 1);
        f.runThroughPauses(f.sync().establishBaseline(f.room)); // known: nothing
        QCOMPARE(f.syncRequests(), 1);

        // Signed out: no request at all.
        runTask(AuthState::instance().logout());
        f.runThroughPauses(f.sync().resyncAfterReconnect({f.room}));
        QVERIFY(!f.runThroughPauses(f.sync().syncRoomFromMid(f.room, 1)));
        QCOMPARE(f.syncRequests(), 1);
    }

    // A room that is empty when its baseline is taken starts at 0: messages that
    // arrive while the socket is away are fetched, whether a later live message
    // or a reconnect (the server's count adopted as a baseline) shows them first.
    void emptyRoomStartsAtZero_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("a later live message") << false;
        QTest::newRow("a reconnect") << true;
    }

    void emptyRoomStartsAtZero()
    {
        QFETCH(bool, reconnect);
        SyncFixture f;
        QVERIFY(f.start());
        f.runThroughPauses(f.sync().establishBaseline(f.room));
        QCOMPARE(f.sync().lastSeqOf(f.room), std::optional<qint64>(0));
        QCOMPARE(storetest::wait(LocalMessageStore::instance().getRoomSyncSeq(f.room)), std::nullopt);

        f.addMessages(range(1, 3));
        if (reconnect) {
            f.runThroughPauses(f.sync().adoptServerBaseline(f.room, 3));
            QCOMPARE(f.sync().lastSeqOf(f.room), std::optional<qint64>(0));
            f.runThroughPauses(f.sync().resyncAfterReconnect({f.room}));
        } else {
            f.sync().observeMessage(f.room, live(3));
            QTRY_VERIFY(!f.sync().isSyncingFor(f.room));
        }
        QCOMPARE(f.allHanded(), range(1, 3));
        QCOMPARE(f.sync().lastSeqOf(f.room), std::optional<qint64>(3));
    }

    // A live message arrives before the room's point is read (the socket is up
    // before the sign-in's restore reaches the room): the point, stored or the
    // conversation list's, still starts the next sync, so what lies between is fetched.
    void liveMessageBeforeThePoint_data()
    {
        QTest::addColumn<bool>("fromList");
        QTest::newRow("the stored point") << false;
        QTest::newRow("the conversation list's sequence") << true;
    }

    void liveMessageBeforeThePoint()
    {
        QFETCH(bool, fromList);
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages(range(1, 5));
        f.sync().observeMessage(f.room, live(5));
        QVERIFY(!f.sync().isSyncingFor(f.room));
        if (fromList)
            f.runThroughPauses(f.sync().adoptServerBaseline(f.room, 2));
        else
            f.sync().restoreSyncPoint(f.room, 2);
        f.runThroughPauses(f.sync().resyncAfterReconnect({f.room}));
        QVERIFY(f.allHanded().contains(3) && f.allHanded().contains(4));
        QVERIFY(!f.allHanded().contains(2));
        QCOMPARE(f.sync().lastSeqOf(f.room), std::optional<qint64>(5));
    }

    // A live message shows a gap while the room's incremental sync is on its way
    // back with an answer from before the gap: the gap is fetched once that sync ends.
    void gapSeenDuringAnIncrementalSyncIsFetchedAfterIt()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages({1});
        f.sync().registerRoomSeq(f.room, 1);
        bool observedWhileSyncing = false;
        QObject context;
        QObject::connect(&f.server(), &ovtest::TestServer::requestRecorded, &context, [&](const QString& path) {
            if (path != u"/message/sync" || f.syncRequests() != 1) return;
            // Runs after the server answered this request, before the answer is read.
            QTimer::singleShot(0, &context, [&] {
                f.addMessages({2, 3});
                observedWhileSyncing = f.sync().isSyncingFor(f.room);
                f.sync().observeMessage(f.room, live(3));
            });
        });
        f.runThroughPauses(f.sync().resyncAfterReconnect({f.room}));
        QVERIFY(observedWhileSyncing);
        QTRY_COMPARE(f.allHanded(), QList<qint64>{2});
        QVERIFY(f.sync().queuedMissingFor(f.room).isEmpty());
        QCOMPARE(f.sync().lastSeqOf(f.room), std::optional<qint64>(3));
    }

    void serverThatDoesNotAdvanceIsCaught()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.server().onEnvelope(QStringLiteral("/message/sync"), [](const ovtest::TestServer::EnvelopeRequest&) {
            return ovtest::TestServer::EnvelopeReply::ok(
                OvJson{{"success", true}, {"messages", OvJson::array()}, {"current_seq", 9}, {"has_more", true}});
        });
        f.sync().registerRoomSeq(f.room, 5);

        // Background syncs stop after three failures in a row.
        for (int i = 0; i < 4; ++i)
            f.runThroughPauses(f.sync().silentSyncRoom(f.room));
        QCOMPARE(f.syncRequests(), 3);
        QCOMPARE(f.sync().silentFailuresFor(f.room), 3);
        QCOMPARE(f.sync().lastSeqOf(f.room).value_or(-1), 5);
        QVERIFY(!f.sync().isSyncingFor(f.room));
        QVERIFY(!f.sync().syncJustCompletedFor(f.room)); // silent syncs show no hint

        // A successful request of the room forgets the failures.
        ovtest::registerMessageRoutes(f.server());
        f.addMessages(range(1, 6));
        f.runThroughPauses(f.sync().resyncAfterReconnect({f.room}));
        QCOMPARE(f.sync().silentFailuresFor(f.room), 0);
        QCOMPARE(f.sync().lastSeqOf(f.room).value_or(-1), 6);
    }

    void overlappingVisibleSyncsHandOverOnce()
    {
        SyncFixture f;
        QVERIFY(f.start());
        const QList<qint64> mids = f.addMessages(range(1, 150));

        bool incrementalDone = false;
        bool baselineDone = false;
        auto syncs = startIncrementalAndBaseline(f, mids.first(), incrementalDone, baselineDone);
        QTRY_VERIFY(baselineDone);
        QTRY_COMPARE(f.clock().nextTimerIn().value_or(0ms), MessageSyncService::kPagePause);
        QVERIFY(f.sync().isSyncingFor(f.room));
        QVERIFY(f.handed.isEmpty());

        f.clock().advance(300ms);
        QTRY_VERIFY(incrementalDone);
        QVERIFY(!f.sync().isSyncingFor(f.room));
        QCOMPARE(f.handed.size(), 1);
        QCOMPARE(f.allHanded(), range(2, 150));
    }

    void syncPointWaitsForHeldPages()
    {
        // The baseline ends while the incremental sync still holds its pages: the
        // sequence it learnt is stored only once those pages are handed over.
        SyncFixture f;
        QVERIFY(f.start());
        const QList<qint64> mids = f.addMessages(range(1, 150));
        bool incrementalDone = false;
        bool baselineDone = false;
        auto syncs = startIncrementalAndBaseline(f, mids.first(), incrementalDone, baselineDone);
        QTRY_VERIFY(baselineDone);
        QVERIFY(f.handed.isEmpty());
        QCOMPARE(storetest::wait(LocalMessageStore::instance().getRoomSyncSeq(f.room)), std::nullopt);

        QTRY_COMPARE(f.clock().nextTimerIn().value_or(0ms), MessageSyncService::kPagePause);
        f.clock().advance(300ms);
        QTRY_VERIFY(incrementalDone);
        QCOMPARE(f.allHanded(), range(2, 150));
        QTRY_COMPARE(storetest::wait(LocalMessageStore::instance().getRoomSyncSeq(f.room)), std::optional<qint64>(150));
    }

    void wideGapIsPagedNotEnumerated()
    {
        SyncFixture f;
        QVERIFY(f.start());
        const qint64 top = MessageSyncService::kMaxEnumeratedGap + 103;
        f.addMessages(range(1, top));
        f.sync().registerRoomSeq(f.room, 1);

        f.sync().observeMessage(f.room, live(top));
        QCOMPARE(f.sync().lastSeqOf(f.room).value_or(-1), top);
        QVERIFY(f.sync().queuedMissingFor(f.room).isEmpty());
        QVERIFY(f.sync().isSyncingFor(f.room));

        f.passPauses([&f] { return !f.sync().isSyncingFor(f.room); });
        QVERIFY(!f.sync().isSyncingFor(f.room));
        QCOMPARE(f.allHanded(), range(2, top));
        QCOMPARE(f.syncBodies().first()["last_seq"].get<qint64>(), 1);
    }

    // A page-in that fails leaves the gap marked: the next sync starts below it,
    // not at the sequence of the message that opened it.
    void failedPageInIsTakenUpAgain()
    {
        SyncFixture f;
        QVERIFY(f.start());
        const qint64 top = MessageSyncService::kMaxEnumeratedGap + 103;
        f.addMessages(range(1, top));
        f.sync().registerRoomSeq(f.room, 1);
        f.failSyncRequests();

        f.sync().observeMessage(f.room, live(top));
        QTRY_VERIFY(!f.sync().isSyncingFor(f.room));
        QVERIFY(f.handed.isEmpty());

        ovtest::registerMessageRoutes(f.server());
        f.runThroughPauses(f.sync().resyncAfterReconnect());
        QCOMPARE(f.allHanded(), range(2, top));
        QCOMPARE(storetest::wait(LocalMessageStore::instance().getRoomSyncSeq(f.room)), std::optional<qint64>(top));
    }

    // Sequences still being repaired stay above the stored sync point, so that
    // the sync after a restart (which forgets the queues) fetches them.
    void storedSyncPointStaysBelowUnresolvedSeqs()
    {
        SyncFixture f;
        QVERIFY(f.start());
        const qint64 top = MessageSyncService::kMaxEnumeratedGap + 20;
        f.addMessages(range(1, top));
        f.sync().registerRoomSeq(f.room, 2);
        f.failSyncRequests();
        f.sync().observeMessage(f.room, live(5));
        QTRY_VERIFY(f.sync().hasRetryTimerFor(f.room));
        QCOMPARE(f.sync().queuedMissingFor(f.room), (QList<qint64>{3, 4}));

        // A wide gap is paged in (and its sync point stored) while 3 and 4 wait for
        // their retry; the retry comes due meanwhile and is taken up once the page-in ends.
        ovtest::registerMessageRoutes(f.server());
        f.sync().observeMessage(f.room, live(top));
        f.passPauses([&f] { return !f.sync().isSyncingFor(f.room); });
        QCOMPARE(f.allHanded(), range(6, top) + (QList<qint64>{3, 4}));
        QVERIFY(f.sync().queuedMissingFor(f.room).isEmpty());
        QTRY_COMPARE(storetest::wait(LocalMessageStore::instance().getRoomSyncSeq(f.room)), std::optional<qint64>(2));

        f.restart();
        f.sync().registerRoomSeq(f.room, 2);
        f.runThroughPauses(f.sync().resyncAfterReconnect({f.room}));
        QCOMPARE(f.allHanded(), range(3, top));
    }

    void queuesHaveAnOverallCap()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages(range(1, 600));
        // Gap repairs fail: what many rooms miss stays queued.
        f.failSyncRequests();
        const qint64 width = MessageSyncService::kMaxEnumeratedGap - 1; // each gap within the per-gap limit
        const int rooms = int(MessageSyncService::kMaxQueuedSeqs / width) + 5;
        QStringList ids;
        for (int i = 0; i < rooms; ++i) {
            const QString room = QStringLiteral("G%1").arg(900 + i);
            ids << room;
            f.sync().registerRoomSeq(room, 1);
            f.sync().observeMessage(room, live(width + 2));
            QVERIFY(f.sync().queuedTotal() <= MessageSyncService::kMaxQueuedSeqs);
        }
        const auto settled = [&f, &ids] {
            return std::none_of(ids.cbegin(), ids.cend(),
                                [&f](const QString& id) { return f.sync().isSyncingFor(id); });
        };
        QTRY_VERIFY(settled());
        QVERIFY(f.sync().queuedTotal() <= MessageSyncService::kMaxQueuedSeqs);
        QVERIFY(f.sync().queuedTotal() > MessageSyncService::kMaxQueuedSeqs - width);
        QVERIFY(f.sync().queuedMissingFor(ids.last()).isEmpty()); // past the cap: paged, not queued

        // With the queues full, a new gap is paged in from the old baseline instead.
        ovtest::registerMessageRoutes(f.server());
        f.sync().registerRoomSeq(f.room, 1);
        f.sync().observeMessage(f.room, live(600));
        QVERIFY(f.sync().queuedMissingFor(f.room).isEmpty());
        QVERIFY(f.sync().queuedTotal() <= MessageSyncService::kMaxQueuedSeqs);
        f.passPauses([&f] { return !f.sync().isSyncingFor(f.room); });
        QCOMPARE(f.allHanded(), range(2, 600));
    }

    void forgottenSeqsHaveAnOverallCap()
    {
        SyncFixture f;
        QVERIFY(f.start());
        const qsizetype cap = MessageSyncService::kMaxForgottenSeqs;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("too many permanently missing seqs"));
        for (int r = 0; r < 3; ++r) {
            const QString room = QStringLiteral("G%1").arg(r + 1);
            f.sync().registerRoomSeq(room, 1);
            for (qint64 seq = 10; seq < 10 + cap / 2; ++seq)
                f.sync().forgetMissingSeq(room, seq);
            QVERIFY(f.sync().forgottenTotal() <= cap);
        }
        QCOMPARE(f.sync().forgottenTotal(), cap);
        QVERIFY(f.sync().forgottenFor(QStringLiteral("G3")).isEmpty());

        // Entries at or below a room's known sequence make way for new ones.
        f.sync().registerRoomSeq(QStringLiteral("G1"), 10 + cap);
        f.sync().forgetMissingSeq(QStringLiteral("G3"), 20);
        QCOMPARE(f.sync().forgottenFor(QStringLiteral("G3")), QList<qint64>{20});
        QVERIFY(f.sync().forgottenFor(QStringLiteral("G1")).isEmpty());
        QCOMPARE(f.sync().forgottenTotal(), cap / 2 + 1);
    }

    // The session ends between two pages: the sync stops at its pause, asks
    // for nothing more and hands nothing over; the task ends.
    void endOfSessionDropsSyncInFlight()
    {
        SyncFixture f;
        QVERIFY(f.start());
        f.addMessages(range(1, 150));
        f.sync().registerRoomSeq(f.room, 1);
        auto task = f.sync().resyncAfterReconnect({f.room});
        QTRY_COMPARE(f.clock().nextTimerIn().value_or(0ms), MessageSyncService::kPagePause);

        f.endSession();
        f.clock().advance(300ms);
        QTest::qWait(50);
        QCOMPARE(f.syncRequests(), 1);
        QVERIFY(f.handed.isEmpty());
        QVERIFY(task.isReady());
    }

    void fullSyncRoomsPersist()
    {
        SyncFixture f;
        QVERIFY(f.start());
        SettingsService::instance().setValue(QStringLiteral("syncMode"), QStringLiteral("browsing"));
        QVERIFY(!f.sync().isFullSyncRoom(QStringLiteral("G7")));
        storetest::wait(f.sync().markRoomFullySynced(QStringLiteral("G7")));
        QVERIFY(f.sync().isFullSyncRoom(QStringLiteral("G7")));

        f.restart();
        QVERIFY(!f.sync().isFullSyncRoom(QStringLiteral("G7")));
        storetest::wait(f.sync().loadFullSyncRooms());
        QVERIFY(f.sync().isFullSyncRoom(QStringLiteral("G7")));

        // A failed load is logged and tried again by the next call.
        f.restart();
        const auto scope = LocalMessageStore::instance().currentScope();
        LocalMessageStore::instance().clearScope();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^MessageSyncService: load sync-enabled rooms failed")));
        storetest::wait(f.sync().loadFullSyncRooms());
        QVERIFY(!f.sync().isFullSyncRoom(QStringLiteral("G7")));
        LocalMessageStore::instance().configureScope(scope->serverKey, scope->uid);
        storetest::wait(f.sync().loadFullSyncRooms());
        QVERIFY(f.sync().isFullSyncRoom(QStringLiteral("G7")));
    }

    void entryCooldown()
    {
        storetest::HomeFolder home;
        SessionFixture session;
        MessageSyncService sync(testSessionFoundation(session.clock));
        const QString room = QStringLiteral("U5");
        QVERIFY(!sync.isWithinSyncCooldown(room, 10s));
        sync.recordEntrySync(room);
        session.clock.advance(9999ms);
        QVERIFY(sync.isWithinSyncCooldown(room, 10s));
        session.clock.advance(1ms);
        QVERIFY(!sync.isWithinSyncCooldown(room, 10s));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestChatMessageSync)
#include "tst_chat_message_sync.moc"
