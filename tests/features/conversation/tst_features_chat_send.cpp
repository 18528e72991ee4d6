// Sending text from a real conversation view against the test server: the
// optimistic row, the socket send and its acknowledgement, the one HTTP
// fallback, refused acknowledgements, a refused socket, failed sends and
// resending them all; text and reply quotes on their way to a second account
// and back, into the local store and out of it again.
#include "support/chat_screen_window.h"
#include "support/conversation_test_fixture.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_message_sender.h"
#include "features/conversation/conversation_screens.h"
#include "features/conversation/failed_messages_bar.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "shell/route_screen_registry.h"
#include "storage/local_message_store.h"

using convtest::Fixture;

namespace {

std::unique_ptr<ChatDetailScreen> openBob(Fixture& f)
{
    return convtest::openBobScreen(f);
}

// Real key events take the same path as a user's typing, including the typing notices and Return
// as the send key. The field needs the focus first. Text with line breaks is better pasted, as the
// character test does.
void typeAndEnter(ChatDetailScreen& screen, const QString& text)
{
    MentionTextField* field = screen.inputBar()->field();
    field->setFocus();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The pointer leads into the model's own data and is good only until the rows change, so callers
// ask again after each wait. An empty list gives null.
const ChatMessage* lastRow(ChatDetailScreen& screen)
{
    MessageListModel* model = screen.messageList()->listModel();
    return model->rowCount() ? &model->messageAt(model->rowCount() - 1) : nullptr;
}

// Reads the service's list and not the painted model, so the result doesn't depend on the view
// having caught up. A client id that isn't there gives no status, which callers must tell apart
// from pending.
std::optional<MessageStatus> statusOf(const QString& room, const QString& clientMid)
{
    for (const ChatMessage& m : ChatDataService::instance().history().getMessages(room)) {
        if (m.clientMid == clientMid) return m.status;
    }
    return std::nullopt;
}

// The stored copy of a message of the room, read back from the database.
std::optional<ChatMessage> storedCopy(const QString& room, qint64 mid)
{
    // Loads the whole room from the database at each call, with waitFor() running the event loop
    // until the query is done. That makes it fit for polling, since writes still on their way can
    // finish meanwhile.
    for (const ChatMessage& m : QCoro::waitFor(LocalMessageStore::instance().loadAllMessages(room))) {
        if (m.mid == mid) return m;
    }
    return std::nullopt;
}

// An own message has no server id until it is acknowledged, so it can't be found here before then;
// statusOf() with the client id covers that time.
std::optional<ChatMessage> cachedByMid(const QString& room, qint64 mid)
{
    for (const ChatMessage& m : ChatDataService::instance().history().getMessages(room)) {
        if (m.mid == mid) return m;
    }
    return std::nullopt;
}

} // namespace

// Each test signs in with its own fixture and opens its own screen. A function ending in _data
// supplies the rows for the test of the same name, which runs once per row.
class TestFeaturesChatSend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void socketSendIsAcknowledgedInTheSameRow();
    void acknowledgementOutcome_data();
    void acknowledgementOutcome();
    void deliveredMessageIsNeverResent();
    void blankInputSendsNothing();
    void typingStartsOnceAndStopsAfterSending();
    void refusedSocketSendsOverHttpAtOnce();
    void failedSendsRestoreTextAndRetryAllInOrder();
    void resentMessageTakesItsPlaceAfterLaterSends();
    void textKeepsItsCharactersBothWays_data();
    void textKeepsItsCharactersBothWays();
    void replyQuoteTravelsAndStays();
};

