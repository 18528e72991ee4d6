// History pages of the conversation model: merging without duplicates, kept
// file contents, recalled quotes, and paging against the test server.
#include "support/chat_data_fixture.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace chatdata;

namespace {

// A message without a server id shows up as -1 instead of being skipped, so the result has one
// entry per message and a comparison also checks positions.
QList<qint64> midsOf(const QList<ChatMessage>& list)
{
    QList<qint64> mids;
    for (const ChatMessage& message : list)
        mids << message.mid.value_or(-1);
    return mids;
}

} // namespace

// The first two tests call static functions on hand-made lists. The others start a Fixture with
// its test server and check up to three places against each other: the model's in-memory cache,
// the LocalMessageStore behind it, and the requests or messages of the server. Model changes are
// delivered at the end of a turn, so a test settles the fixture before it counts deliveries.
class TestChatDataHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void olderPagesAttachOnceServerFirst();
    void mergeKeepsBytesAndMarksRecalledQuotes();
    void olderPageOfEmptyRoomSendsNothing();
    void newestPageFromServerAndStore();
    void lookupByMidReadsServerWithoutCaching();
    void localDeleteRestoresPreview();
    void localDeleteOfUnknownMessageChangesNothing();
    void clearingRoomKeepsItListed();
    void clearingDatabaseEmptiesCache();
    void searchableMessagesMergeCacheAndStore();
    void ownPictureStaysAPictureWhenTheServerCopyKnowsLess();
};

void TestChatDataHistory::olderPagesAttachOnceServerFirst()
{
    // The arguments of incoming() are server id, room sequence, sender, text and time in seconds.
    // The three lists overlap on purpose: 9 is in both the server and the stored page, and 10 is
    // in both the stored page and the current list. The result must hold each of them once.
    const QList<ChatMessage> current{incoming(10, 10, 2, "ten", 1010), incoming(11, 11, 2, "eleven", 1011)};
    const QList<ChatMessage> server{incoming(8, 8, 2, "eight", 1008), incoming(9, 9, 2, "nine (server)", 1009)};
    const QList<ChatMessage> stored{incoming(9, 9, 2, "nine (stored)", 1009), incoming(10, 10, 2, "ten", 1010)};
    const QList<ChatMessage> merged = ChatDataService::attachOlderMessages(current, server, stored);
    QCOMPARE(midsOf(merged), (QList<qint64>{8, 9, 10, 11}));
    // Both copies of message 9 share their ids, sequence and time, so only the text can show which
    // one was kept. The server's copy has to win over the stored one.
    QCOMPARE(merged.at(1).text, QStringLiteral("nine (server)"));

    // Nothing new: the current list itself.
    QVERIFY(ChatDataService::attachOlderMessages(current, {}, current).isSharedWith(current));
}

void TestChatDataHistory::mergeKeepsBytesAndMarksRecalledQuotes()
{
    ChatMessage sent = pending("c1", "", 100, 1);
    sent.mid = 20;
    MessageMedia media;
    media.path = QStringLiteral("h1");
    media.fileHash = QStringLiteral("h1");
    media.bytes = QByteArray("png bytes");
    sent.media = media;
    // The copy is taken after the media is filled in and then loses only its bytes. The two
    // versions are otherwise equal, so bytes in the merged result can only come from the local
    // copy.
    ChatMessage fromServer = sent;
    fromServer.media->bytes.reset();

    // This recalled message has server id 5, which the quote below refers to. The quote itself
    // still carries the original text and no deleted mark, so the merge has to make that
    // connection.
    ChatMessage recalled = incoming(5, 1, 2, "", 50);
    recalled.isDeleted = true;
    ChatMessage quoting = incoming(6, 2, 3, "about 5", 60);
    QuotedMessagePreview quote;
    quote.mid = 5;
    quote.content = QStringLiteral("original");
    quoting.quotePreview = quote;

    // The recalled message is passed in both of the first two lists and must come out once. The
    // result follows the order of the first list, 20, 6, 5, and not ascending sequence order,
    // which would put 5 (sequence 1) before 6 (sequence 2).
    const QList<ChatMessage> merged =
        ChatDataService::mergeMessages({fromServer, quoting, recalled}, {recalled}, QList<ChatMessage>{sent});
    QCOMPARE(midsOf(merged), (QList<qint64>{20, 6, 5}));
    QCOMPARE(merged.at(0).media->bytes, std::optional<QByteArray>("png bytes"));
    QVERIFY(merged.at(1).quotePreview->isDeleted);
    // Marking the quote as deleted is not enough: its text must go too, or the recalled words
    // would stay readable inside the quoting message.
    QVERIFY(merged.at(1).quotePreview->content.isEmpty());
}

