// The message and conversation endpoints against the local test server: the request keys in their order, results, error
// replies and missing replies.
#include "api/ov_api_client.h"
#include "support/chat_endpoint_fixture.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>

using namespace chat_endpoints;

// The tests share one pattern: init() starts a fresh server, actAs() picks the user, a call
// through api().messages() is waited for, and then the request text, the converted result or the
// server's stored data is compared. answer() replaces the server's reply for a path and
// dropNextReply() makes a reply go missing. The expected numbers rest on the server's starting
// data: room G1 holds messages 4, 5 and 6 at sequences 1, 2 and 3, and the conversation of demo
// and alice holds messages 1, 2 and 3.
class TestMessagesEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void sendMessageRequest_data();
    void sendMessageRequest();
    void sendMessageRepeatedClientMid();
    void sendMessageOutcome_data();
    void sendMessageOutcome();
    void syncMessagesRequest_data();
    void syncMessagesRequest();
    void syncMessagesBatches();
    void syncMessagesFailures_data();
    void syncMessagesFailures();
    void queryMessageHistory_data();
    void queryMessageHistory();
    void queryMessageHistoryFailures();
    void pinnedMessages();
    void redirectMessages();
    void recallAndOriginal();
    void readReceipts();
    void queryReadReceiptNeedsSuccessFlag();
    void chatListAndPreferences();
    void chatListReplies_data();
    void chatListReplies();
    void mentionCandidates();
    void failureValues_data();
    void failureValues();

private:
    // Null until the first init(). QtTest runs a _data function before it calls init() for the
    // rows, so the data functions must not use this.
    std::unique_ptr<Fixture> m_fx;
};

// Runs before each test function and each data row, so messages, pins and read marks made by one
// test do not reach the next. The new fixture is built first and the assignment then destroys the
// old one, all before start(). If start() fails, QtTest does not run the test body.
void TestMessagesEndpoints::init()
{
    m_fx = std::make_unique<Fixture>();
    QVERIFY(m_fx->start());
    // demo is the user unless a test says otherwise. A test that calls as someone else runs
    // actAs() first, so that the uid in the call and password() belong to the same account.
    m_fx->actAs(kDemo);
}

void TestMessagesEndpoints::sendMessageRequest_data()
{
    QTest::addColumn<OvSendMessageOptions>("options");
    QTest::addColumn<QString>("expected");

    // With default options, client_mid and file_hash go out as null and quote and forwarded as -1,
    // while duration_ms is left out altogether.
    QTest::newRow("only content and recipient")
        << OvSendMessageOptions{}
        << parsed(R"({"recipient":"G1","content":"hello","content_type":"plain","client_mid":null,)"
                  R"("file_hash":null,"quote":-1,"forwarded":-1})");
    // The options are given by position: content type, client id, file hash, quoted message,
    // forwarded message, duration. This is the only row that sets a duration, so only here does
    // duration_ms appear, as the last key.
    QTest::newRow("voice file quoting a message")
        << OvSendMessageOptions{QStringLiteral("file"), QStringLiteral("c-1"), QStringLiteral("hello"), 5, -1, 1200}
        << parsed(R"({"recipient":"G1","content":"hello","content_type":"file","client_mid":"c-1",)"
                  R"("file_hash":"hello","quote":5,"forwarded":-1,"duration_ms":1200})");
    QTest::newRow("forward") << OvSendMessageOptions{QStringLiteral("plain"), QStringLiteral("c-2"), {}, -1, 1, {}}
                             << parsed(R"({"recipient":"G1","content":"hello","content_type":"plain",)"
                                       R"("client_mid":"c-2","file_hash":null,"quote":-1,"forwarded":1})");
}

void TestMessagesEndpoints::sendMessageRequest()
{
    QFETCH(OvSendMessageOptions, options);
    QFETCH(QString, expected);

    const OvSendMessageResult result = Fixture::wait(
        api().messages().sendMessage(kDemo, m_fx->password(), QStringLiteral("G1"), QStringLiteral("hello"), options));
    // Both sides are JSON text, so a changed key order, a missing null or an extra key fails here
    // just as a wrong value does.
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/message/send")), expected);

    const QList<ovtest::TestMessage> stored = m_fx->server().data().messages(QStringLiteral("G1"));
    // The three messages G1 starts with and the one just sent. A message stored twice would make
    // five.
    QCOMPARE(stored.size(), 4);
    // Has to come before *result.mid: a failed check leaves the function, so an empty optional is
    // not dereferenced. The error code is printed to tell why the send failed.
    QVERIFY2(result.sent(), qPrintable(result.errorCode.value_or(QString())));
    QCOMPARE(*result.mid, stored.last().mid);
    QVERIFY(!result.errorCode);
    QVERIFY(result.reply && result.reply->contains("mid"));
}

void TestMessagesEndpoints::sendMessageRepeatedClientMid()
{
    OvSendMessageOptions options;
    options.clientMid = QStringLiteral("client-42");
    // The client id is the same in each call, so only the content can tell one send from another.
    const auto send = [&](const QString& content) {
        return Fixture::wait(
            api().messages().sendMessage(kDemo, m_fx->password(), QStringLiteral("U10002"), content, options));
    };
    const OvSendMessageResult first = send(QStringLiteral("once"));
    const OvSendMessageResult again = send(QStringLiteral("once"));
    QVERIFY(first.sent());
    // The second send succeeds with the id of the message already stored, so repeating a send
    // after a lost reply gives no duplicate.
    QCOMPARE(again.mid, first.mid);
    // The server's key for a private conversation names both users, while a request names only the
    // partner, here U10002. The count is the three messages from the start plus one; two stored
    // sends would give five.
    QCOMPARE(m_fx->server().data().messages(QStringLiteral("U10001:10002")).size(), 4);

    // The same client id for other content is refused, not taken for the first message.
    const OvSendMessageResult other = send(QStringLiteral("something else"));
    QVERIFY(!other.sent());
    QCOMPARE(other.errorCode, QStringLiteral("MESSAGE_CLIENT_MID_CONFLICT"));
    QCOMPARE(m_fx->server().data().messages(QStringLiteral("U10001:10002")).size(), 4);
}

