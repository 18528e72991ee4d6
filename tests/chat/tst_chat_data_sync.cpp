// Server state applied in bulk to the conversation model: synchronised pages,
// recalls, media metadata and the sync baselines.
#include "route_families.h"
#include "support/chat_data_fixture.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace chatdata;

namespace {

ChatMessage recallEvent(qint64 mid, qint64 target, qint64 seq, qint64 by, qint64 seconds)
{
    ChatMessage event = incoming(mid, seq, by, QString(), seconds);
    event.contentType = QStringLiteral("event");
    event.eventKind = QStringLiteral("message.recalled");
    event.eventTargetMid = target;
    return event;
}

// A client id is the sending time in microseconds: two senders can pick the same one.
ChatMessage withClientMid(ChatMessage message, const QString& clientMid)
{
    message.clientMid = clientMid;
    return message;
}

QList<qint64> sortedMidsOf(const QList<ChatMessage>& messages)
{
    QList<qint64> mids;
    for (const ChatMessage& message : messages)
        mids << message.mid.value_or(-1);
    std::sort(mids.begin(), mids.end());
    return mids;
}

ChatMessage withFile(ChatMessage message, const QString& hash)
{
    MessageMedia media;
    media.path = hash;
    media.fileHash = hash;
    media.mimeType = QStringLiteral("image/png");
    message.type = MessageType::image;
    message.media = media;
    return message;
}

// A file message as a reader makes it from a record with the bare hash: no name, size or type.
ChatMessage bareFile(qint64 mid, qint64 seq, qint64 sender, const QString& hash, qint64 seconds)
{
    ChatMessage message = incoming(mid, seq, sender, QStringLiteral("[FILE]"), seconds);
    MessageMedia media;
    media.path = hash;
    media.fileHash = hash;
    media.fileName = hash;
    message.type = MessageType::file;
    message.media = media;
    return message;
}

const ChatMessage* findMid(const QList<ChatMessage>& list, qint64 mid)
{
    const auto it = std::find_if(list.cbegin(), list.cend(), [mid](const ChatMessage& m) { return m.mid == mid; });
    return it == list.cend() ? nullptr : &*it;
}

// Bob and three messages from him to alice on the server.
qint64 seedConversation(Fixture& f)
{
    const qint64 bob = f.server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    for (qint64 seq = 1; seq <= 3; ++seq)
        addServerMessage(f, bob, seq);
    return bob;
}

} // namespace

class TestChatDataSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageWithLaterRecallKeepsOneTombstone();
    void recallPreview_data();
    void recallPreview();
    void liveRecallEventMarksQuotes();
    void recallOfUncachedRoomRewritesStoredRow();
    void syncedMessageAtOrBelowRebaseDoesNotCount();
    void mediaReadyPatchesCachedMessages();
    void browsingModeAdoptsListBaseline();
    void fullModeRegistersStoredSequence();
    void liveMessageBeforeTheStoredPointIsReadKeepsTheGap();
    void twoSendersSharingAClientIdAreTwoMessages();
    void ownMessageAndAnothersSharingAClientId_data();
    void ownMessageAndAnothersSharingAClientId();
    void bareFileHashesAreResolvedOnce();
    void syncedMessagesShowTheirSendersByName();
};

void TestChatDataSync::pageWithLaterRecallKeepsOneTombstone()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    RoomTurns turns(model);
    QSignalSpy deliveries(&model, &ChatDataService::delivered);

    model.synced().processSyncedMessages(
        "U20", {incoming(10, 1, 20, "secret", 100), incoming(11, 2, 20, "kept", 110), recallEvent(12, 10, 3, 20, 120)});

    const QList<ChatMessage> list = model.cache().lists().value("U20");
    QCOMPARE(list.size(), 2);
    QVERIFY(list.first().isDeleted);
    QVERIFY(list.first().text.isEmpty());
    QCOMPARE(list.first().deletedBy, std::optional<qint64>(20));
    Fixture::settle();
    QCOMPARE(turns.count("U20"), 1);
    QCOMPARE(deliveries.count(), 1);
    const auto changes = deliveries.first().first().value<ChatChanges>();
    QCOMPARE(changes.rooms.keys(), QList<QString>{"U20"});
    QVERIFY(changes.room("U20") & RoomChangeFlag::messages);
    QVERIFY(changes.entities & EntityChangeFlag::roomList);

    // The end-of-page save does not bring the recalled text back.
    const auto stored = QCoro::waitFor(LocalMessageStore::instance().findMessageByMid("U20", 10));
    QVERIFY(stored);
    QVERIFY(stored->isDeleted);
    QVERIFY(QCoro::waitFor(LocalMessageStore::instance().findMessageByMid("U20", 11)));
}