void TestChatDataHistory::olderPageOfEmptyRoomSendsNothing()
{
    Fixture f;
    QVERIFY(f.start());
    // Starting the fixture sends requests of its own, so the count is taken after that and
    // compared with the count after the call.
    const qsizetype before = f.server().requests().size();
    const MessageHistoryPage page = QCoro::waitFor(f.model().loadOlderMessages("U20"));
    QVERIFY(page.messages.isEmpty());
    QVERIFY(!page.hasMore);
    QCOMPARE(f.server().requests().size(), before);
}

void TestChatDataHistory::newestPageFromServerAndStore()
{
    Fixture f;
    QVERIFY(f.start());
    const qint64 bob = f.server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    for (qint64 seq = 1; seq <= 3; ++seq)
        addServerMessage(f, bob, seq);
    const QString room = ChatDataService::roomIdFromUid(bob);
    // The stored message has sequence 0, which means no sequence. Its time is far earlier than
    // that of the server's messages, yet it sorts behind them, because messages with a sequence
    // come first. That is why 50 ends the list below.
    QCoro::waitFor(
        LocalMessageStore::instance().saveMessages(room, {incoming(50, 0, bob, "older, stored", 1600000000)}));

    const MessageHistoryPage page = QCoro::waitFor(f.model().refreshMessagesForContact(room));
    QCOMPARE(midsOf(page.messages), (QList<qint64>{101, 102, 103, 50}));
    QVERIFY(!page.hasMore);
    QCOMPARE(midsOf(f.model().messagesByRoom().value(room)), midsOf(page.messages));
    // The page must also reach the store, not just the cache: 103 existed only on the server
    // before the refresh.
    QVERIFY(QCoro::waitFor(LocalMessageStore::instance().findMessageByMid(room, 103)));

    // A live message after the page lands at its sorted place.
    f.model().processSyncedMessages(room, {incoming(104, 4, bob, "message 4", 1700000004)});
    // Sequence 4 puts the new message after 103 but before the unsequenced 50. Simply appending it
    // would give 50, 104 at the end.
    QCOMPARE(midsOf(f.model().messagesByRoom().value(room)), (QList<qint64>{101, 102, 103, 104, 50}));
    Fixture::settle();
}

void TestChatDataHistory::ownPictureStaysAPictureWhenTheServerCopyKnowsLess()
{
    Fixture f;
    QVERIFY(f.start());
    const qint64 bob = f.server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    const QString room = ChatDataService::roomIdFromUid(bob);
    const QString hash(64, u'a'); // a file the server no longer describes
    ovtest::TestMessage sent;
    sent.mid = 101;
    // The server's copy and the device's copy share this client id and the server id 101, so they
    // count as one message when they meet.
    sent.clientMid = QStringLiteral("c1700000000000001");
    sent.room = room;
    sent.senderUid = f.uid();
    sent.content = hash;
    // The server's copy says only "file" and has the bare hash as content, with no name, size or
    // picture type. Taking its fields over unchecked would turn the picture into a nameless file.
    sent.type = QStringLiteral("file");
    sent.seq = 1;
    sent.time = 1700000001;
    f.server().data().addMessage(sent);
    // This device's copy, as the composer made it.
    ChatMessage own = pending(sent.clientMid, QStringLiteral("[IMAGE]"), 1700000001, f.uid());
    // pending() makes an unconfirmed message whose id is the client id. Status, mid and id are set
    // here so that the stored copy looks like one the server has already acknowledged.
    own.status = MessageStatus::sent;
    own.mid = 101;
    own.id = QStringLiteral("101");
    own.type = MessageType::image;
    MessageMedia media;
    media.path = hash;
    media.fileHash = hash;
    media.fileName = QStringLiteral("holiday.png");
    media.fileSize = 2048;
    media.mimeType = QStringLiteral("image/png");
    own.media = media;
    // The copy is saved before the room is opened, so on the first opening the picture's details
    // can only come from the store.
    QCoro::waitFor(LocalMessageStore::instance().saveMessages(room, {own}));

    // The room opens twice (the second time from the cache): a picture each time, in memory and stored.
    for (int opening = 0; opening < 2; ++opening) {
        QCoro::waitFor(f.model().refreshMessagesForContact(room));
        const QList<ChatMessage> list = f.model().messagesByRoom().value(room);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().type, MessageType::image);
        QCOMPARE(list.first().media->fileName, QStringLiteral("holiday.png"));
        QCOMPARE(list.first().media->fileSize, std::optional<qint64>(2048));
        // Own messages are stored under their client id.
        const QList<ChatMessage> stored = QCoro::waitFor(LocalMessageStore::instance().loadAllMessages(room));
        // One row after both openings shows that writing the merged message replaced the stored
        // one and did not add a second under the server id.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().type, MessageType::image);
        QCOMPARE(stored.first().media->fileName, QStringLiteral("holiday.png"));
    }
    Fixture::settle();
}