// A row gets its failure in one of three ways: the server refuses by itself, a canned reply takes
// the place of its answer, or the reply is dropped. An empty reply with drop false leaves the
// server's own answer in place.
void TestMessagesEndpoints::sendMessageOutcome_data()
{
    QTest::addColumn<qint64>("sender");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QByteArray>("reply"); // replaces the server's answer when not empty
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("restriction");
    QTest::addColumn<bool>("hasReply");

    QTest::newRow("not a member") << kDave << "G1" << QByteArray() << false << "PERMISSION_NOT_GROUP_MEMBER"
                                  << QString() << true;
    // A restriction code is expected only for account_banned and account_muted, where it repeats
    // the error code. In the other rows it is empty.
    QTest::newRow("banned account") << kMallory << "G1" << QByteArray() << false << "account_banned"
                                    << "account_banned" << true;
    QTest::newRow("unknown room") << kDemo << "X1" << QByteArray() << false << "VALIDATION_INVALID_TARGET" << QString()
                                  << true;
    // An error key outweighs a mid, so the 99 must not be taken for a sent message.
    QTest::newRow("error object that also has a mid")
        << kDemo << "G1" << QByteArray(R"({"mid":99,"error":"account_muted"})") << false << "account_muted"
        << "account_muted" << true;
    // A refusal without an error key gets the code UNKNOWN_ERROR, again in spite of the mid.
    QTest::newRow("success false") << kDemo << "G1" << QByteArray(R"({"success":false,"mid":99})") << false
                                   << "UNKNOWN_ERROR" << QString() << true;
    // The reply is kept in the result although it has no usable mid, since it is an object. The
    // array further down gives the same code but no reply, as it is no object.
    QTest::newRow("object without mid") << kDemo << "G1" << QByteArray(R"({"success":true})") << false
                                        << "invalid_response" << QString() << true;
    QTest::newRow("mid that is no id") << kDemo << "G1" << QByteArray(R"({"mid":"soon"})") << false
                                       << "invalid_response" << QString() << true;
    QTest::newRow("array") << kDemo << "G1" << QByteArray("[1]") << false << "invalid_response" << QString() << false;
    // A missing reply has the code network, which sets it apart from a reply that came but could
    // not be used.
    QTest::newRow("no reply") << kDemo << "G1" << QByteArray() << true << "network" << QString() << false;
}

void TestMessagesEndpoints::sendMessageOutcome()
{
    QFETCH(qint64, sender);
    QFETCH(QString, recipient);
    QFETCH(QByteArray, reply);
    QFETCH(bool, drop);
    QFETCH(QString, code);
    QFETCH(QString, restriction);
    QFETCH(bool, hasReply);

    m_fx->actAs(sender);
    if (!reply.isEmpty()) m_fx->answer(QStringLiteral("/message/send"), reply);
    if (drop) m_fx->dropNextReply(QStringLiteral("/message/send"));
    // Taken before the send and compared at the end. None of these outcomes may add a message to
    // G1, and that includes the canned and dropped replies, where the server has no reason of its
    // own to refuse.
    const qsizetype before = m_fx->server().data().messages(QStringLiteral("G1")).size();

    const OvSendMessageResult result =
        Fixture::wait(api().messages().sendMessage(sender, m_fx->password(), recipient, QStringLiteral("hello")));
    QVERIFY(!result.sent());
    // A failed result must carry no id at all, not even the 99 that two of the canned replies
    // contain.
    QVERIFY(!result.mid);
    QCOMPARE(result.errorCode, code);
    QCOMPARE(result.restrictionCode.value_or(QString()), restriction);
    QCOMPARE(result.reply.has_value(), hasReply);
    QCOMPARE(m_fx->server().data().messages(QStringLiteral("G1")).size(), before);
}

void TestMessagesEndpoints::syncMessagesRequest_data()
{
    QTest::addColumn<std::optional<qint64>>("lastMid");
    QTest::addColumn<QList<qint64>>("sequences");
    QTest::addColumn<qint64>("rangeStart"); // 0: no range
    QTest::addColumn<QString>("expected");

    // Without a last mid and without gaps, the keys last_mid, missing_sequences and
    // missing_sequence_ranges are left out and not sent as null or as empty lists. The values are
    // wrapped in qint64 and std::optional because QtTest checks their type against the column; a
    // plain 0 would be an int.
    QTest::newRow("no last mid, nothing missing")
        << std::optional<qint64>() << QList<qint64>() << qint64(0)
        << parsed(R"({"room_id":"G1","last_seq":3,"capabilities":["event_stream_v1"],"limit":20})");
    // Asks for sequence 2 by its number and for sequence 1 as a range. Both ends of a range are
    // included, so 1 to 1 is a single message.
    QTest::newRow("last mid and gaps")
        << std::optional<qint64>(6) << QList<qint64>{2} << qint64(1)
        << parsed(R"({"room_id":"G1","last_seq":3,"last_mid":6,"capabilities":["event_stream_v1"],)"
                  R"("missing_sequences":[2],"missing_sequence_ranges":[{"start_seq":1,"end_seq":1}],"limit":20})");
}

