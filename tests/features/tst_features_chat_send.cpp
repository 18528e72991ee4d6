// Sending text from a real conversation view against the test server: the
// optimistic row, the socket send and its acknowledgement, the one HTTP
// fallback, refused acknowledgements, a refused socket, failed sends and
// resending them all.
#include "support/conversation_test_fixture.h"

#include "features/conversation/chat_input_bar.h"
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

using convtest::Fixture;

namespace {

// Opens "/chat/U<bob>" through the registered route screen as a shown window
// and waits for its first page.
std::unique_ptr<ChatDetailScreen> openBob(Fixture& f)
{
    // The factory is found by the route pattern, not by the concrete path. The path is only built
    // for the parsed state: for a bob with uid 42 it would be /chat/U42.
    registerConversationScreens();
    const auto factory = RouteScreenRegistry::instance().screenFactory(QStringLiteral("/chat/:roomId"));
    if (!factory) return nullptr;
    const RouteState state = RouteState::parse(QStringLiteral("/chat/") + f.bobRoom());
    QVariantMap args;
    args.insert(QStringLiteral("roomId"), f.bobRoom());
    // The factory's result is owned here. Each test declares its screen after its Fixture, so the
    // screen is destroyed before the server and session it uses.
    std::unique_ptr<ChatDetailScreen> screen(qobject_cast<ChatDetailScreen*>(factory(state, args)));
    if (!screen) return nullptr;
    screen->resize(800, 600);
    screen->show();
    // Both conditions matter: a row count or a spy set up before the newest page is in would also
    // see the rows of that page. On timeout the screen is destroyed and the caller gets null,
    // which it checks with QVERIFY.
    const bool ready = QTest::qWaitFor([&] { return screen->room().has_value() && screen->newestPageLoaded(); }, 10000);
    return ready ? std::move(screen) : nullptr;
}

// The keys go through the real input field, and Return is what sends. Typing adds to the text
// already there, so a test whose composer was refilled must empty it first.
void typeAndEnter(ChatDetailScreen& screen, const QString& text)
{
    MentionTextField* field = screen.inputBar()->field();
    field->setFocus();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The newest message is the model's last row. The pointer leads into the model and may dangle once
// the model changes, so tests call this again instead of keeping the result. It is null for an
// empty list.
const ChatMessage* lastRow(ChatDetailScreen& screen)
{
    MessageListModel* model = screen.messageList()->listModel();
    return model->rowCount() ? &model->messageAt(model->rowCount() - 1) : nullptr;
}

// Reads the data service and not the view's model, so it tells what is stored for the message. An
// empty result means that no message in the room has this client id. Callers that need a plain
// value turn that into pending.
std::optional<MessageStatus> statusOf(const QString& room, const QString& clientMid)
{
    for (const ChatMessage& m : ChatDataService::instance().getMessages(room)) {
        if (m.clientMid == clientMid) return m.status;
    }
    return std::nullopt;
}

} // namespace

// Each test builds its own Fixture and its own screen, so packets, requests and rows are counted
// from that test's start. Packets reach the server by socket and are read with plainPackets(),
// HTTP requests with httpSends(). The two counts together show which way a message went.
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
};

void TestFeaturesChatSend::socketSendIsAcknowledgedInTheSameRow()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openBob(f);
    QVERIFY(screen);
    MessageListModel* model = screen->messageList()->listModel();
    // The spies start after the first page has loaded, so they count just what this one send does
    // to the model.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    typeAndEnter(*screen, QStringLiteral("hi"));
    QCOMPARE(screen->composerText(), QString());
    QVERIFY(lastRow(*screen));
    const QString clientMid = lastRow(*screen)->clientMid.value_or(QString());
    QVERIFY(QRegularExpression(QStringLiteral("^c\\d+$")).match(clientMid).hasMatch());
    // The row is there and pending before the test waits for the server. That is the optimistic
    // part: the composer is already empty and the text already shown.
    QCOMPARE(lastRow(*screen)->status, MessageStatus::pending);
    QCOMPARE(lastRow(*screen)->text, QStringLiteral("hi"));
    // Remembered so that the checks after the acknowledgement look at the same position.
    const int row = model->rowCount() - 1;

    QTRY_COMPARE(f.plainPackets().size(), 1);
    const OvJson packet = f.plainPackets().first();
    // The client id is the link between packet, acknowledgement and row, so the packet must carry
    // the row's own.
    QCOMPARE(jsonString(packet, "client_mid").value_or(QString()), clientMid);
    QCOMPARE(fromStd(packet["content"]["plain"].get<std::string>()), QStringLiteral("hi"));

    QTRY_COMPARE(model->messageAt(row).status, MessageStatus::sent);
    // The message has a server id by now, but the row's key is still the client id, so the view
    // sees the same row as before.
    QCOMPARE(model->keyAt(row), clientMid);
    QVERIFY(model->messageAt(row).mid.has_value());
    // One insertion for the optimistic row, no reset, and the acknowledgement arriving as a data
    // change: the row was updated in place, not replaced.
    QCOMPARE(resets.count(), 0);
    QCOMPARE(inserted.count(), 1);
    QVERIFY(changed.count() >= 1);
    // The timer then finds the message settled and sends nothing.
    QTest::qWait(500);
    QCOMPARE(f.httpSends().size(), 0);
    // Either the timer is gone or it has fired. An id in ackFallbackSent() means that the timer
    // has dealt with the message, not that a request went out; here there were none.
    QVERIFY(!screen->hasAckTimer(clientMid) || screen->ackFallbackSent().contains(clientMid));
}