void TestChatDataSync::recallPreview_data()
{
    QTest::addColumn<qint64>("recalled");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<bool>("shownAsRecalled");
    QTest::newRow("newest message") << qint64(11) << "" << true;
    QTest::newRow("older message") << qint64(10) << "second" << false;
}

void TestChatDataSync::recallPreview()
{
    QFETCH(qint64, recalled);
    QFETCH(QString, preview);
    QFETCH(bool, shownAsRecalled);
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.synced().processSyncedMessages("U20",
                                         {incoming(10, 1, 20, "first", 100), incoming(11, 2, 20, "second", 110)});
    QCOMPARE(roomOf("U20")->lastMessage, std::optional<QString>("second"));

    model.synced().markMessageRecalled(recalled, at(200), 20, QStringLiteral("U20"));
    QCOMPARE(roomOf("U20")->lastMessage, std::optional<QString>(preview));
    // The list tells a recall from an empty message.
    QCOMPARE(roomOf("U20")->lastMessageRecalled, shownAsRecalled);
    // A newer message is no recall.
    model.synced().processSyncedMessages("U20", {incoming(12, 3, 20, "third", 300)});
    QCOMPARE(roomOf("U20")->lastMessage, std::optional<QString>("third"));
    QVERIFY(!roomOf("U20")->lastMessageRecalled);
    Fixture::settle();
}

void TestChatDataSync::liveRecallEventMarksQuotes()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    ChatMessage reply = incoming(11, 2, 21, "about that", 110);
    QuotedMessagePreview quote;
    quote.mid = 10;
    quote.senderUid = 20;
    quote.content = QStringLiteral("original");
    reply.quotePreview = quote;
    model.synced().processSyncedMessages("U20", {incoming(10, 1, 20, "original", 100), reply});

    model.live().handleWsEvent(
        wsEvent("MESSAGE.RECALLED", OvJson{{"mid", 10}, {"deleted_at", 1700000000}, {"deleted_by", 20}}));
    const QList<ChatMessage> list = model.cache().lists().value("U20");
    QVERIFY(list.at(0).isDeleted);
    QCOMPARE(list.at(0).deletedAt, std::optional<QDateTime>(at(1700000000)));
    QVERIFY(list.at(1).quotePreview->isDeleted);
    QVERIFY(list.at(1).quotePreview->content.isEmpty());

    // Applying the same recall again returns the very list.
    const QList<ChatMessage> again = ChatSyncedPages::applyRecallToMessages(list, 10, at(1), 1);
    QVERIFY(again.isSharedWith(list));
    Fixture::settle();
}

void TestChatDataSync::recallOfUncachedRoomRewritesStoredRow()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    ChatMessage reply = incoming(42, 3, 31, "about that", 120);
    QuotedMessagePreview quote;
    quote.mid = 40;
    quote.senderUid = 30;
    quote.content = QStringLiteral("stored only");
    reply.quotePreview = quote;
    QCoro::waitFor(LocalMessageStore::instance().saveMessages(
        "U30", {incoming(40, 1, 30, "stored only", 100), incoming(41, 2, 30, "other", 110), reply}));

    QSignalSpy deliveries(&model, &ChatDataService::delivered);
    model.synced().markMessageRecalled(40, at(500), 30, QStringLiteral("U30"));
    QTRY_VERIFY(QCoro::waitFor(LocalMessageStore::instance().findMessageByMid("U30", 40))->isDeleted);
    QVERIFY(!QCoro::waitFor(LocalMessageStore::instance().findMessageByMid("U30", 41))->isDeleted);
    // The stored reply no longer shows the recalled text in its quote.
    const auto storedReply = QCoro::waitFor(LocalMessageStore::instance().findMessageByMid("U30", 42));
    QVERIFY(storedReply->quotePreview->isDeleted);
    QVERIFY(storedReply->quotePreview->content.isEmpty());
    QCOMPARE(storedReply->text, QStringLiteral("about that"));
    QVERIFY(model.cache().lists().isEmpty());
    QVERIFY(model.list().rooms().isEmpty());
    Fixture::settle();
    QCOMPARE(deliveries.count(), 0);

    // Without a room id an uncached message changes nothing anywhere.
    model.synced().markMessageRecalled(41, at(500), 30);
    Fixture::settle();
    QVERIFY(!QCoro::waitFor(LocalMessageStore::instance().findMessageByMid("U30", 41))->isDeleted);
}