void TestFeaturesChatSend::socketSendIsAcknowledgedInTheSameRow()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBob(f);
    QVERIFY(screen);
    MessageListModel* model = screen->messageList()->listModel();
    // Attached before the message is typed, so the counts cover the whole way from the pending row
    // to the acknowledged one.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    typeAndEnter(*screen, QStringLiteral("hi"));
    // These checks run without waiting: the field is emptied and the pending row is there as soon
    // as Return has been handled, before any answer from the server.
    QCOMPARE(screen->composerText(), QString());
    QVERIFY(lastRow(*screen));
    const QString clientMid = lastRow(*screen)->clientMid.value_or(QString());
    QVERIFY(QRegularExpression(QStringLiteral("^c\\d+$")).match(clientMid).hasMatch());
    QCOMPARE(lastRow(*screen)->status, MessageStatus::pending);
    QCOMPARE(lastRow(*screen)->text, QStringLiteral("hi"));
    // The row number is kept so that the acknowledgement can be shown to land in this very row.
    const int row = model->rowCount() - 1;

    QTRY_COMPARE(f.plainPackets().size(), 1);
    const OvJson packet = f.plainPackets().first();
    QCOMPARE(jsonString(packet, "client_mid").value_or(QString()), clientMid);
    QCOMPARE(fromStd(packet["content"]["plain"].get<std::string>()), QStringLiteral("hi"));

    QTRY_COMPARE(model->messageAt(row).status, MessageStatus::sent);
    // The key stays the client id even though the message now has a server id. If it changed, the
    // view would lose track of the row it belongs to.
    QCOMPARE(model->keyAt(row), clientMid);
    QVERIFY(model->messageAt(row).mid.has_value());
    QCOMPARE(resets.count(), 0);
    // One insertion for the pending row and none for the acknowledgement, which has to arrive as a
    // data change. A second insertion would mean the message was shown twice.
    QCOMPARE(inserted.count(), 1);
    QVERIFY(changed.count() >= 1);
    // The timer then finds the message settled and sends nothing.
    QTest::qWait(500);
    QCOMPARE(f.httpSends().size(), 0);
    // Either the timer is gone or it has fired and is recorded as dealt with. The record says that
    // the timer ran, not that a request was made, as deliveredMessageIsNeverResent() shows with no
    // HTTP send at all.
    QVERIFY(!screen->controller()->sender()->hasAckTimer(clientMid) ||
            screen->controller()->sender()->ackFallbackSent().contains(clientMid));
}

void TestFeaturesChatSend::acknowledgementOutcome_data()
{
    QTest::addColumn<QString>("failCode"); // empty: the acknowledgement is withheld
    QTest::addColumn<QString>("snackbar");
    QTest::addColumn<int>("httpSends");
    // The status travels as an int and is converted back by comparison, so the enum needs no
    // registration as a column type.
    QTest::addColumn<int>("finalStatus");
    // Silence and refusal are treated differently: without an answer the message may be lost and
    // is sent once over HTTP, while a refusal is final and leads to no second send.
    QTest::newRow("withheld: one HTTP fallback") << ""
                                                 << "" << 1 << int(MessageStatus::sent);
    QTest::newRow("rate_limited") << "rate_limited"
                                  << "You are sending messages too fast" << 0 << int(MessageStatus::failed);
    QTest::newRow("banned") << "banned"
                            << "You have been banned and cannot send messages" << 0 << int(MessageStatus::failed);
    QTest::newRow("not_friends") << "not_friends"
                                 << "You are not friends with this user" << 0 << int(MessageStatus::failed);
    QTest::newRow("not_group_member") << "not_group_member"
                                      << "You are not a member of this group" << 0 << int(MessageStatus::failed);
    QTest::newRow("message_too_long") << "message_too_long"
                                      << "Message is too long" << 0 << int(MessageStatus::failed);
    // A code without a text of its own falls back to the general message, so the user is told
    // about codes the client doesn't know, too.
    QTest::newRow("other code") << "server_error"
                                << "Send failed" << 0 << int(MessageStatus::failed);
}

void TestFeaturesChatSend::acknowledgementOutcome()
{
    QFETCH(QString, failCode);
    QFETCH(QString, snackbar);
    QFETCH(int, httpSends);
    QFETCH(int, finalStatus);
    Fixture f;
    QVERIFY(f.startOnline());
    // The server's behaviour is set before the screen opens and the message goes out, so the first
    // acknowledgement is already affected.
    if (failCode.isEmpty())
        f.ws().behaviour().withholdAcks = true;
    else
        f.ws().behaviour().failAcksWith = failCode;
    auto screen = openBob(f);
    QVERIFY(screen);

    typeAndEnter(*screen, QStringLiteral("hello there"));
    const QString clientMid = lastRow(*screen)->clientMid.value_or(QString());
    QTRY_COMPARE(f.plainPackets().size(), 1);
    if (!snackbar.isEmpty()) QTRY_COMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), snackbar);
    // A message that can't be found reads as pending here. No row of the table expects pending, so
    // the wait goes on and a lost message ends in a failure.
    QTRY_COMPARE(int(statusOf(f.bobRoom(), clientMid).value_or(MessageStatus::pending)), finalStatus);
    // Wait well past the timer: at most the one fallback, with the same client id and content.
    QTest::qWait(4 * int(ChatMessageSender::ackTimeout().count()));
    const QList<OvJson> sends = f.httpSends();
    QCOMPARE(sends.size(), httpSends);
    for (const OvJson& body : sends) {
        // The same client id in both sends is what lets the server recognise the fallback as the
        // same message.
        QCOMPARE(jsonString(body, "client_mid").value_or(QString()), clientMid);
        QCOMPARE(jsonString(body, "content").value_or(QString()), QStringLiteral("hello there"));
        // A plain text neither quotes nor forwards anything, and both fields say so with -1
        // instead of being left out.
        QCOMPARE(body["quote"].get<qint64>(), -1);
        QCOMPARE(body["forwarded"].get<qint64>(), -1);
    }
    // Checked again after the wait, since a late timer must not turn a failed message into a sent
    // one or the reverse.
    QCOMPARE(int(statusOf(f.bobRoom(), clientMid).value_or(MessageStatus::pending)), finalStatus);
    if (!failCode.isEmpty()) {
        // The bubble tells the code's text.
        QCOMPARE(lastRow(*screen)->ackError.value_or(QString()), failCode);
    }
}