void TestFeaturesChatSend::acknowledgementOutcome_data()
{
    QTest::addColumn<QString>("failCode"); // empty: the acknowledgement is withheld
    // An empty text means that the snackbar is not checked for that row.
    QTest::addColumn<QString>("snackbar");
    QTest::addColumn<int>("httpSends");
    QTest::addColumn<int>("finalStatus");
    // The only row that expects a request: silence leads to the HTTP fallback, and its answer
    // settles the message as sent. In the rows below the server did answer, so the refusal is
    // final and nothing is sent again.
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
    // A code without a text of its own falls back to the general "Send failed".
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
    // The server's behaviour is set before the message is typed, so it applies to the first
    // acknowledgement.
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
    // A message that is not found counts as pending, which no row expects, so the poll goes on
    // until the real outcome is there or the time runs out.
    QTRY_COMPARE(int(statusOf(f.bobRoom(), clientMid).value_or(MessageStatus::pending)), finalStatus);
    // Wait well past the timer: at most the one fallback, with the same client id and content.
    QTest::qWait(4 * int(ChatDetailScreen::ackTimeout().count()));
    const QList<OvJson> sends = f.httpSends();
    QCOMPARE(sends.size(), httpSends);
    for (const OvJson& body : sends) {
        QCOMPARE(jsonString(body, "client_mid").value_or(QString()), clientMid);
        QCOMPARE(jsonString(body, "content").value_or(QString()), QStringLiteral("hello there"));
        // A plain text with nothing quoted or forwarded still carries both fields, each as -1.
        QCOMPARE(body["quote"].get<qint64>(), -1);
        QCOMPARE(body["forwarded"].get<qint64>(), -1);
    }
    // Checked a second time after the long wait, so that a late timer cannot have turned a failed
    // message into a sent one or the other way round.
    QCOMPARE(int(statusOf(f.bobRoom(), clientMid).value_or(MessageStatus::pending)), finalStatus);
    // The row keeps the raw code, such as "rate_limited", while the snackbar shows the sentence
    // made from it.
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
    // Set before the message is sent, so this send's timer runs for 1.5 seconds. That leaves time
    // to mark the message as delivered before it fires.
    ChatDetailScreen::setAckTimeout(std::chrono::milliseconds(1500));
    auto screen = openBob(f);
    QVERIFY(screen);
    typeAndEnter(*screen, QStringLiteral("read already"));
    const QString clientMid = lastRow(*screen)->clientMid.value_or(QString());
    // Before the timer fires, the message is reported delivered.
    QList<ChatMessage> list = ChatDataService::instance().getMessages(f.bobRoom());
    // The list is a local copy, so the new status counts only once setMessages() has put it back.
    // The client id must stay as it is, because the timer and statusOf() find the message by it.
    for (ChatMessage& m : list) {
        if (m.clientMid == clientMid) m = m.copyWith({.status = MessageStatus::delivered});
    }
    ChatDataService::instance().setMessages(f.bobRoom(), list);
    // The timer still fires and notes the id, but it finds the message past pending and sends
    // nothing. Waiting for the id proves that the timer has run, so the zero below is not just a
    // matter of being early.
    QTRY_VERIFY_WITH_TIMEOUT(screen->ackFallbackSent().contains(clientMid), 5000);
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
    // The text is set directly because typing the line break with Return would trigger a send.
    screen->setComposerText(QStringLiteral("  \n  "));
    QTest::keyClick(screen->inputBar()->field(), Qt::Key_Return);
    // A refused blank text stays in the composer, unlike a sent one, and no optimistic row
    // appears.
    QCOMPARE(screen->composerText(), QStringLiteral("  \n  "));
    QCOMPARE(screen->messageList()->listModel()->rowCount(), rows);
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
    // Counts what the server received, by packet type and by bob's room, so typing packets for
    // another room would not be counted.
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
    // The first letter alone starts the typing state. The four letters after it must not announce
    // it again, so "hello" gives one start for five key presses.
    QTRY_COMPARE(count("typing.start"), 1);
    QTest::keyClicks(field, QStringLiteral("ello"));
    // Gives an extra packet time to reach the server; otherwise the unchanged counts would prove
    // little.
    QTest::qWait(100);
    QCOMPARE(count("typing.start"), 1);
    QCOMPARE(count("typing.stop"), 0);
    QTest::keyClick(field, Qt::Key_Return);
    // Sending ends the typing state by itself, without the field being cleared by hand.
    QTRY_COMPARE(count("typing.stop"), 1);
}