void TestMessagesEndpoints::syncMessagesRequest()
{
    QFETCH(std::optional<qint64>, lastMid);
    QFETCH(QList<qint64>, sequences);
    QFETCH(qint64, rangeStart);
    QFETCH(QString, expected);

    QList<OvSequenceRange> ranges;
    if (rangeStart > 0) ranges.append(OvSequenceRange{rangeStart, rangeStart});
    const auto batch = Fixture::waitResult(api().messages().syncMessages(kDemo, m_fx->password(), QStringLiteral("G1"),
                                                                         lastMid, 3, 20, ranges, sequences));
    QVERIFY2(batch.value, qPrintable(batch.error));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/message/sync")), expected);
    QList<qint64> seqs;
    for (const ChatMessage& message : batch.value->messages)
        seqs.append(message.roomSeq.value_or(-1));
    // last_seq 3 is already the newest in G1, so the first row gets nothing. In the second row the
    // two gaps come back in sequence order, although one was asked for as a range and the other as
    // a number.
    QCOMPARE(seqs, rangeStart > 0 ? QList<qint64>({1, 2}) : QList<qint64>());
    QCOMPARE(batch.value->currentSeq, 3);
}

void TestMessagesEndpoints::syncMessagesBatches()
{
    // A failed sync turns into a batch with current sequence -1, which none of the checks below
    // expects. The failure then shows up as a failed comparison, and no empty optional is
    // dereferenced.
    const auto sync = [&](qint64 lastSeq, int limit) {
        const auto batch = Fixture::waitResult(
            api().messages().syncMessages(kDemo, m_fx->password(), QStringLiteral("G1"), std::nullopt, lastSeq, limit));
        return batch.value.value_or(OvMessageSyncBatch{-1, false, {}});
    };
    // Three messages in pages of two: starting from 0 come sequences 1 and 2 with more to follow,
    // then from 2 comes the last one. The currentSeq of one batch is the starting point for the
    // next call.
    const OvMessageSyncBatch first = sync(0, 2);
    QCOMPARE(first.messages.size(), 2);
    QCOMPARE(first.messages[0].mid, 4);
    QCOMPARE(first.messages[0].text, QStringLiteral("Welcome to the Orvane Lounge!"));
    QVERIFY(!first.messages[0].isMe);
    QCOMPARE(first.currentSeq, 2);
    QVERIFY(first.hasMore);

    const OvMessageSyncBatch rest = sync(first.currentSeq, 2);
    QCOMPARE(rest.messages.size(), 1);
    QCOMPARE(rest.messages[0].mid, 6);
    QVERIFY(rest.messages[0].isMe);
    QCOMPARE(rest.currentSeq, 3);
    QVERIFY(!rest.hasMore);

    // A reply that leaves out success, messages, current_seq and has_more is an empty batch at the sent sequence.
    m_fx->answer(QStringLiteral("/message/sync"), "{}");
    const OvMessageSyncBatch empty = sync(7, 50);
    QVERIFY(empty.messages.isEmpty());
    QCOMPARE(empty.currentSeq, 7);
    QVERIFY(!empty.hasMore);
}

// The kind state stands for a reply that is missing, refused or no object, with the room named in
// the error. badReply stands for an object with a field of the wrong type. A key left out gets a
// default, as syncMessagesBatches() shows, but a mistyped one costs the whole batch.
void TestMessagesEndpoints::syncMessagesFailures_data()
{
    QTest::addColumn<qint64>("user");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    QTest::newRow("no reply") << kDemo << QByteArray() << true << "state"
                              << "Message sync request failed for G1";
    QTest::newRow("refused: not a member") << kDave << QByteArray() << false << "state"
                                           << "Message sync rejected for G1";
    QTest::newRow("not JSON") << kDemo << QByteArray("busy") << false << "state"
                              << "Message sync rejected for G1";
    QTest::newRow("not an object") << kDemo << QByteArray("[]") << false << "state"
                                   << "Message sync rejected for G1";
    QTest::newRow("messages not a list") << kDemo << QByteArray(R"({"messages":5})") << false << "badReply"
                                         << QString();
    QTest::newRow("message not an object")
        << kDemo << QByteArray(R"({"messages":[1]})") << false << "badReply" << QString();
    QTest::newRow("has_more not a boolean")
        << kDemo << QByteArray(R"({"has_more":1})") << false << "badReply" << QString();
}

void TestMessagesEndpoints::syncMessagesFailures()
{
    QFETCH(qint64, user);
    QFETCH(QByteArray, reply);
    QFETCH(bool, drop);
    QFETCH(QString, kind);
    QFETCH(QString, error);

    m_fx->actAs(user);
    if (!reply.isEmpty()) m_fx->answer(QStringLiteral("/message/sync"), reply);
    if (drop) m_fx->dropNextReply(QStringLiteral("/message/sync"));
    // Expected log lines have to be announced before the call that writes them. QtTest fails the
    // test when an announced line does not come, so this checks the logging along with the result.
    if (error.startsWith(u"Message sync rejected"))
        QTest::ignoreMessage(QtInfoMsg, "syncMessages: 未返回消息数据 (G1)");
    if (kind == u"badReply") QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^syncMessages parse failed"));
    const auto result = Fixture::waitResult(
        api().messages().syncMessages(user, m_fx->password(), QStringLiteral("G1"), std::nullopt, 0, 50));
    QVERIFY(!result.value);
    QCOMPARE(result.kind, kind);
    // The badReply rows leave the error column empty, so for them only the kind and the beginning
    // of the log line are fixed.
    if (!error.isEmpty()) QCOMPARE(result.error, error);
}