void TestFeaturesChatSend::deliveredMessageIsNeverResent()
{
    Fixture f;
    QVERIFY(f.startOnline());
    f.ws().behaviour().withholdAcks = true;
    // The longer timeout leaves time to change the status before the timer fires. It has to be set
    // before the send, which starts the timer.
    ChatMessageSender::setAckTimeout(std::chrono::milliseconds(1500));
    auto screen = openBob(f);
    QVERIFY(screen);
    typeAndEnter(*screen, QStringLiteral("read already"));
    const QString clientMid = lastRow(*screen)->clientMid.value_or(QString());
    // Before the timer fires, the message is reported delivered.
    QList<ChatMessage> list = ChatDataService::instance().history().getMessages(f.bobRoom());
    // The list is a copy, so nothing has changed in the room until the whole list is set again
    // below. Only the status of the one message differs.
    for (ChatMessage& m : list) {
        if (m.clientMid == clientMid) m = m.copyWith({.status = MessageStatus::delivered});
    }
    ChatDataService::instance().history().setMessages(f.bobRoom(), list);
    // Waiting for the record of the timer proves that it ran and chose not to send. Checking only
    // that there were no requests could pass because the timer was still running. The five seconds
    // leave a margin over the 1500 ms.
    QTRY_VERIFY_WITH_TIMEOUT(screen->controller()->sender()->ackFallbackSent().contains(clientMid), 5000);
    QTest::qWait(200);
    QCOMPARE(f.httpSends().size(), 0);
    QCOMPARE(statusOf(f.bobRoom(), clientMid), std::optional<MessageStatus>(MessageStatus::delivered));
}

void TestFeaturesChatSend::blankInputSendsNothing()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBob(f);
    QVERIFY(screen);
    const int rows = screen->messageList()->listModel()->rowCount();
    screen->setComposerText(QStringLiteral("  \n  "));
    QTest::keyClick(screen->inputBar()->field(), Qt::Key_Return);
    // Blank text is refused, not sent and thrown away, so the field must keep exactly what was in
    // it.
    QCOMPARE(screen->composerText(), QStringLiteral("  \n  "));
    QCOMPARE(screen->messageList()->listModel()->rowCount(), rows);
    // A wrongly sent packet would need a moment to reach the server, so the zero is checked only
    // after a pause.
    QTest::qWait(100);
    QCOMPARE(f.plainPackets().size(), 0);
    QVERIFY(!screen->inputBar()->sendButton()->isEnabled());
}

void TestFeaturesChatSend::typingStartsOnceAndStopsAfterSending()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBob(f);
    QVERIFY(screen);
    // Counts the packets of one type addressed to bob's room as the server received them. Checking
    // the room as well keeps notices for another conversation out of the count.
    const auto count = [&f](const char* type) {
        int n = 0;
        for (const auto& received : f.ws().received()) {
            if (jsonString(received.packet, "type") == QString::fromLatin1(type) &&
                jsonString(received.packet, "room_id") == QStringLiteral("U") + QString::number(f.bob))
                ++n;
        }
        return n;
    };
    MentionTextField* field = screen->inputBar()->field();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("h"));
    QTRY_COMPARE(count("typing.start"), 1);
    // Four more letters in a row belong to the same spell of typing and must not announce it
    // again.
    QTest::keyClicks(field, QStringLiteral("ello"));
    QTest::qWait(100);
    QCOMPARE(count("typing.start"), 1);
    // Shows that the stop comes from sending and not from a short break in typing.
    QCOMPARE(count("typing.stop"), 0);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(count("typing.stop"), 1);
}

