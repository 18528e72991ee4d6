// The conversation model's own rules: room ids, message identity and order,
// the cache limits, change notifications, room listeners and the lifecycle.
#include "support/chat_data_fixture.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace chatdata;

Q_DECLARE_METATYPE(ChatMessage)

class TestChatDataModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roomIdentifiers_data();
    void roomIdentifiers();
    void messageOrder_data();
    void messageOrder();
    void messageIdentity_data();
    void messageIdentity();
    void evictionDropsLeastRecentlyUsedRoom();
    void trimAtThreshold_data();
    void trimAtThreshold();
    void userCacheKeepsNewest3000Keys();
    void notificationsCoalescePerTurn();
    void throwingListenerIsLoggedAndOthersRun();
    void sameCallbackTwiceRunsTwiceAndRemovesOnce();
    void batchDeliversOncePerRoomEvenWhenActionThrows();
    void initOncePerUserAndAgainAfterReset();
};

void TestChatDataModel::roomIdentifiers_data()
{
    QTest::addColumn<QString>("room");
    QTest::addColumn<bool>("isGroup");
    QTest::addColumn<qint64>("parsed"); // -1: does not parse
    QTest::addColumn<qint64>("key");
    QTest::addColumn<bool>("valid"); // the form a room id from the server must have

    QTest::newRow("private") << "U12" << false << qint64(12) << qint64(12) << true;
    QTest::newRow("group") << "G7" << true << qint64(7) << qint64(-7) << true;
    QTest::newRow("bare number") << "42" << false << qint64(42) << qint64(42) << false;
    QTest::newRow("group without number") << "Gx" << true << qint64(-1) << qint64(0) << false;
    QTest::newRow("empty") << "" << false << qint64(-1) << qint64(0) << false;
    QTest::newRow("other prefix") << "X3" << false << qint64(-1) << qint64(0) << false;
    QTest::newRow("signed number") << "U+3" << false << qint64(3) << qint64(3) << false;
    QTest::newRow("path inside") << "U5/../x" << false << qint64(-1) << qint64(0) << false;
}

void TestChatDataModel::roomIdentifiers()
{
    QFETCH(QString, room);
    QFETCH(bool, isGroup);
    QFETCH(qint64, parsed);
    QFETCH(qint64, key);
    QFETCH(bool, valid);
    QCOMPARE(ChatDataService::isValidRoomId(room), valid);
    QCOMPARE(ChatDataService::isGroupRoom(room), isGroup);
    QCOMPARE(ChatDataService::_parseUid(room), parsed < 0 ? std::nullopt : std::optional<qint64>(parsed));
    QCOMPARE(ChatDataService::roomKey(room), key);
    QCOMPARE(ChatDataService::roomIdFromUid(5), QStringLiteral("U5"));
}

void TestChatDataModel::messageOrder_data()
{
    QTest::addColumn<ChatMessage>("first");
    QTest::addColumn<ChatMessage>("second");

    // each row: first sorts strictly before second
    QTest::newRow("equal sequences: earlier time first") << incoming(1, 5, 2, "a", 100) << incoming(2, 5, 2, "b", 200);
    QTest::newRow("smaller sequence first whatever the time")
        << incoming(1, 4, 2, "a", 900) << incoming(2, 5, 2, "b", 100);
    QTest::newRow("pending own message after every sequenced one")
        << incoming(1, 9, 2, "a", 900) << pending("c1", "b", 100, 1);
    QTest::newRow("same time, no sequences: client key before id key")
        << pending("c1", "a", 100, 1) << incoming(1, 0, 2, "b", 100);
}

void TestChatDataModel::messageOrder()
{
    QFETCH(ChatMessage, first);
    QFETCH(ChatMessage, second);
    QVERIFY(ChatDataService::_compareMessages(first, second) < 0);
    QVERIFY(ChatDataService::_compareMessages(second, first) > 0);

    QList<ChatMessage> list{second};
    ChatDataService::_insertSorted(list, first);
    QCOMPARE(list.first().id, first.id);
}