void TestMessagesEndpoints::queryMessageHistory_data()
{
    QTest::addColumn<qint64>("target");
    QTest::addColumn<qint64>("beforeMid");
    QTest::addColumn<std::optional<qint64>>("group");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QList<qint64>>("mids");
    QTest::addColumn<QList<bool>>("mine");

    // A group page has target 0 and a group id, and 0 as before_mid gives the newest page. The
    // limit of 50 is not passed by the test; it is the call's own default.
    QTest::newRow("group") << qint64(0) << qint64(0) << std::optional<qint64>(kLounge)
                           << parsed(R"({"target_uid":0,"before_mid":0,"limit":50,"group_id":1})")
                           << QList<qint64>{4, 5, 6} << QList<bool>{false, false, true};
    // before_mid itself is not included: with 3, messages 1 and 2 come back, the older one first.
    // For a private conversation the group_id key is left out.
    QTest::newRow("private, older page") << kAlice << qint64(3) << std::optional<qint64>()
                                         << parsed(R"({"target_uid":10002,"before_mid":3,"limit":50})")
                                         << QList<qint64>{1, 2} << QList<bool>{true, false};
}

void TestMessagesEndpoints::queryMessageHistory()
{
    QFETCH(qint64, target);
    QFETCH(qint64, beforeMid);
    QFETCH(std::optional<qint64>, group);
    QFETCH(QString, expected);
    QFETCH(QList<qint64>, mids);
    QFETCH(QList<bool>, mine);

    const QList<ChatMessage> messages =
        Fixture::wait(api().messages().queryMessageHistory(kDemo, m_fx->password(), target, beforeMid, group));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/message/history")), expected);
    QList<qint64> gotMids;
    QList<bool> gotMine;
    for (const ChatMessage& message : messages) {
        gotMids.append(message.mid.value_or(-1));
        gotMine.append(message.isMe);
        QVERIFY(!message.text.isEmpty());
    }
    QCOMPARE(gotMids, mids);
    QCOMPARE(gotMine, mine);
}

void TestMessagesEndpoints::queryMessageHistoryFailures()
{
    m_fx->actAs(kDave);
    // An error object and a page that does not convert both end as an empty list. Only the log
    // tells them apart: a warning with the server's code here, a critical line for the parse
    // failure below.
    QTest::ignoreMessage(QtWarningMsg, "queryMessageHistory server error: PERMISSION_NOT_GROUP_MEMBER");
    QVERIFY(Fixture::wait(api().messages().queryMessageHistory(kDave, m_fx->password(), 0, 0, kLounge)).isEmpty());

    m_fx->answer(QStringLiteral("/message/history"), R"([{"mid":"seven"}])");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^queryMessageHistory parse failed"));
    QVERIFY(Fixture::wait(api().messages().queryMessageHistory(kDave, m_fx->password(), 0, 0, kBookClub)).isEmpty());
}

void TestMessagesEndpoints::pinnedMessages()
{
    // Only the owner and admins pin.
    QVERIFY(!Fixture::wait(api().messages().pinMessage(kDemo, m_fx->password(), kLounge, 5)));
    m_fx->actAs(kAdmin);
    QVERIFY(Fixture::wait(api().messages().pinMessage(kAdmin, m_fx->password(), kLounge, 5)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/pin_message")), parsed(R"({"gid":1,"mid":5})"));

    m_fx->actAs(kDemo);
    const QList<PinnedMessage> pins =
        Fixture::wait(api().messages().getPinnedMessages(kDemo, m_fx->password(), kLounge));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/pinned_messages")), parsed(R"({"gid":1})"));
    QCOMPARE(pins.size(), 1);
    QCOMPARE(pins[0].messageId, 5);
    QCOMPARE(pins[0].pinnedByUid, kAdmin);
    QVERIFY(pins[0].createdAt > 0);
    // demo may list the pins but not remove one. The call takes the pin's own id, not the id of
    // the pinned message.
    QVERIFY(!Fixture::wait(api().messages().unpinMessage(kDemo, m_fx->password(), kLounge, pins[0].pinId)));

    m_fx->actAs(kAdmin);
    QVERIFY(Fixture::wait(api().messages().unpinMessage(kAdmin, m_fx->password(), kLounge, pins[0].pinId)));
    // The server hands out the pin id, so the expected text is built from the value just read and
    // cannot be a fixed literal.
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/group/unpin_message")),
             dumpJson(OvJson{{"gid", 1}, {"pin_id", pins[0].pinId}}));
    // A failed call gives an empty list too, so this check has weight only together with the true
    // that unpinMessage() returned above.
    QVERIFY(Fixture::wait(api().messages().getPinnedMessages(kAdmin, m_fx->password(), kLounge)).isEmpty());

    // A pin list that does not convert is an empty list.
    m_fx->answer(QStringLiteral("/group/pinned_messages"), R"([{"pin_id":1}])");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^getPinnedMessages parse failed"));
    QVERIFY(Fixture::wait(api().messages().getPinnedMessages(kAdmin, m_fx->password(), kLounge)).isEmpty());
}

void TestMessagesEndpoints::redirectMessages()
{
    const std::optional<OvJson> reply = Fixture::wait(api().messages().redirectMessages(
        kDemo, m_fx->password(), QStringLiteral("U10002"), {4, 5}, QStringLiteral("fwd-1")));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/message/redirect")),
             parsed(R"({"recipient":"U10002","mids":[4,5],"client_mid":"fwd-1"})"));
    QVERIFY(reply && reply->contains("mid"));

    const QList<ChatMessage> history =
        Fixture::wait(api().messages().queryMessageHistory(kDemo, m_fx->password(), kAlice));
    QVERIFY(!history.isEmpty());
    const ChatMessage& forward = history.last();
    // The forward is read back as the newest message of the private conversation, and its id has
    // to be the one in the reply.
    QCOMPARE(forward.mid, (*reply)["mid"].get<qint64>());
    QCOMPARE(forward.type, MessageType::mergedForward);
    QVERIFY(forward.mergedForward);
    // Messages 4 and 5 went out together as one message holding both, so index 1 is message 5.
    // They come from G1, hence sourceIsGroup.
    QCOMPARE(forward.mergedForward->messages.size(), 2);
    QCOMPARE(forward.mergedForward->messages[1].content, QStringLiteral("Hello everyone."));
    QVERIFY(forward.mergedForward->sourceIsGroup);

    // An error object comes back as it is; messages the user cannot see are refused.
    m_fx->actAs(kDave);
    // An optional that holds a value does not mean success here: the caller has to look for the
    // error key. An empty optional is left for a reply that is missing or no object, as the rows
    // in failureValues_data() show.
    const std::optional<OvJson> refused = Fixture::wait(api().messages().redirectMessages(
        kDave, m_fx->password(), QStringLiteral("U10002"), {4}, QStringLiteral("fwd-2")));
    QVERIFY(refused);
    QCOMPARE(jsonString(*refused, "error"), QStringLiteral("PERMISSION_NOT_GROUP_MEMBER"));
}