void TestFeaturesChatSend::refusedSocketSendsOverHttpAtOnce()
{
    Fixture f;
    QVERIFY(f.startOnline(/*refuseSocket=*/true));
    QVERIFY(!f.socket().isAuthenticated());
    auto screen = openBob(f);
    QVERIFY(screen);
    typeAndEnter(*screen, QStringLiteral("over http"));
    const QString clientMid = lastRow(*screen)->clientMid.value_or(QString());
    // With no socket there is no acknowledgement to wait for. A timer here could send the message
    // a second time over HTTP.
    QVERIFY(!screen->controller()->sender()->hasAckTimer(clientMid));
    QTRY_COMPARE(f.httpSends().size(), 1);
    QCOMPARE(jsonString(f.httpSends().first(), "client_mid").value_or(QString()), clientMid);
    QTRY_COMPARE(statusOf(f.bobRoom(), clientMid), std::optional<MessageStatus>(MessageStatus::sent));
    // The message must go one way only, so nothing may have reached the socket as well.
    QCOMPARE(f.plainPackets().size(), 0);
}

void TestFeaturesChatSend::failedSendsRestoreTextAndRetryAllInOrder()
{
    Fixture f;
    QVERIFY(f.startOnline(/*refuseSocket=*/true));
    auto screen = openBob(f);
    QVERIFY(screen);
    ovtest::TestServer::Fault drop;
    drop.dropConnection = true;
    drop.times = 1000; // the client may retry a dropped request
    f.server().injectFault(QStringLiteral("/message/send"), drop);

    const QStringList texts{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    // The messages fail one after the other, each waited for, so that the failed list has a known
    // order for the retry.
    for (const QString& text : texts) {
        typeAndEnter(*screen, text);
        QTRY_COMPARE_WITH_TIMEOUT(screen->composerText(), text, 10000);
        QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), QStringLiteral("Send failed"));
        QCOMPARE(lastRow(*screen)->status, MessageStatus::failed);
        // A connection that drops gives no code from the server, so the client puts its own in the
        // place where a refusal's code would be.
        QCOMPARE(lastRow(*screen)->ackError.value_or(QString()), QStringLiteral("send.rejected"));
        // The failed text came back into the field. Without emptying it the next one would be
        // typed onto it and go out as "onetwo".
        screen->setComposerText(QString());
    }
    QCOMPARE(screen->failedMessages().size(), 3);
    QTRY_VERIFY(screen->failedBar()->isVisible());
    QCOMPARE(screen->failedBar()->countText(), QStringLiteral("3 messages not sent"));

    // A send that fails after the user typed something new leaves the new text alone.
    ovtest::TestServer::Fault slowDrop;
    slowDrop.dropConnection = true;
    // The delay keeps the request open for 300 ms, long enough for the test to put new text into
    // the field before the failure arrives.
    slowDrop.delayMs = 300;
    slowDrop.times = 1000;
    f.server().injectFault(QStringLiteral("/message/send"), slowDrop);
    // Takes away the earlier fault that drops at once, so that the delayed one set next is the one
    // the request meets.
    f.server().clearFaults();
    f.server().injectFault(QStringLiteral("/message/send"), slowDrop);
    typeAndEnter(*screen, QStringLiteral("four"));
    QCOMPARE(screen->composerText(), QString());
    screen->setComposerText(QStringLiteral("typing on"));
    // Four failed messages show that this failure has been handled, which makes the unchanged text
    // checked next meaningful.
    QTRY_COMPARE_WITH_TIMEOUT(screen->failedMessages().size(), 4, 10000);
    QCOMPARE(screen->composerText(), QStringLiteral("typing on"));
    f.server().clearFaults();

    // Earlier attempts may be among the requests already counted, so only those after this point
    // belong to the retry.
    const int before = f.httpSends().size();
    screen->failedBar()->retryAllButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(screen->failedMessages().isEmpty(), 10000);
    // A retried message leaves the failed list when it is sent again, before
    // the server has it: wait for the four sends to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(f.httpSends().size() - before >= 4, 10000);
    const QList<OvJson> sends = f.httpSends().mid(before);
    QStringList order;
    for (const OvJson& body : sends)
        order << jsonString(body, "content").value_or(QString());
    // The retry goes from the oldest to the newest. Comparing the whole list also catches a
    // message that was sent twice.
    QCOMPARE(order, QStringList({"one", "two", "three", "four"}));
    QTRY_VERIFY(!screen->failedBar()->isVisible());
    // Retrying works from the failed list alone and must not touch what the user is writing.
    QCOMPARE(screen->composerText(), QStringLiteral("typing on"));
}