void TestChatDataHistory::lookupByMidReadsServerWithoutCaching()
{
    Fixture f;
    QVERIFY(f.start());
    const qint64 bob = f.server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    ovtest::TestMessage message;
    message.mid = 101;
    // On the server a private message lies under the id of its recipient, here the signed-in user.
    // The client files the same message under its sender, so the lookup below uses bob's room id.
    message.room = ChatDataService::roomIdFromUid(f.uid());
    message.senderUid = bob;
    message.content = QStringLiteral("on the server");
    message.seq = 1;
    message.time = 1700000001;
    f.server().data().addMessage(message);
    const QString room = ChatDataService::roomIdFromUid(bob);

    const auto found = QCoro::waitFor(f.model().findMessageByMid(room, 101));
    QVERIFY(found);
    QCOMPARE(found->text, QStringLiteral("on the server"));
    // The lookup leaves the room out of the cache. Otherwise one single message would look like a
    // loaded conversation. The message is still written to the store, as the next check shows.
    QVERIFY(!f.model().messagesByRoom().contains(room));
    QVERIFY(QCoro::waitFor(LocalMessageStore::instance().findMessageByMid(room, 101)));
    QCOMPARE(QCoro::waitFor(f.model().findMessageByMid(room, 999)), std::nullopt);
}

namespace {

// Local messages may have no server id yet and would all read as -1 in midsOf(), so these tests
// compare the general id, which is the client id until the server assigns one.
QStringList idsOf(const QList<ChatMessage>& list)
{
    QStringList ids;
    for (const ChatMessage& message : list)
        ids << message.id;
    return ids;
}

} // namespace

void TestChatDataHistory::localDeleteRestoresPreview()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.addSentMessage("U20", pending("c0", "hello", 100, f.uid()));
    model.addSentMessage("U20", pending("c1", "mine", 200, f.uid()));
    // The acknowledgement names no room and gives no server id. The model finds the room through
    // the client id, and the message keeps "c1" as its id.
    model.handleWsEvent(wsEvent("message.ack", OvJson{{"client_mid", "c1"}, {"status", "failed"}}));
    QCOMPARE(roomOf("U20")->lastMessage, std::optional<QString>("mine"));
    Fixture::settle();
    // The counter is created after settling, so the turns caused by the sending and the failure
    // are not counted with the deletion.
    RoomTurns turns(model);

    // The same local message, as the view holds it (its id is still the client id).
    model.deleteLocalMessage("U20", pending("c1", "mine", 200, f.uid()));
    QCOMPARE(idsOf(model.messagesByRoom().value("U20")), (QStringList{"c0"}));
    QCOMPARE(roomOf("U20")->lastMessage, std::optional<QString>("hello"));
    Fixture::settle();
    QCOMPARE(turns.count("U20"), 1);
    const QList<ChatMessage> stored = QCoro::waitFor(LocalMessageStore::instance().loadMessages("U20"));
    QCOMPARE(idsOf(stored), (QStringList{"c0"}));
}

