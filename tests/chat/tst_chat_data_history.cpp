// History pages of the conversation model: merging without duplicates, kept
// file contents, recalled quotes, and paging against the test server.
#include "support/chat_data_fixture.h"

#include <QTest>

using namespace chatdata;

namespace {

QList<qint64> midsOf(const QList<ChatMessage>& list)
{
    QList<qint64> mids;
    for (const ChatMessage& message : list)
        mids << message.mid.value_or(-1);
    return mids;
}

} // namespace

class TestChatDataHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void olderPagesAttachOnceServerFirst();
    void mergeKeepsBytesAndMarksRecalledQuotes();
    void olderPageOfEmptyRoomSendsNothing();
    void newestPageFromServerAndStore();
    void lookupByMidReadsServerWithoutCaching();
};

void TestChatDataHistory::olderPagesAttachOnceServerFirst()
{
    const QList<ChatMessage> current{incoming(10, 10, 2, "ten", 1010), incoming(11, 11, 2, "eleven", 1011)};
    const QList<ChatMessage> server{incoming(8, 8, 2, "eight", 1008), incoming(9, 9, 2, "nine (server)", 1009)};
    const QList<ChatMessage> stored{incoming(9, 9, 2, "nine (stored)", 1009), incoming(10, 10, 2, "ten", 1010)};
    const QList<ChatMessage> merged = ChatDataService::_attachOlderMessages(current, server, stored);
    QCOMPARE(midsOf(merged), (QList<qint64>{8, 9, 10, 11}));
    QCOMPARE(merged.at(1).text, QStringLiteral("nine (server)"));

    // Nothing new: the current list itself.
    QVERIFY(ChatDataService::_attachOlderMessages(current, {}, current).isSharedWith(current));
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
    ChatMessage fromServer = sent;
    fromServer.media->bytes.reset();

    ChatMessage recalled = incoming(5, 1, 2, "", 50);
    recalled.isDeleted = true;
    ChatMessage quoting = incoming(6, 2, 3, "about 5", 60);
    QuotedMessagePreview quote;
    quote.mid = 5;
    quote.content = QStringLiteral("original");
    quoting.quotePreview = quote;

    const QList<ChatMessage> merged =
        ChatDataService::_mergeMessages({fromServer, quoting, recalled}, {recalled}, QList<ChatMessage>{sent});
    QCOMPARE(midsOf(merged), (QList<qint64>{20, 6, 5}));
    QCOMPARE(merged.at(0).media->bytes, std::optional<QByteArray>("png bytes"));
    QVERIFY(merged.at(1).quotePreview->isDeleted);
    QVERIFY(merged.at(1).quotePreview->content.isEmpty());
}

void TestChatDataHistory::olderPageOfEmptyRoomSendsNothing()
{
    Fixture f;
    QVERIFY(f.start());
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
    for (qint64 seq = 1; seq <= 3; ++seq) {
        ovtest::TestMessage message;
        message.mid = 100 + seq;
        message.room = ChatDataService::roomIdFromUid(f.uid());
        message.senderUid = bob;
        message.content = QStringLiteral("message %1").arg(seq);
        message.seq = seq;
        message.time = 1700000000 + seq;
        f.server().data().addMessage(message);
    }
    const QString room = ChatDataService::roomIdFromUid(bob);
    QCoro::waitFor(
        LocalMessageStore::instance().saveMessages(room, {incoming(50, 0, bob, "older, stored", 1600000000)}));

    const MessageHistoryPage page = QCoro::waitFor(f.model().refreshMessagesForContact(room));
    QCOMPARE(midsOf(page.messages), (QList<qint64>{101, 102, 103, 50}));
    QVERIFY(!page.hasMore);
    QCOMPARE(midsOf(f.model().messagesByRoom().value(room)), midsOf(page.messages));
    QVERIFY(QCoro::waitFor(LocalMessageStore::instance().findMessageByMid(room, 103)));

    // A live message after the page lands at its sorted place.
    f.model().processSyncedMessages(room, {incoming(104, 4, bob, "message 4", 1700000004)});
    QCOMPARE(midsOf(f.model().messagesByRoom().value(room)), (QList<qint64>{101, 102, 103, 104, 50}));
    Fixture::settle();
}

void TestChatDataHistory::lookupByMidReadsServerWithoutCaching()
{
    Fixture f;
    QVERIFY(f.start());
    const qint64 bob = f.server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
    ovtest::TestMessage message;
    message.mid = 101;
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
    QVERIFY(!f.model().messagesByRoom().contains(room));
    QVERIFY(QCoro::waitFor(LocalMessageStore::instance().findMessageByMid(room, 101)));
    QCOMPARE(QCoro::waitFor(f.model().findMessageByMid(room, 999)), std::nullopt);
}

QTEST_GUILESS_MAIN(TestChatDataHistory)
#include "tst_chat_data_history.moc"