// A message sent again goes below what was sent while it waited, where the
// server puts it (and where it stays when the room is opened again).
void TestFeaturesChatSend::resentMessageTakesItsPlaceAfterLaterSends()
{
    Fixture f;
    QVERIFY(f.startOnline(/*refuseSocket=*/true));
    auto screen = openBob(f);
    QVERIFY(screen);
    ovtest::TestServer::Fault drop;
    drop.dropConnection = true;
    drop.times = 1000;
    f.server().injectFault(QStringLiteral("/message/send"), drop);
    typeAndEnter(*screen, QStringLiteral("first"));
    QTRY_COMPARE_WITH_TIMEOUT(lastRow(*screen)->status, MessageStatus::failed, 10000);
    // Only the first message is meant to fail. The fault has to go before the second one is sent.
    f.server().clearFaults();
    // Empties the text that came back after the failure, so the second message doesn't start with
    // "first".
    screen->setComposerText(QString());
    typeAndEnter(*screen, QStringLiteral("second"));
    QTRY_COMPARE_WITH_TIMEOUT(lastRow(*screen)->status, MessageStatus::sent, 10000);

    screen->failedBar()->retryAllButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(screen->failedMessages().isEmpty(), 10000);
    // Collects the own messages only, from top to bottom, so that messages of the other side can't
    // disturb the comparison.
    const auto ownTexts = [&] {
        QStringList texts;
        const MessageListModel* model = screen->messageList()->listModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->messageAt(row).isMe) texts << model->messageAt(row).text;
        }
        return texts;
    };
    // The failed list empties when the retry starts, so the status of the last row is what tells
    // that the resent message has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(lastRow(*screen)->status, MessageStatus::sent, 10000);
    QCOMPARE(ownTexts(), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    // The server's order is the same.
    QCoro::waitFor(ChatDataService::instance().history().refreshMessagesForContact(f.bobRoom()));
    QTRY_COMPARE(ownTexts(), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
}

// Text with line breaks, quote marks and other characters goes out as it was
// typed (pasted), reaches the other account, the server's history and the
// local store unchanged, and text the other account sends comes in unchanged.
void TestFeaturesChatSend::textKeepsItsCharactersBothWays_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent"); // what the composer sends: trimmed, one LF per line break
    QTest::newRow("two lines") << QStringLiteral("first line\nsecond line")
                               << QStringLiteral("first line\nsecond line");
    // The text holds real backslashes in front of quote marks. Escaping it once too often or too
    // rarely on the way through JSON would change it.
    QTest::newRow("quote marks") << QStringLiteral("She said \"hi\" and 'bye' \\\"x\\\"")
                                 << QStringLiteral("She said \"hi\" and 'bye' \\\"x\\\"");
    QTest::newRow("CR LF pasted") << QStringLiteral("one\r\ntwo\r\nthree") << QStringLiteral("one\ntwo\nthree");
    QTest::newRow("trailing newline") << QStringLiteral("last line\n\n") << QStringLiteral("last line");
    // Trimming applies to the ends of the whole text only, so the blank line and the four spaces
    // inside must survive.
    QTest::newRow("blank line and indent")
        << QStringLiteral("a\n\n    indented") << QStringLiteral("a\n\n    indented");
    QTest::newRow("tab, braces, CJK, emoji") << QStringLiteral("x\t{y}\n你好 👍") << QStringLiteral("x\t{y}\n你好 👍");
    // The \\n here is a backslash followed by an n, two characters that must not turn into a line
    // break on the way.
    QTest::newRow("json look-alike") << QStringLiteral("{\"plain\": \"\\n\"}\n</script>")
                                     << QStringLiteral("{\"plain\": \"\\n\"}\n</script>");
}