void TestChatDataHistory::localDeleteOfUnknownMessageChangesNothing()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.processSyncedMessages("U20", {incoming(5, 1, 20, "kept", 100)});
    Fixture::settle();
    QSignalSpy deliveries(&model, &ChatDataService::delivered);
    // Two near misses: another message in a cached room, then the right message under a room that
    // is not cached. Neither may remove anything or cause a delivery.
    model.deleteLocalMessage("U20", incoming(6, 2, 20, "other", 110));
    model.deleteLocalMessage("U21", incoming(5, 1, 20, "kept", 100)); // room not cached
    Fixture::settle();
    QCOMPARE(deliveries.count(), 0);
    QCOMPARE(model.messagesByRoom().value("U20").size(), 1);
}

void TestChatDataHistory::clearingRoomKeepsItListed()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.processSyncedMessages("U20", {incoming(5, 1, 20, "one", 100)});
    // The second room is the control: its stored message must survive when U20 is cleared.
    model.processSyncedMessages("U21", {incoming(6, 1, 21, "two", 100)});
    Fixture::settle();
    QCoro::waitFor(model.clearRoomLocalData("U20"));
    QVERIFY(!model.messagesByRoom().contains("U20"));
    QVERIFY(!model.cachedRoomOrder().contains("U20"));
    QVERIFY(roomOf("U20"));
    QVERIFY(QCoro::waitFor(LocalMessageStore::instance().loadMessages("U20")).isEmpty());
    QCOMPARE(QCoro::waitFor(LocalMessageStore::instance().loadMessages("U21")).size(), 1);
    Fixture::settle();
}

void TestChatDataHistory::clearingDatabaseEmptiesCache()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.processSyncedMessages("U20", {incoming(5, 1, 20, "one", 100)});
    Fixture::settle();
    QCoro::waitFor(model.clearLocalMessageDatabase());
    QVERIFY(model.messagesByRoom().isEmpty());
    // The index from server id to room has to be emptied together with the cache, or it would
    // point to messages that are gone.
    QVERIFY(model.roomByMid().isEmpty());
    QVERIFY(roomOf("U20"));
    QVERIFY(QCoro::waitFor(LocalMessageStore::instance().loadMessages("U20")).isEmpty());
    Fixture::settle();
}

void TestChatDataHistory::searchableMessagesMergeCacheAndStore()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    // The store holds 3 and 4, the cache gets 4 and 5. Message 4 has a different text on each side
    // so that the result shows which copy was taken.
    QCoro::waitFor(LocalMessageStore::instance().saveMessages(
        "U20", {incoming(3, 1, 20, "stored apple", 100), incoming(4, 2, 20, "stored pear", 110)}));
    model.processSyncedMessages("U20", {incoming(4, 2, 20, "cached pear", 110), incoming(5, 3, 20, "apple", 120)});
    Fixture::settle();
    const QList<ChatMessage> searchable = QCoro::waitFor(model.getSearchableMessages("U20"));
    QCOMPARE(midsOf(searchable), (QList<qint64>{3, 4, 5}));
    QCOMPARE(searchable.at(1).text, QStringLiteral("cached pear")); // the cached copy wins

    const auto hits = QCoro::waitFor(model.searchAllRoomsMessages(QStringLiteral("apple")));
    // The two hits are "stored apple" (3) and "apple" (5). Neither version of message 4 contains
    // the word.
    QCOMPARE(hits.size(), 2);

    // A room with nothing cached or stored reads the newest server page.
    const qint64 bob = f.server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    ovtest::TestMessage message;
    message.mid = 101;
    message.room = ChatDataService::roomIdFromUid(f.uid());
    message.senderUid = bob;
    message.content = QStringLiteral("on the server");
    message.seq = 1;
    message.time = 1700000001;
    f.server().data().addMessage(message);
    const QList<ChatMessage> fromServer =
        QCoro::waitFor(model.getSearchableMessages(ChatDataService::roomIdFromUid(bob)));
    QCOMPARE(midsOf(fromServer), (QList<qint64>{101}));
    Fixture::settle();
}

ORVANE_TEST_GUILESS_MAIN(TestChatDataHistory)
#include "tst_chat_data_history.moc"