void TestMessagesEndpoints::recallAndOriginal()
{
    // A member may not recall someone else's message, nor read its original.
    m_fx->actAs(kBob);
    QVERIFY(!Fixture::wait(api().messages().recallMessage(kBob, m_fx->password(), 6)));

    m_fx->actAs(kDemo);
    const std::optional<OvJson> recalled = Fixture::wait(api().messages().recallMessage(kDemo, m_fx->password(), 6));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/message/recall")), parsed(R"({"mid":6})"));
    QVERIFY(recalled);
    QVERIFY((*recalled)["mid"] == OvJson(6));
    // The recalled record keeps its id but loses its text, and fromMessageRecord() marks it as
    // deleted. The text can still be had through getRecalledOriginal(), by demo but not by bob.
    QCOMPARE(jsonString(*recalled, "content"), QString());
    QVERIFY(ChatMessage::fromMessageRecord(*recalled, kDemo).isDeleted);
    QVERIFY(!Fixture::wait(api().messages().recallMessage(kDemo, m_fx->password(), 6))); // already recalled

    const std::optional<OvJson> original =
        Fixture::wait(api().messages().getRecalledOriginal(kDemo, m_fx->password(), 6));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/message/recalled_original")), parsed(R"({"mid":6})"));
    QVERIFY(original);
    QCOMPARE(jsonString(*original, "content"), QStringLiteral("Hi all, demo here."));

    m_fx->actAs(kBob);
    QVERIFY(!Fixture::wait(api().messages().getRecalledOriginal(kBob, m_fx->password(), 6)));

    // The recall reaches other members' sync as an event of the stream.
    const auto batch = Fixture::waitResult(
        api().messages().syncMessages(kBob, m_fx->password(), QStringLiteral("G1"), std::nullopt, 2, 50));
    QVERIFY(batch.value);
    // Bob asks for what follows sequence 2. Message 6 at sequence 3 comes back blanked and marked
    // as deleted, and after it comes a message of its own for the recall, which names 6 as its
    // target.
    QCOMPARE(batch.value->messages.size(), 2);
    QVERIFY(batch.value->messages[0].isDeleted);
    QCOMPARE(batch.value->messages[0].text, QString());
    QCOMPARE(batch.value->messages[1].eventKind, QStringLiteral("recall"));
    QCOMPARE(batch.value->messages[1].eventTargetMid, 6);

    // Only a success-flag reply with a message object is a result.
    m_fx->answer(QStringLiteral("/message/recall"), R"({"success":true,"message":"gone"})");
    QVERIFY(!Fixture::wait(api().messages().recallMessage(kBob, m_fx->password(), 5)));
    // Here the message object is present and the flag is missing; in the reply before, the flag
    // was there and message was plain text.
    m_fx->answer(QStringLiteral("/message/recall"), R"({"message":{"mid":5}})");
    QVERIFY(!Fixture::wait(api().messages().recallMessage(kBob, m_fx->password(), 5)));
}