void TestFeaturesChatSend::textKeepsItsCharactersBothWays()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    Fixture f;
    QVERIFY(f.startOnline());
    wspeer::Peer bob;
    // The second account connects before anything is sent, so that it gets the message pushed to
    // it live.
    QVERIFY(bob.connect(f.server(), f.bob));
    auto screen = openBob(f);
    QVERIFY(screen);

    // Out: pasted into the composer, sent with Enter.
    screen->inputBar()->field()->setFocus();
    screen->inputBar()->pasteText(typed);
    QTest::keyClick(screen->inputBar()->field(), Qt::Key_Return);
    const std::optional<OvJson> pushed = bob.waitForMessage(sent);
    QVERIFY2(pushed, "the other account never got the text as sent");
    // The server's id, read from the other side's copy, is the key to the same message in the
    // cache and in the database.
    const qint64 mid = pushed->at("mid").get<qint64>();
    QCOMPARE(fromStd(f.plainPackets().last()["content"]["plain"].get<std::string>()), sent);
    const QString key = ovtest::TestData::conversationKey(f.uid(), f.bobRoom());
    QCOMPARE(f.server().data().messages(key).last().content, sent);
    QTRY_VERIFY(cachedByMid(f.bobRoom(), mid));
    QCOMPARE(cachedByMid(f.bobRoom(), mid)->text, sent);
    // The cache and the database are filled at different moments, so each is waited for by itself.
    QTRY_VERIFY(storedCopy(f.bobRoom(), mid));
    QCOMPARE(storedCopy(f.bobRoom(), mid)->text, sent);

    // In: the other account's text exactly as it sent it.
    const QString clientMid = QStringLiteral("cbob") + QString::number(QDateTime::currentMSecsSinceEpoch());
    // The other account sends without a composer, so nothing is trimmed or converted: "last
    // line\n\n" must arrive with both line breaks. That is why the checks below compare with the
    // typed text and not the sent one.
    bob.sendText(QStringLiteral("U") + QString::number(f.uid()), typed, clientMid);
    const std::optional<OvJson> ack = bob.waitForAck(clientMid);
    QVERIFY(ack);
    const qint64 incoming = ack->at("mid").get<qint64>();
    QTRY_VERIFY(cachedByMid(f.bobRoom(), incoming));
    QCOMPARE(cachedByMid(f.bobRoom(), incoming)->text, typed);
    QTRY_VERIFY(storedCopy(f.bobRoom(), incoming));
    QCOMPARE(storedCopy(f.bobRoom(), incoming)->text, typed);

    // The search index holds the second line's words too.
    const QString lastLine = sent.section(u'\n', -1).trimmed();
    // Texts under three characters aren't looked up. The size counts UTF-16 units, so the last
    // line with two Chinese characters, a space and an emoji has 5 and is searched.
    if (lastLine.size() >= 3) {
        const QList<LocalMessageSearchResult> hits =
            QCoro::waitFor(LocalMessageStore::instance().searchAllRooms(lastLine));
        QVERIFY2(!hits.isEmpty(), qPrintable(lastLine));
    }

    // A fresh start reads both from the database and the server's history alike.
    screen.reset();
    ChatDataService::instance().resetForTests();
    QCoro::waitFor(ChatDataService::instance().init());
    QCoro::waitFor(ChatDataService::instance().history().refreshMessagesForContact(f.bobRoom()));
    // A message that is missing becomes an empty one here, so the comparison fails with a readable
    // text instead of reading an empty optional.
    QCOMPARE(cachedByMid(f.bobRoom(), mid).value_or(ChatMessage{}).text, sent);
    QCOMPARE(cachedByMid(f.bobRoom(), incoming).value_or(ChatMessage{}).text, typed);
}