void TestChatDataSync::syncedMessageAtOrBelowRebaseDoesNotCount()
{
    Fixture f;
    QVERIFY(f.start());
    const qint64 bob = seedConversation(f);
    const QString room = ChatRoomIds::roomIdFromUid(bob);
    auto& model = f.model();
    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());
    QVERIFY(roomOf(room));
    QCOMPARE(roomOf(room)->unreadCount, 3);
    QCOMPARE(roomOf(room)->lastSeq, std::optional<qint64>(3));
    QCOMPARE(model.readState().unreadRebaseSeq().value(room), 3);

    model.synced().processSyncedMessages(room, {incoming(103, 3, bob, "message 3", 1700000003)});
    QCOMPARE(model.cache().lists().value(room).size(), 1);
    QCOMPARE(roomOf(room)->unreadCount, 3);

    model.synced().processSyncedMessages(room, {incoming(104, 4, bob, "message 4", 1700000004)});
    QCOMPARE(roomOf(room)->unreadCount, 4);
    QCOMPARE(roomOf(room)->lastMessage, std::optional<QString>("message 4"));
    Fixture::settle();
}

void TestChatDataSync::mediaReadyPatchesCachedMessages()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.synced().processSyncedMessages("U20",
                                         {withFile(incoming(10, 1, 20, "", 100), "h1"), incoming(11, 2, 20, "x", 110)});
    model.synced().processSyncedMessages(
        "G3", {withFile(incoming(12, 1, 21, "", 120), "h1"), withFile(incoming(13, 2, 21, "", 130), "h2")});
    Fixture::settle();
    RoomTurns turns(model);
    QSignalSpy deliveries(&model, &ChatDataService::delivered);

    const OvJson ready{
        {"type", "FILE.MEDIA_READY"},
        {"items", OvJson::array({OvJson{{"hash", "h1"}, {"width", 640}, {"height", 480.7}, {"has_thumb", true}},
                                 OvJson{{"width", 1}}, "not a map"})}};
    model.live().handleWsEvent(wsEvent("FILE.MEDIA_READY", ready));

    for (const auto& [room, mid] : {std::pair<QString, qint64>{"U20", 10}, {"G3", 12}}) {
        const QList<ChatMessage> list = model.cache().lists().value(room);
        const auto it = std::find_if(list.cbegin(), list.cend(), [mid](const ChatMessage& m) { return m.mid == mid; });
        QCOMPARE(it->media->width, std::optional<qint64>(640));
        QCOMPARE(it->media->height, std::optional<qint64>(480));
        QVERIFY(it->media->hasThumb);
    }
    QCOMPARE(model.cache().lists().value("G3").last().media->width, std::nullopt); // h2 untouched
    Fixture::settle();
    QCOMPARE(turns.counts(), (QMap<QString, int>{{"U20", 1}, {"G3", 1}}));
    QCOMPARE(deliveries.count(), 1);
    const auto changes = deliveries.first().first().value<ChatChanges>();
    QCOMPARE(changes.room("U20"), RoomChangeFlags(RoomChangeFlag::messages));
    QCOMPARE(changes.room("G3"), RoomChangeFlags(RoomChangeFlag::messages));
    QCOMPARE(changes.rooms.size(), 2);
    QCOMPARE(changes.entities, EntityChangeFlags());
    const auto stored = QCoro::waitFor(LocalMessageStore::instance().findMessageByMid("G3", 12));
    QCOMPARE(stored->media->width, std::optional<qint64>(640));

    // The same metadata again changes nothing visible: no save, no notification.
    model.live().handleWsEvent(wsEvent("FILE.MEDIA_READY", ready));
    Fixture::settle();
    QCOMPARE(turns.counts(), (QMap<QString, int>{{"U20", 1}, {"G3", 1}}));
    QCOMPARE(deliveries.count(), 1);
}

void TestChatDataSync::browsingModeAdoptsListBaseline()
{
    Fixture f;
    QVERIFY(f.start());
    SettingsService::instance().setValue(QStringLiteral("syncMode"), QStringLiteral("browsing"));
    const qint64 bob = seedConversation(f);
    const QString room = ChatRoomIds::roomIdFromUid(bob);
    auto& model = f.model();
    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());
    QCoro::waitFor(model.roomLoader().restoreSyncBaselines());
    QCOMPARE(f.sync().lastSeqOf(room), std::optional<qint64>(3));
    Fixture::settle();
}