void TestFeaturesChatSend::refusedSocketSendsOverHttpAtOnce()
{
    Fixture f;
    QVERIFY(f.startOnline(/*refuseSocket=*/true));
    // Makes sure that the refusal took effect, since a working socket would send the test down the
    // other path.
    QVERIFY(!ChatWsService::instance().isAuthenticated());
    auto screen = openBob(f);
    QVERIFY(screen);
    typeAndEnter(*screen, QStringLiteral("over http"));
    const QString clientMid = lastRow(*screen)->clientMid.value_or(QString());
    // With no socket send there is no acknowledgement to wait for, so no timer starts. The HTTP
    // answer itself settles the message as sent.
    QVERIFY(!screen->hasAckTimer(clientMid));
    QTRY_COMPARE(f.httpSends().size(), 1);
    QCOMPARE(jsonString(f.httpSends().first(), "client_mid").value_or(QString()), clientMid);
    QTRY_COMPARE(statusOf(f.bobRoom(), clientMid), std::optional<MessageStatus>(MessageStatus::sent));
    // Nothing was tried over the socket as well, so the message went out by one way.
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
    // The fault covers the send route alone, so the rest of the session keeps working while sends
    // fail.
    f.server().injectFault(QStringLiteral("/message/send"), drop);

    const QStringList texts{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    for (const QString& text : texts) {
        typeAndEnter(*screen, text);
        // The text coming back into the composer is the sign that the send has failed, so it is
        // waited for first and the other effects are then compared directly.
        QTRY_COMPARE_WITH_TIMEOUT(screen->composerText(), text, 10000);
        QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), QStringLiteral("Send failed"));
        QCOMPARE(lastRow(*screen)->status, MessageStatus::failed);
        // A dropped connection brings no code from the server, so the row gets this one from the
        // client.
        QCOMPARE(lastRow(*screen)->ackError.value_or(QString()), QStringLiteral("send.rejected"));
        // The restored text has to go before the next round. Otherwise "two" would be typed after
        // "one" and sent as "onetwo".
        screen->setComposerText(QString());
    }
    QCOMPARE(screen->failedMessages().size(), 3);
    QTRY_VERIFY(screen->failedBar()->isVisible());
    QCOMPARE(screen->failedBar()->countText(), QStringLiteral("3 messages not sent"));

    // A send that fails after the user typed something new leaves the new text alone.
    ovtest::TestServer::Fault slowDrop;
    slowDrop.dropConnection = true;
    // The delay keeps the request open for 300 ms, long enough to put new text into the composer
    // before the failure arrives.
    slowDrop.delayMs = 300;
    slowDrop.times = 1000;
    f.server().injectFault(QStringLiteral("/message/send"), slowDrop);
    // Clearing also removes the earlier fault without a delay, so after the next line the delayed
    // one alone is in force.
    f.server().clearFaults();
    f.server().injectFault(QStringLiteral("/message/send"), slowDrop);
    typeAndEnter(*screen, QStringLiteral("four"));
    QCOMPARE(screen->composerText(), QString());
    screen->setComposerText(QStringLiteral("typing on"));
    QTRY_COMPARE_WITH_TIMEOUT(screen->failedMessages().size(), 4, 10000);
    // The failed text goes back only into an empty composer. "four" is still not lost: it is the
    // fourth entry among the failed messages.
    QCOMPARE(screen->composerText(), QStringLiteral("typing on"));
    f.server().clearFaults();

    // Marks where the retry begins, so that mid(before) leaves out requests recorded during the
    // failed attempts.
    const int before = f.httpSends().size();
    screen->failedBar()->retryAllButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(screen->failedMessages().isEmpty(), 10000);
    const QList<OvJson> sends = f.httpSends().mid(before);
    QStringList order;
    for (const OvJson& body : sends)
        order << jsonString(body, "content").value_or(QString());
    // The comparison covers order and number: the messages go out oldest first, and each of them
    // once.
    QCOMPARE(order, QStringList({"one", "two", "three", "four"}));
    QTRY_VERIFY(!screen->failedBar()->isVisible());
    // Retrying sends the stored messages and leaves alone what the user is typing.
    QCOMPARE(screen->composerText(), QStringLiteral("typing on"));
}

QTEST_MAIN(TestFeaturesChatSend)
#include "tst_features_chat_send.moc"