void TestMessagesEndpoints::readReceipts()
{
    // Switches to the reader first so that password() fits the uid. The receipt queries below can
    // then change users freely without an actAs() of their own.
    const auto receipt = [&](qint64 reader, const QString& room, qint64 mid) {
        m_fx->actAs(reader);
        return Fixture::wait(api().messages().queryReadReceipt(reader, m_fx->password(), room, mid));
    };
    // Opening the conversation (its newest history page) reads it; a sync does not.
    const auto readRoom = [&](qint64 reader, const QString& room) {
        m_fx->actAs(reader);
        // QVERIFY inside a lambda returns only from the lambda, which must therefore return void.
        // A failure here is recorded, but the test goes on after the readRoom() call.
        QVERIFY(Fixture::waitResult(api().messages().syncMessages(reader, m_fx->password(), room, std::nullopt, 0, 50))
                    .value);
        // Cuts off the leading letter to get the id: U10001 becomes target 10001 without a group,
        // and G1 becomes target 0 with group 1.
        const qint64 id = room.mid(1).toLongLong();
        const bool group = room.startsWith(u'G');
        QVERIFY(!Fixture::wait(api().messages().queryMessageHistory(reader, m_fx->password(), group ? 0 : id, 0,
                                                                    group ? std::optional<qint64>(id) : std::nullopt))
                     .isEmpty());
    };

    std::optional<OvReadReceipt> unread = receipt(kDemo, QStringLiteral("U10002"), 3);
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/message/read_receipt")),
             parsed(R"({"room_id":"U10002","mid":3})"));
    QVERIFY(unread);
    QCOMPARE(unread->readerLastSeq, 0);
    QVERIFY(!unread->hidden);

    // A private room is named after the partner, so alice opens U10001 while demo asks about
    // U10002, and both mean the same conversation. Opening it takes readerLastSeq from 0 to 3, the
    // sequence of its last message.
    readRoom(kAlice, QStringLiteral("U10001"));
    const std::optional<OvReadReceipt> read = receipt(kDemo, QStringLiteral("U10002"), 3);
    QVERIFY(read);
    QCOMPARE(read->readerLastSeq, 3);

    m_fx->actAs(kAlice);
    QVERIFY(Fixture::wait(api().users().changePrivacy(kAlice, m_fx->password(), false, std::nullopt)));
    // After alice's privacy change there is still a receipt, but it is hidden and its sequence is
    // back at 0. That 0 does not mean unread, so hidden has to be looked at before readerLastSeq.
    const std::optional<OvReadReceipt> hidden = receipt(kDemo, QStringLiteral("U10002"), 3);
    QVERIFY(hidden);
    QVERIFY(hidden->hidden);
    QCOMPARE(hidden->readerLastSeq, 0);

    // For a group it is readCount that matters: bob and carol have opened G1, which gives 2.
    readRoom(kBob, QStringLiteral("G1"));
    readRoom(kCarol, QStringLiteral("G1"));
    const std::optional<OvReadReceipt> group = receipt(kDemo, QStringLiteral("G1"), 6);
    QVERIFY(group);
    QCOMPARE(group->readCount, 2);

    // The message must be in the room; a room of someone else's is refused.
    QVERIFY(!receipt(kDemo, QStringLiteral("G1"), 7));
    QVERIFY(!receipt(kDave, QStringLiteral("G1"), 6));
}

void TestMessagesEndpoints::queryReadReceiptNeedsSuccessFlag()
{
    // A reply without success true gives no receipt, even though the count in it is usable.
    m_fx->answer(QStringLiteral("/message/read_receipt"), R"({"read_count":3})");
    QVERIFY(!Fixture::wait(api().messages().queryReadReceipt(kDemo, m_fx->password(), QStringLiteral("G1"), 6)));
    // The fraction is cut off and not rounded, so 2.9 reads as 2. hidden is set only by a JSON
    // true, so 1 reads as false. Neither spoils the reply, whereas the count given as a string
    // further down does.
    m_fx->answer(QStringLiteral("/message/read_receipt"), R"({"success":true,"read_count":2.9,"hidden":1})");
    const std::optional<OvReadReceipt> receipt =
        Fixture::wait(api().messages().queryReadReceipt(kDemo, m_fx->password(), QStringLiteral("G1"), 6));
    QVERIFY(receipt);
    QCOMPARE(receipt->readCount, 2);
    QVERIFY(!receipt->hidden);
    m_fx->answer(QStringLiteral("/message/read_receipt"), R"({"success":true,"read_count":"2"})");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^queryReadReceipt parse failed"));
    QVERIFY(!Fixture::wait(api().messages().queryReadReceipt(kDemo, m_fx->password(), QStringLiteral("G1"), 6)));
}

