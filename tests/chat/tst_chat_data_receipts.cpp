// Read receipts and unread counts of the conversation model.
#include "support/chat_data_fixture.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace chatdata;

namespace {

qint64 unreadOf(const QString& id)
{
    for (const ChatRoom& room : ChatDataService::instance().rooms()) {
        if (room.id == id) return room.unreadCount;
    }
    return -1;
}

} // namespace

class TestChatDataReceipts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void peerSequenceOnlyRises();
    void groupCountsBumpOnChangeAndKeep500();
    void receiptResultByRoomKind();
    void readElsewhereLowersUnread();
    void clearUnreadAndTotal();
};

void TestChatDataReceipts::peerSequenceOnlyRises()
{
    Fixture f;
    auto& model = f.model();
    QSignalSpy revisions(&model, &ChatDataService::readReceiptRevisionChanged);
    model.applyPeerReadReceipt("U5", 10);
    model.applyPeerReadReceipt("U5", 8);
    model.applyPeerReadReceipt("U5", 12);
    model.applyPeerReadReceipt("U5", 0);
    model.applyPeerReadReceipt("", 50);
    QCOMPARE(model.receipts().peerReadSeq("U5"), std::optional<qint64>(12));
    QCOMPARE(revisions.count(), 2);

    // The live event takes the same path.
    model.handleWsEvent(wsEvent("message.read_receipt", OvJson{{"room_id", "U5"}, {"last_seq", 15}}));
    QCOMPARE(model.receipts().peerReadSeq("U5"), std::optional<qint64>(15));

    OvReadReceipt hidden;
    hidden.hidden = true;
    model.applyReadReceiptResult("U5", 99, hidden);
    QCOMPARE(model.receipts().peerReadSeq("U5"), std::nullopt);
    QCOMPARE(revisions.count(), 4);
    model.clearPeerReadReceipt("U5"); // nothing left to remove
    QCOMPARE(revisions.count(), 4);
}

void TestChatDataReceipts::groupCountsBumpOnChangeAndKeep500()
{
    Fixture f;
    auto& model = f.model();
    const int start = model.receipts().revision();
    model.setGroupReadCount(1, 3);
    model.setGroupReadCount(1, 3);
    QCOMPARE(model.receipts().revision(), start + 1);
    model.setGroupReadCount(2, -1);
    QVERIFY(!model.receipts().groupReadCounts().contains(2));

    for (qint64 mid = 2; mid <= 501; ++mid)
        model.setGroupReadCount(mid, 1);
    QCOMPARE(model.receipts().groupReadCounts().size(), 500);
    QVERIFY(!model.receipts().groupReadCounts().contains(1));
    QVERIFY(model.receipts().groupReadCounts().contains(501));

    // Setting a count again makes that mid the most recently set one.
    model.setGroupReadCount(2, 5);
    model.setGroupReadCount(502, 1);
    QVERIFY(model.receipts().groupReadCounts().contains(2));
    QVERIFY(!model.receipts().groupReadCounts().contains(3));
}

void TestChatDataReceipts::receiptResultByRoomKind()
{
    Fixture f;
    auto& model = f.model();
    OvReadReceipt receipt;
    receipt.readCount = 4;
    receipt.readerLastSeq = 9;
    model.applyReadReceiptResult("G3", 70, receipt);
    model.applyReadReceiptResult("U3", 70, receipt);
    model.applyReadReceiptResult("X3", 71, receipt);
    QCOMPARE(model.receipts().groupReadCounts().value(70), qint64(4));
    QVERIFY(!model.receipts().groupReadCounts().contains(71));
    QCOMPARE(model.receipts().peerReadSeq("U3"), std::optional<qint64>(9));
    QCOMPARE(model.receipts().peerReadSeq("G3"), std::nullopt);
}

void TestChatDataReceipts::readElsewhereLowersUnread()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    QList<ChatMessage> page;
    for (qint64 seq : {36, 37, 38, 39, 41, 42})
        page << incoming(seq, seq, 20, QStringLiteral("m"), 1000 + seq);
    ChatMessage own = incoming(43, 43, f.uid(), "mine", 1043);
    own.isMe = true;
    page << own;
    model.processSyncedMessages("U20", page);
    QCOMPARE(unreadOf("U20"), 6);

    // A report about somebody else's reading changes nothing.
    model.handleWsEvent(wsEvent("message.read", OvJson{{"uid", f.uid() + 1}, {"room_id", "U20"}, {"last_seq", 40}}));
    QCOMPARE(unreadOf("U20"), 6);
    // Read up to 40 elsewhere: 41 and 42 stay unread, the own message never counts.
    model.handleWsEvent(wsEvent("message.read", OvJson{{"uid", f.uid()}, {"room_id", "U20"}, {"last_seq", 40}}));
    QCOMPARE(unreadOf("U20"), 2);
    // Reading further back never raises the count.
    model.applyRemoteReadReceipt("U20", 10);
    QCOMPARE(unreadOf("U20"), 2);

    // A listed room without cached messages drops to 0.
    model.processSyncedMessages("U21", {incoming(60, 1, 21, "x", 2000)});
    model.clearUnread("U21");
    model.processSyncedMessages("U21", {incoming(61, 2, 21, "y", 2001)});
    QCOMPARE(unreadOf("U21"), 1);
    model.handleWsEvent(wsEvent("message.read", OvJson{{"uid", f.uid()}, {"room_id", "U21"}, {"last_seq", 2}}));
    QCOMPARE(unreadOf("U21"), 0);
    Fixture::settle();
}

void TestChatDataReceipts::clearUnreadAndTotal()
{
    Fixture f;
    QVERIFY(f.start());
    auto& model = f.model();
    const auto fill = [&model](const QString& room, int count, qint64 firstMid) {
        QList<ChatMessage> page;
        for (int i = 0; i < count; ++i)
            page << incoming(firstMid + i, i + 1, 20, QStringLiteral("m"), 1000 + firstMid + i);
        model.processSyncedMessages(room, page);
    };
    fill("U20", 3, 100);
    fill("U21", 4, 200);
    model.processSyncedMessages("U22", {incoming(300, 1, 22, "x", 5000)});
    model.clearUnread("U22");
    Fixture::settle();
    QCOMPARE(model.totalUnreadCount(), 7);

    QSignalSpy deliveries(&model, &ChatDataService::delivered);
    model.clearUnread("U22"); // already 0
    model.clearUnread("U99"); // not listed
    Fixture::settle();
    QCOMPARE(deliveries.count(), 0);
    model.clearUnread("U20");
    Fixture::settle();
    QCOMPARE(deliveries.count(), 1);
    const auto changes = deliveries.first().first().value<ChatChanges>();
    QCOMPARE(changes.rooms.keys(), QList<QString>{"U20"});
    QCOMPARE(changes.room("U20"), RoomChangeFlags(RoomChangeFlag::unread));
    QCOMPARE(changes.entities, EntityChangeFlags());
    QCOMPARE(model.totalUnreadCount(), 4);
}

ORVANE_TEST_GUILESS_MAIN(TestChatDataReceipts)
#include "tst_chat_data_receipts.moc"