void TestChatDataSync::fullModeRegistersStoredSequence()
{
    Fixture f;
    QVERIFY(f.start());
    const qint64 bob = seedConversation(f);
    const QString room = ChatRoomIds::roomIdFromUid(bob);
    QCoro::waitFor(LocalMessageStore::instance().saveRoomSyncPoint(room, 2));
    auto& model = f.model();
    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());
    QCoro::waitFor(model.roomLoader().restoreSyncBaselines());
    // The stored point (2) is the baseline, not the list's last sequence (3):
    // the resync that follows fetches only what lies beyond it.
    QVERIFY(f.sync().lastSeqOf(room).value_or(0) >= 2);
    const auto holds = [&model, &room](qint64 mid) {
        const QList<ChatMessage> list = model.cache().lists().value(room);
        return std::any_of(list.cbegin(), list.cend(), [mid](const ChatMessage& m) { return m.mid == mid; });
    };
    QTRY_VERIFY(holds(103));
    QVERIFY(!holds(101));
    QVERIFY(!holds(102));
}

// After a restart the socket can bring a message before the stored sync point
// is read: the messages between the two came while the program was away.
void TestChatDataSync::liveMessageBeforeTheStoredPointIsReadKeepsTheGap()
{
    Fixture f;
    QVERIFY(f.start());
    const qint64 bob = seedConversation(f);
    const QString room = ChatRoomIds::roomIdFromUid(bob);
    QCoro::waitFor(LocalMessageStore::instance().saveRoomSyncPoint(room, 1));
    addServerMessage(f, bob, 4);
    auto& model = f.model();
    model.live().handleWsEvent(wsEvent("MESSAGE.NEW", OvJson{{"event", "message.plain"},
                                                             {"sender", "U" + std::to_string(bob)},
                                                             {"mid", 104},
                                                             {"room_seq", 4},
                                                             {"content", "message 4"},
                                                             {"time_stamp", 1700000004}}));

    QCoro::waitFor(model.roomLoader().loadContactsAndRooms());
    QCoro::waitFor(model.roomLoader().restoreSyncBaselines());
    const auto holds = [&model, &room](qint64 mid) {
        const QList<ChatMessage> list = model.cache().lists().value(room);
        return std::any_of(list.cbegin(), list.cend(), [mid](const ChatMessage& m) { return m.mid == mid; });
    };
    QTRY_VERIFY(holds(102) && holds(103));
    QVERIFY(holds(104));
    QTRY_COMPARE(QCoro::waitFor(LocalMessageStore::instance().getRoomSyncSeq(room)), std::optional<qint64>(4));
}

void TestChatDataSync::twoSendersSharingAClientIdAreTwoMessages()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    model.synced().processSyncedMessages(
        "G7", {withClientMid(incoming(57, 57, 20, "from twenty", 100), "c1700000000000001"),
               withClientMid(incoming(58, 58, 21, "from twenty-one", 100), "c1700000000000001")});

    QCOMPARE(sortedMidsOf(model.cache().lists().value("G7")), (QList<qint64>{57, 58}));
    Fixture::settle();
    QCOMPARE(sortedMidsOf(QCoro::waitFor(LocalMessageStore::instance().loadAllMessages("G7"))),
             (QList<qint64>{57, 58}));
}

void TestChatDataSync::ownMessageAndAnothersSharingAClientId_data()
{
    QTest::addColumn<bool>("ownFirst");
    QTest::newRow("own message pending, then the other sender's") << true;
    QTest::newRow("the other sender's, then own message") << false;
}

void TestChatDataSync::ownMessageAndAnothersSharingAClientId()
{
    QFETCH(bool, ownFirst);
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    const QString clientMid = QStringLiteral("c1700000000000002");
    const ChatMessage others = withClientMid(incoming(57, 57, 20, "from twenty", 100), clientMid);
    if (!ownFirst) model.synced().processSyncedMessages("G7", {others});
    model.live().addSentMessage("G7", pending(clientMid, "mine", 101, f.uid()));
    if (ownFirst) model.synced().processSyncedMessages("G7", {others});
    QCOMPARE(model.cache().lists().value("G7").size(), 2);

    // The acknowledgement names the own message only.
    model.live().handleWsEvent(wsEvent("message.ack", OvJson{{"type", "message.ack"},
                                                             {"client_mid", toStd(clientMid)},
                                                             {"mid", 58},
                                                             {"room_seq", 58},
                                                             {"status", "sent"}}));
    const QList<ChatMessage> list = model.cache().lists().value("G7");
    QCOMPARE(sortedMidsOf(list), (QList<qint64>{57, 58}));
    for (const ChatMessage& message : list)
        QCOMPARE(message.text, message.mid == 58 ? QStringLiteral("mine") : QStringLiteral("from twenty"));
    Fixture::settle();
    const QList<ChatMessage> stored = QCoro::waitFor(LocalMessageStore::instance().loadAllMessages("G7"));
    QCOMPARE(sortedMidsOf(stored), (QList<qint64>{57, 58}));
}