void TestMessagesEndpoints::chatListAndPreferences()
{
    std::optional<QList<OvChatListItem>> rows = Fixture::wait(api().messages().queryChatList(kDemo, m_fx->password()));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/chat/list")), QStringLiteral("{}"));
    QVERIFY(rows);
    QStringList rooms;
    for (const OvChatListItem& row : *rows)
        rooms << row.roomId;
    QCOMPARE(rooms, QStringList({"G2", "G1", "U10002"})); // newest last message first

    // The rows are taken by index and rely on the order checked just above: 0 is G2, 1 is G1 and 2
    // is the conversation with alice.
    const OvChatListItem& direct = (*rows)[2];
    QCOMPARE(direct.roomType, QStringLiteral("direct"));
    QCOMPARE(direct.partnerUid, kAlice);
    QCOMPARE(direct.username, QStringLiteral("alice"));
    QCOMPARE(direct.avatar, QStringLiteral("/avatar/get_avatar/user/10002"));
    QCOMPARE(direct.lastContent, QStringLiteral("Great. See you in the Lounge."));
    QCOMPARE(direct.lastMid, 3);
    QCOMPARE(direct.lastSeq, 3);
    QCOMPARE(direct.lastTime, 1735725720.0);
    QVERIFY(direct.isFriend);
    QCOMPARE(direct.unreadCount, 1);
    QVERIFY(!direct.isPinned);
    const OvChatListItem& lounge = (*rows)[1];
    QCOMPARE(lounge.roomType, QStringLiteral("group"));
    QCOMPARE(lounge.username, QStringLiteral("Orvane Lounge"));
    QCOMPARE(lounge.partnerUid, 0);
    QCOMPARE(lounge.unreadCount, 2);

    // Only the fields that are set go into the request, so notify_level and description do not
    // appear in the expected text.
    OvChatPreferenceUpdate update;
    update.isPinned = true;
    update.alias = QStringLiteral("Al");
    QVERIFY(Fixture::wait(
        api().messages().updateChatPreference(kDemo, m_fx->password(), QStringLiteral("U10002"), update)));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/chat/preferences/update")),
             parsed(R"({"room_id":"U10002","is_pinned":true,"alias":"Al"})"));
    QVERIFY(Fixture::wait(api().messages().updateChatPreference(
        kDemo, m_fx->password(), QStringLiteral("G1"), OvChatPreferenceUpdate{{}, 2, {}, QStringLiteral("work")})));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/chat/preferences/update")),
             parsed(R"({"room_id":"G1","notify_level":2,"description":"work"})"));
    // Without an update the request holds nothing but the room id, and it still counts as a
    // success.
    QVERIFY(Fixture::wait(api().messages().updateChatPreference(kDemo, m_fx->password(), QStringLiteral("U10005"))));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/chat/preferences/update")), parsed(R"({"room_id":"U10005"})"));

    m_fx->actAs(kDave);
    QVERIFY(
        !Fixture::wait(api().messages().updateChatPreference(kDave, m_fx->password(), QStringLiteral("G1"), update)));

    m_fx->actAs(kDemo);
    // Fetched again to show that the preferences were stored and not merely acknowledged. Index 2
    // is still alice's row, so pinning a conversation does not move it in this list.
    rows = Fixture::wait(api().messages().queryChatList(kDemo, m_fx->password()));
    QVERIFY(rows);
    QCOMPARE((*rows)[2].isPinned, true);
    QCOMPARE((*rows)[2].alias, QStringLiteral("Al"));
    QCOMPARE((*rows)[1].notifyLevel, 2);
    QCOMPARE((*rows)[1].description, QStringLiteral("work"));
}

// Null and an empty list are kept apart: [] means that there are no conversations, while an error
// object, something that is no list or a single bad row gives null. In the row with the numeric
// room id, the good entry U1 is lost together with the bad one.
void TestMessagesEndpoints::chatListReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("rows"); // -1: null
    QTest::addColumn<QString>("log");

    QTest::newRow("no conversations") << QByteArray("[]") << 0 << QString();
    QTest::newRow("error object") << QByteArray(R"({"error":"SERVER_ERROR"})") << -1
                                  << "queryChatList server error: SERVER_ERROR";
    QTest::newRow("room id that is a number")
        << QByteArray(R"([{"room_id":"U1"},{"room_id":5}])") << -1 << "queryChatList parse failed";
    QTest::newRow("mistyped dropped key")
        << QByteArray(R"([{"room_id":"U1","last_sender_uid":"1"}])") << -1 << "queryChatList parse failed";
    QTest::newRow("not a list") << QByteArray(R"({"rooms":[]})") << -1 << "queryChatList parse failed";
    QTest::newRow("row without room type") << QByteArray(R"([{"room_id":"U1","last_time":1.5}])") << 1 << QString();
}

void TestMessagesEndpoints::chatListReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, rows);
    QFETCH(QString, log);

    m_fx->answer(QStringLiteral("/chat/list"), reply);
    // The wording of the log column picks the level: a server error is a warning and is matched in
    // full, while a parse failure is critical and is matched only by its beginning. An empty log
    // announces nothing.
    if (log.contains(u"server error")) QTest::ignoreMessage(QtWarningMsg, qPrintable(log));
    if (log.contains(u"parse failed")) QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^" + log));
    const std::optional<QList<OvChatListItem>> list =
        Fixture::wait(api().messages().queryChatList(kDemo, m_fx->password()));
    // Null becomes -1, so it cannot be mistaken for a list with zero rows.
    QCOMPARE(list ? int(list->size()) : -1, rows);
    if (rows == 1) {
        // A missing room_type reads as direct, while a missing last_mid stays unset and does not
        // turn into 0.
        QCOMPARE((*list)[0].roomType, QStringLiteral("direct"));
        QCOMPARE((*list)[0].lastTime, 1.5);
        QVERIFY(!(*list)[0].lastMid);
    }
}

void TestMessagesEndpoints::mentionCandidates()
{
    const QList<OvJson> users = Fixture::wait(api().messages().getMentionCandidates(kDemo, m_fx->password()));
    QCOMPARE(m_fx->lastEndpointText(QStringLiteral("/auth/mention_candidates")), QStringLiteral("{}"));
    QList<qint64> uids;
    for (const OvJson& user : users)
        uids.append(user["uid"].get<qint64>());
    // demo, who is asking, is not among the candidates. mallory is, although that account is
    // banned from sending in sendMessageOutcome_data().
    QCOMPARE(uids, QList<qint64>({kAdmin, kAlice, kBob, kCarol, kDave, kMallory}));
    QCOMPARE(jsonString(users[1], "username"), QStringLiteral("alice"));

    // One element that is no object costs the whole list, including the good entry before it.
    m_fx->answer(QStringLiteral("/auth/mention_candidates"), R"([{"uid":1},2])");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^getMentionCandidates parse failed"));
    QVERIFY(Fixture::wait(api().messages().getMentionCandidates(kDemo, m_fx->password())).isEmpty());
}