void TestChatDataModel::messageIdentity_data()
{
    QTest::addColumn<ChatMessage>("entry");
    QTest::addColumn<ChatMessage>("probe");
    QTest::addColumn<bool>("found");

    ChatMessage withClient = pending("c1", "x", 100, 1);
    ChatMessage sameClientOtherId = withClient;
    sameClientOtherId.id = QStringLiteral("900");
    QTest::newRow("client id matches whatever the id") << withClient << sameClientOtherId << true;

    ChatMessage plain = incoming(5, 0, 2, "x", 100);
    QTest::newRow("same id, neither has a client id") << plain << plain << true;

    ChatMessage plainProbe = plain;
    plainProbe.clientMid = QStringLiteral("c9");
    plainProbe.mid.reset();
    QTest::newRow("probe with a client id does not match an entry without one") << plain << plainProbe << false;

    ChatMessage entryWithClient = plain;
    entryWithClient.clientMid = QStringLiteral("c2");
    ChatMessage idOnly = plain;
    idOnly.mid.reset();
    QTest::newRow("same id but the entry has a client id") << entryWithClient << idOnly << false;
    QTest::newRow("same mid matches") << entryWithClient << plain << true;
}

void TestChatDataModel::messageIdentity()
{
    QFETCH(ChatMessage, entry);
    QFETCH(ChatMessage, probe);
    QFETCH(bool, found);
    const QList<ChatMessage> list{incoming(77, 0, 3, "other", 50), entry};
    QCOMPARE(ChatDataService::_indexOfMessage(list, probe), found ? 1 : -1);
    QCOMPARE(ChatDataService::_containsMessage(list, probe), found);
}

void TestChatDataModel::evictionDropsLeastRecentlyUsedRoom()
{
    Fixture f;
    QVERIFY(f.start());
    SettingsService::instance().setValue(QStringLiteral("maxCachedRooms"), 2);
    auto& model = f.model();

    for (int i = 1; i <= 3; ++i) {
        ChatMessage message = pending(QStringLiteral("c%1").arg(i), QStringLiteral("hello"), 100 + i, f.uid());
        message.mid = 500 + i; // already known to the server
        model.addSentMessage(QStringLiteral("U%1").arg(i), message);
    }
    QCOMPARE(model.cachedRoomOrder(), (QStringList{"U2", "U3"}));
    QVERIFY(!model.messagesByRoom().contains("U1"));
    QVERIFY(!model.roomByMid().contains(501));
    QVERIFY(!model.pendingAckRooms().contains("c1"));
    QCOMPARE(model.roomByMid().value(503), QStringLiteral("U3"));
    QCOMPARE(model.pendingAckRooms().value("c2"), QStringLiteral("U2"));

    // Reading a room makes it the most recently used one.
    QCOMPARE(model.getMessages("U2").size(), 1);
    QCOMPARE(model.cachedRoomOrder(), (QStringList{"U3", "U2"}));
    QVERIFY(model.getMessages("U1").isEmpty());
    QCOMPARE(model.cachedRoomOrder(), (QStringList{"U3", "U2"}));
}

void TestChatDataModel::trimAtThreshold_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("2300 grows past the limit and is trimmed") << 2300 << 2000;
    QTest::newRow("2299 grows to the limit") << 2299 << 2300;
}

void TestChatDataModel::trimAtThreshold()
{
    QFETCH(int, before);
    QFETCH(int, after);
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    QList<ChatMessage> page;
    for (int i = 1; i <= before; ++i)
        page << incoming(i, i, 2, QStringLiteral("m"), 1000 + i);
    model.processSyncedMessages("U2", page);
    QCOMPARE(model.messagesByRoom().value("U2").size(), before);

    model.processSyncedMessages("U2", {incoming(before + 1, before + 1, 2, "newest", 5000)});
    const QList<ChatMessage> list = model.messagesByRoom().value("U2");
    QCOMPARE(list.size(), after);
    QCOMPARE(*list.last().mid, qint64(before + 1));
    const qint64 oldestKept = before + 1 - after + 1;
    QCOMPARE(*list.first().mid, oldestKept);
    // A cut message leaves the index with it; the kept ones stay indexed.
    QVERIFY(!model.roomByMid().contains(oldestKept - 1));
    QVERIFY(model.roomByMid().contains(oldestKept));
    Fixture::settle();
}