void TestChatDataSync::bareFileHashesAreResolvedOnce()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    const qint64 bob = f.server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    const QString room = ChatRoomIds::roomIdFromUid(bob);
    const QByteArray pictureBytes("\x89PNG\r\n\x1a\n picture of a holiday");
    const QString picture = ovtest::storeUploadedFile(f.server(), pictureBytes, QStringLiteral("holiday.png"), bob);
    const QString notes =
        ovtest::storeUploadedFile(f.server(), QByteArray("ten bytes."), QStringLiteral("notes.txt"), bob);
    const QString info = QStringLiteral("/file/get_file_info/");

    // The picture arrives bare in two rooms (a sync page each), the notes once.
    model.synced().processSyncedMessages(room, {bareFile(10, 1, bob, picture, 100), bareFile(11, 2, bob, notes, 110)});
    model.synced().processSyncedMessages("G3", {bareFile(12, 1, bob, picture, 120)});
    QTRY_VERIFY(findMid(model.cache().lists().value("G3"), 12)->type == MessageType::image);
    QTRY_COMPARE(findMid(model.cache().lists().value(room), 11)->media->fileName, QStringLiteral("notes.txt"));

    const QList<ChatMessage> direct = model.cache().lists().value(room);
    const ChatMessage* shown = findMid(direct, 10);
    QCOMPARE(shown->type, MessageType::image);
    QCOMPARE(shown->media->fileName, QStringLiteral("holiday.png"));
    QCOMPARE(shown->media->fileSize, std::optional<qint64>(pictureBytes.size()));
    QCOMPARE(shown->media->mimeType, QStringLiteral("image/png"));
    const ChatMessage* file = findMid(direct, 11);
    QCOMPARE(file->type, MessageType::file);
    QCOMPARE(file->media->fileSize, std::optional<qint64>(10));
    QCOMPARE(f.server().requestCount(info + picture), 1);
    QCOMPARE(f.server().requestCount(info + notes), 1);
    // The list's previews name the kind and the file.
    Fixture::settle();
    const auto previewOf = [&model](const QString& id) {
        for (const ChatRoom& listed : model.list().rooms()) {
            if (listed.id == id) return listed.lastMessage.value_or(QString());
        }
        return QStringLiteral("(not listed)");
    };
    QCOMPARE(previewOf(room), QStringLiteral("[FILE] notes.txt"));
    QCOMPARE(previewOf("G3"), QStringLiteral("[IMAGE]"));
    // The details are stored with the message.
    const auto stored = QCoro::waitFor(LocalMessageStore::instance().findMessageByMid("G3", 12));
    QVERIFY(stored);
    QCOMPARE(stored->type, MessageType::image);
    QCOMPARE(stored->media->fileName, QStringLiteral("holiday.png"));

    // Later copies that know less take nothing away and ask nothing again.
    model.synced().processSyncedMessages(room, {bareFile(10, 1, bob, picture, 100)});
    model.synced().processSyncedMessages("G4", {bareFile(13, 1, bob, picture, 130)});
    Fixture::settle();
    QCOMPARE(findMid(model.cache().lists().value(room), 10)->type, MessageType::image);
    QCOMPARE(findMid(model.cache().lists().value("G4"), 13)->media->fileName, QStringLiteral("holiday.png"));
    QCOMPARE(f.server().requestCount(info + picture), 1);
}

void TestChatDataSync::syncedMessagesShowTheirSendersByName()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    const qint64 bob = f.server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    // Two groups learn of bob's messages while his profile is still on its way.
    model.synced().processSyncedMessages("G3", {incoming(10, 1, bob, "in three", 100)});
    model.synced().processSyncedMessages("G4", {incoming(11, 1, bob, "in four", 110)});
    for (const auto& [group, mid] : {std::pair<QString, qint64>{"G3", 10}, {"G4", 11}})
        QTRY_COMPARE(findMid(model.cache().lists().value(group), mid)->senderName, QStringLiteral("bob"));
    // Once known, the name comes with the page itself.
    model.synced().processSyncedMessages("G5", {incoming(12, 1, bob, "in five", 120)});
    QCOMPARE(findMid(model.cache().lists().value("G5"), 12)->senderName, QStringLiteral("bob"));
}

ORVANE_TEST_GUILESS_MAIN(TestChatDataSync)
#include "tst_chat_data_sync.moc"