// A probe makes one call and gives true when the result is that method's failure value, which may
// be false, an empty optional or an empty list. Each row joins a probe with the path its call
// posts to; a wrong path would leave the server's normal answer in place.
void TestMessagesEndpoints::failureValues_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reply"); // empty: no reply at all
    QTest::addColumn<Probe>("probe");

    // Taken from the static passwordOf(), because this function runs before init() makes the
    // fixture for its rows. The probes capture the password by value, since they run after this
    // function has returned.
    const QString pw = Fixture::passwordOf(kAdmin);
    const Probe pin = [pw](Fixture&) { return !Fixture::wait(api().messages().pinMessage(kAdmin, pw, kLounge, 5)); };
    const Probe unpin = [pw](Fixture&) {
        return !Fixture::wait(api().messages().unpinMessage(kAdmin, pw, kLounge, 1));
    };
    const Probe pins = [pw](Fixture&) {
        return Fixture::wait(api().messages().getPinnedMessages(kAdmin, pw, kLounge)).isEmpty();
    };
    const Probe redirect = [pw](Fixture&) {
        return !Fixture::wait(
            api().messages().redirectMessages(kAdmin, pw, QStringLiteral("G1"), {4}, QStringLiteral("f")));
    };
    const Probe recall = [pw](Fixture&) { return !Fixture::wait(api().messages().recallMessage(kAdmin, pw, 4)); };
    const Probe original = [pw](Fixture&) {
        return !Fixture::wait(api().messages().getRecalledOriginal(kAdmin, pw, 4));
    };
    const Probe receipt = [pw](Fixture&) {
        return !Fixture::wait(api().messages().queryReadReceipt(kAdmin, pw, QStringLiteral("G1"), 4));
    };
    const Probe chatList = [pw](Fixture&) { return !Fixture::wait(api().messages().queryChatList(kAdmin, pw)); };
    const Probe preference = [pw](Fixture&) {
        return !Fixture::wait(
            api().messages().updateChatPreference(kAdmin, pw, QStringLiteral("G1"), {true, {}, {}, {}}));
    };
    const Probe mentions = [pw](Fixture&) {
        return Fixture::wait(api().messages().getMentionCandidates(kAdmin, pw)).isEmpty();
    };
    const Probe history = [pw](Fixture&) {
        return Fixture::wait(api().messages().queryMessageHistory(kAdmin, pw, 0, 0, kLounge)).isEmpty();
    };

    QTest::newRow("pinMessage, no reply") << "/group/pin_message" << QByteArray() << pin;
    // Success is not read loosely: a lower-case true here and a quoted "True" for unpinning
    // further down both count as failure.
    QTest::newRow("pinMessage, lower-case true") << "/group/pin_message" << QByteArray("true") << pin;
    QTest::newRow("unpinMessage, no reply") << "/group/unpin_message" << QByteArray() << unpin;
    QTest::newRow("unpinMessage, quoted True") << "/group/unpin_message" << QByteArray("\"True\"") << unpin;
    QTest::newRow("getPinnedMessages, no reply") << "/group/pinned_messages" << QByteArray() << pins;
    QTest::newRow("redirectMessages, no reply") << "/message/redirect" << QByteArray() << redirect;
    QTest::newRow("redirectMessages, array") << "/message/redirect" << QByteArray("[]") << redirect;
    QTest::newRow("recallMessage, no reply") << "/message/recall" << QByteArray() << recall;
    QTest::newRow("getRecalledOriginal, no reply") << "/message/recalled_original" << QByteArray() << original;
    // The message object is there, but success false outweighs it.
    QTest::newRow("getRecalledOriginal, refusal")
        << "/message/recalled_original" << QByteArray(R"({"success":false,"message":{"mid":4}})") << original;
    QTest::newRow("queryReadReceipt, no reply") << "/message/read_receipt" << QByteArray() << receipt;
    QTest::newRow("queryChatList, no reply") << "/chat/list" << QByteArray() << chatList;
    QTest::newRow("updateChatPreference, no reply") << "/chat/preferences/update" << QByteArray() << preference;
    QTest::newRow("updateChatPreference, False") << "/chat/preferences/update" << QByteArray("False") << preference;
    QTest::newRow("getMentionCandidates, no reply") << "/auth/mention_candidates" << QByteArray() << mentions;
    QTest::newRow("queryMessageHistory, no reply") << "/message/history" << QByteArray() << history;
}

void TestMessagesEndpoints::failureValues()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, reply);
    QFETCH(Probe, probe);

    m_fx->actAs(kAdmin);
    // An empty reply column means that the reply is dropped, and then the log line about the
    // failed request is expected too. The path goes into the pattern unescaped, which works
    // because these paths hold only letters, slashes and underscores.
    if (reply.isEmpty()) {
        m_fx->dropNextReply(path);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^secretPost " + path + " failed"));
    } else {
        m_fx->answer(path, reply);
    }
    QVERIFY(probe(*m_fx));
    // A probe would also give true if its call failed before sending anything. At least one
    // request for the path shows that the call got as far as the server.
    QVERIFY(m_fx->server().requestCount(path) >= 1);
}

ORVANE_TEST_GUILESS_MAIN(TestMessagesEndpoints)
#include "tst_api_messages_endpoints.moc"