// A reply carries its quote to the other account (the quoted id and its
// preview), keeps it in the local store and in the server's history, and a
// reply of the other account shows what it quotes; a fresh start keeps both.
void TestFeaturesChatSend::replyQuoteTravelsAndStays()
{
    Fixture f;
    QVERIFY(f.startOnline());
    wspeer::Peer bob;
    QVERIFY(bob.connect(f.server(), f.bob));
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const qint64 asked = f.addFromBob(QStringLiteral("Shall we meet at \"the pier\"?\nOr the station?"), now - 30);
    auto screen = openBob(f);
    QVERIFY(screen);
    // startReply() needs the question itself, and the next line reads it without a check, so it
    // must be in the cache first.
    QTRY_VERIFY(cachedByMid(f.bobRoom(), asked));

    // Out: a reply to bob's question.
    screen->startReply(*cachedByMid(f.bobRoom(), asked));
    typeAndEnter(*screen, QStringLiteral("The pier"));
    const std::optional<OvJson> pushed = bob.waitForMessage(QStringLiteral("The pier"));
    QVERIFY(pushed);
    // A packet without a quote reads as 0, which can't match the question's id and fails the
    // check.
    QCOMPARE(pushed->value("quote", qint64(0)), asked);
    QVERIFY(pushed->contains("quote_preview"));
    // The question has quote marks and a line break in it, so the preview also shows that quoted
    // text isn't flattened or cut at the first line.
    QCOMPARE(fromStd(pushed->at("quote_preview").value("content", std::string())),
             QStringLiteral("Shall we meet at \"the pier\"?\nOr the station?"));
    const qint64 reply = pushed->at("mid").get<qint64>();
    QTRY_VERIFY(storedCopy(f.bobRoom(), reply));
    std::optional<ChatMessage> stored = storedCopy(f.bobRoom(), reply);
    QCOMPARE(stored->quoteMid, std::optional<qint64>(asked));
    QVERIFY(stored->quotePreview);
    QCOMPARE(stored->quotePreview->content, QStringLiteral("Shall we meet at \"the pier\"?\nOr the station?"));

    // In: bob answers alice's reply, quoting it.
    bob.sendText(QStringLiteral("U") + QString::number(f.uid()), QStringLiteral("See you there"), QStringLiteral("cb1"),
                 reply);
    const std::optional<OvJson> ack = bob.waitForAck(QStringLiteral("cb1"));
    QVERIFY(ack);
    QCOMPARE(jsonString(*ack, "status").value_or(QString()), QStringLiteral("sent"));
    const qint64 answer = ack->at("mid").get<qint64>();
    QTRY_VERIFY(cachedByMid(f.bobRoom(), answer));
    std::optional<ChatMessage> received = cachedByMid(f.bobRoom(), answer);
    QVERIFY(received->quotePreview);
    QCOMPARE(received->quoteMid, std::optional<qint64>(reply));
    // The preview holds the text of the reply alone and not what the reply was quoting.
    QCOMPARE(received->quotePreview->content, QStringLiteral("The pier"));
    QVERIFY(!received->quotePreview->isMissing);
    // The message and its preview are both waited for, since the stored copy might be there before
    // its quote is.
    QTRY_VERIFY(storedCopy(f.bobRoom(), answer) && storedCopy(f.bobRoom(), answer)->quotePreview);

    // A quote of a message of another conversation is refused.
    const qint64 elsewhere = f.server().addUser(QStringLiteral("eve"), QStringLiteral("eve-password"));
    ovtest::TestMessage foreign;
    foreign.room = QStringLiteral("U") + QString::number(elsewhere);
    // The signed-in user wrote this to eve. Bob has no part in that conversation, though he does
    // share one with its author.
    foreign.senderUid = f.uid();
    foreign.content = QStringLiteral("not yours");
    const qint64 foreignMid = f.server().data().addMessage(foreign);
    bob.sendText(QStringLiteral("U") + QString::number(f.uid()), QStringLiteral("sneaky"), QStringLiteral("cb2"),
                 foreignMid);
    const std::optional<OvJson> refused = bob.waitForAck(QStringLiteral("cb2"));
    QVERIFY(refused);
    // The refusal comes as an acknowledgement with the status "failed", so the sender is told at
    // once and needn't wait for a timeout.
    QCOMPARE(jsonString(*refused, "status").value_or(QString()), QStringLiteral("failed"));

    // A fresh start: the server's history and the database both keep the quotes.
    screen.reset();
    ChatDataService::instance().resetForTests();
    QCoro::waitFor(ChatDataService::instance().init());
    QCoro::waitFor(ChatDataService::instance().history().refreshMessagesForContact(f.bobRoom()));
    // One message of each direction, because an own reply and a received one reach the store by
    // different ways.
    for (const qint64 mid : {reply, answer}) {
        const std::optional<ChatMessage> again = cachedByMid(f.bobRoom(), mid);
        QVERIFY(again && again->quotePreview);
        // A preview can exist and still be marked as missing its message, so its presence alone
        // isn't enough.
        QVERIFY(!again->quotePreview->isMissing);
        QVERIFY(!again->quotePreview->content.isEmpty());
    }
}

ORVANE_TEST_MAIN(TestFeaturesChatSend)
#include "tst_features_chat_send.moc"