void TestChatDataModel::userCacheKeepsNewest3000Keys()
{
    Fixture f;
    auto& model = f.model();
    const auto profile = [](const QString& uid) {
        UserProfile p;
        p.uid = uid;
        p.username = QStringLiteral("name-") + uid;
        return p;
    };
    for (int i = 0; i < ChatDataService::kMaxCachedUsers; ++i)
        model.cacheUserProfile(profile(QStringLiteral("k%1").arg(i)));
    model.cacheUserProfile(profile("k0")); // a new value keeps the key's place
    model.cacheUserProfile(profile("extra"));
    // The bound holds at once, not only at the next cache eviction.
    QCOMPARE(model.userCache().size(), ChatDataService::kMaxCachedUsers);
    model._evictUsersIfNeeded();
    QCOMPARE(model.userCache().size(), ChatDataService::kMaxCachedUsers);
    QVERIFY(!model.getUser("k0"));
    QVERIFY(model.getUser("k1"));
    QVERIFY(model.getUser("extra"));

    // A numeric uid is cached under the uid and under its private room id.
    model.cacheUserProfile(profile("77"));
    QCOMPARE(model.getUser("U77")->username, QStringLiteral("name-77"));
    QCOMPARE(model.getUserByUsername("NAME-77")->uid, QStringLiteral("77"));
}

void TestChatDataModel::notificationsCoalescePerTurn()
{
    Fixture f;
    auto& model = f.model();
    Fixture::settle();
    QSignalSpy spy(&model, &ChatDataService::changed);
    model.notifyListeners();
    model.notifyListeners();
    model.notifyListeners();
    QCOMPARE(spy.count(), 0);
    Fixture::settle();
    QCOMPARE(spy.count(), 1);
    model.notifyListeners();
    Fixture::settle();
    QCOMPARE(spy.count(), 2);
}

void TestChatDataModel::throwingListenerIsLoggedAndOthersRun()
{
    Fixture f;
    auto& model = f.model();
    int second = 0;
    model.addRoomListener("G5", [] { throw std::runtime_error("boom"); });
    model.addRoomListener("G5", [&second] { ++second; });
    QTest::ignoreMessage(QtWarningMsg, "Listener error for room G5: boom");
    model._notifyRoom("G5");
    QCOMPARE(second, 1);
    model._notifyRoom("G6"); // no listeners: nothing happens
}

void TestChatDataModel::sameCallbackTwiceRunsTwiceAndRemovesOnce()
{
    Fixture f;
    auto& model = f.model();
    int calls = 0;
    const auto callback = [&calls] { ++calls; };
    const auto first = model.addRoomListener("U1", callback);
    model.addRoomListener("U1", callback);
    model._notifyRoom("U1");
    QCOMPARE(calls, 2);
    model.removeRoomListener("U1", first);
    model._notifyRoom("U1");
    QCOMPARE(calls, 3);
}

void TestChatDataModel::batchDeliversOncePerRoomEvenWhenActionThrows()
{
    Fixture f;
    auto& model = f.model();
    QStringList seen;
    model.addRoomListener("U1", [&seen] { seen << "U1"; });
    model.addRoomListener("U2", [&seen] { seen << "U2"; });
    bool propagated = false;
    try {
        model._withBatchedRoomNotify([&model, &seen] {
            model._notifyRoom("U2");
            model._notifyRoom("U1");
            model._notifyRoom("U2");
            model._withBatchedRoomNotify([&model] { model._notifyRoom("U1"); }); // joins the open batch
            QVERIFY(seen.isEmpty());
            throw std::runtime_error("ingest failed");
        });
    } catch (const std::runtime_error&) {
        propagated = true;
    }
    QVERIFY(propagated);
    QCOMPARE(seen, (QStringList{"U2", "U1"}));
}

void TestChatDataModel::initOncePerUserAndAgainAfterReset()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    QVERIFY(ApiTestEnvironment::throws<std::exception>(model.init()) == false);
    QCOMPARE(model.initializedUid(), std::optional<qint64>(f.uid()));
    const int generation = model.generation();

    int listCalls = 0;
    for (const auto& request : f.server().requests())
        listCalls += request.path == QLatin1String("/chat/list");
    QCOMPARE(listCalls, 1);

    QVERIFY(!ApiTestEnvironment::throws<std::exception>(model.init()));
    QCOMPARE(model.generation(), generation);

    model.addRoomListener("U1", [] {});
    QVERIFY(!ApiTestEnvironment::throws<std::exception>(model.reset()));
    QCOMPARE(model.initializedUid(), std::nullopt);
    QCOMPARE(model.generation(), generation + 1);
    QVERIFY(model.rooms().isEmpty());

    QVERIFY(!ApiTestEnvironment::throws<std::exception>(model.init()));
    QCOMPARE(model.initializedUid(), std::optional<qint64>(f.uid()));
    QCOMPARE(model.generation(), generation + 2);
}

QTEST_GUILESS_MAIN(TestChatDataModel)
#include "tst_chat_data_model.moc"
