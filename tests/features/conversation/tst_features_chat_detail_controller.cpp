// The conversation's controller without any widget, against the test server
// and a real message database: the opening and older pages, read reports,
// sending with the draft, a failed send's text, and the decisions on recall,
// local delete and the merged forward.
#include "support/conversation_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include "chat/chat_room_state.h"
#include "chat/room_messages.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_group_controller.h"
#include "features/conversation/chat_message_sender.h"
#include "features/conversation/chat_read_reporter.h"
#include "features/conversation/chat_selection_controller.h"
#include "features/conversation/conversation_keys.h"
#include "features/conversation/conversation_screens.h"
#include "storage/draft_service.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using convtest::Fixture;

namespace {

constexpr int kOpeningPage = 50;

// A controller for bob's conversation, opened as the view opens it, once its newest page is in.
std::unique_ptr<ChatDetailController> openBobRoom(Fixture& f)
{
    auto room = std::make_unique<ChatDetailController>(f.bobRoom(), chatDetailServices(f.sessions));
    room->prepareOpening();
    room->startOpening();
    if (!QTest::qWaitFor([&] { return room->newestPageLoaded(); }, 10000)) return nullptr;
    return room;
}

// How often alice's socket reported the message of bob's room as read.
int readReportsOfBobRoom(Fixture& f, qint64 mid)
{
    int count = 0;
    for (const auto& received : f.ws().received()) {
        const OvJson& packet = received.packet;
        if (jsonString(packet, "type") != QLatin1String("message.read")) continue;
        if (jsonString(packet, "room_id") == f.bobRoom() && packet.value("last_mid", qint64(-1)) == mid) ++count;
    }
    return count;
}

std::optional<QString> storedChatDraft(const QString& roomId)
{
    const std::optional<OvJson> draft =
        QCoro::waitFor(DraftService::instance().loadDraft(QStringLiteral("chat"), roomId));
    if (!draft) return std::nullopt;
    return jsonString(*draft, "text");
}

ChatMessage plainRow(std::optional<qint64> mid, bool isMe, const QString& text)
{
    ChatMessage message;
    message.mid = mid;
    message.id = mid ? QString::number(*mid) : ConversationKeys::makeClientMid();
    if (!mid) message.clientMid = message.id;
    message.isMe = isMe;
    message.text = text;
    message.status = mid ? MessageStatus::sent : MessageStatus::pending;
    message.timestamp = QDateTime::currentDateTimeUtc();
    return message;
}

} // namespace

class TestFeaturesChatDetailController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensTheRoomAndPagesOlderHistory();
    void reportsTheNewestIncomingMessageOnce();
    void liveMessageOfAnotherRoomLeavesTheOpenRoomAlone();
    void sendsTextAndDropsItsDraft();
    void failedTextGoesBackOnlyToAnEmptyComposer_data();
    void failedTextGoesBackOnlyToAnEmptyComposer();
    void recallAndLocalDelete_data();
    void recallAndLocalDelete();
    void mergedForwardTakesOnlySentText_data();
    void mergedForwardTakesOnlySentText();
};

void TestFeaturesChatDetailController::opensTheRoomAndPagesOlderHistory()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const int total = kOpeningPage + 10;
    for (int i = 0; i < total; ++i)
        f.addFromBob(QStringLiteral("history %1").arg(i), 1700000000 + i);

    auto room = std::make_unique<ChatDetailController>(f.bobRoom(), chatDetailServices(f.sessions));
    QSignalSpy shown(room.get(), &ChatDetailController::newestPageShown);
    room->prepareOpening();
    room->startOpening();
    QCOMPARE(f.sync().currentRoom(), f.bobRoom());
    QVERIFY(room->room());
    QTRY_VERIFY_WITH_TIMEOUT(room->newestPageLoaded(), 10000);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(room->room()->name, QStringLiteral("bob"));
    QVERIFY(room->hasMore());
    // The newest page, and perhaps more that the room's sync caught up meanwhile; never all.
    const qsizetype opened = room->roomMessages()->messages().size();
    QVERIFY2(opened >= kOpeningPage && opened < total, qPrintable(QString::number(opened)));

    // One older page at a time: a second one is not asked while the first runs.
    QCoro::Task<ChatDetailController::OlderPage> loading = room->loadOlderPage("older page failed");
    QVERIFY(room->isLoadingOlder());
    QVERIFY(!room->mayLoadOlder());
    const ChatDetailController::OlderPage page = QCoro::waitFor(std::move(loading));
    QVERIFY(!page.failed);
    QVERIFY(page.grew);
    QCOMPARE(page.more, std::optional<bool>(false));
    QVERIFY(!room->hasMore());
    QVERIFY(!room->mayLoadOlder());
    QCOMPARE(room->roomMessages()->messages().size(), total);

    // Leaving the conversation leaves the sync's current room.
    room.reset();
    QVERIFY(!f.sync().currentRoom());
}

void TestFeaturesChatDetailController::reportsTheNewestIncomingMessageOnce()
{
    Fixture f;
    QVERIFY(f.startOnline());
    f.addFromBob(QStringLiteral("first"), 1700000000);
    const qint64 newest = f.addFromBob(QStringLiteral("second"), 1700000001);
    auto room = openBobRoom(f);
    QVERIFY(room);
    QVERIFY(room->wsAuthenticated());

    // Own messages after it were written after reading it: the newest of bob's is reported.
    QList<ChatMessage> rows = room->roomMessages()->messages();
    rows << plainRow(std::nullopt, true, QStringLiteral("mine, on its way"));
    room->readReporter()->reportRead(rows);
    QCOMPARE(room->readReporter()->lastReportedReadMid(), std::optional<qint64>(newest));
    QTRY_COMPARE(readReportsOfBobRoom(f, newest), 1);
    room->readReporter()->reportRead(rows);
    room->readReporter()->reportRead(room->roomMessages()->messages());
    QTest::qWait(200);
    QCOMPARE(readReportsOfBobRoom(f, newest), 1);

    // Rows of own messages only report nothing.
    room->readReporter()->reportRead({plainRow(std::nullopt, true, QStringLiteral("only mine"))});
    QCOMPARE(room->readReporter()->lastReportedReadMid(), std::optional<qint64>(newest));
}

void TestFeaturesChatDetailController::liveMessageOfAnotherRoomLeavesTheOpenRoomAlone()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 carol = f.server().addUser(QStringLiteral("carol"), QStringLiteral("peer-password"));
    QVERIFY(carol > 0);
    const QString carolRoom = QStringLiteral("U") + QString::number(carol);
    f.addFrom(carol, QStringLiteral("earlier"), 1700000000);
    f.addFromBob(QStringLiteral("hello"), 1700000001);
    ChatDataService& data = ChatDataService::instance();
    QCoro::waitFor(data.roomLoader().loadContactsAndRooms());
    auto room = openBobRoom(f);
    QVERIFY(room);
    Fixture::settle();

    const auto holds = [&data](const QString& roomId, const QString& text) {
        const QList<ChatMessage>* cached = data.cache().find(roomId);
        return cached && std::any_of(cached->cbegin(), cached->cend(),
                                     [&text](const ChatMessage& message) { return message.text == text; });
    };
    QSignalSpy readState(room.get(), &ChatDetailController::readStateChanged);
    QSignalSpy header(room.get(), &ChatDetailController::roomChanged);
    QSignalSpy deliveries(&data, &ChatDataService::delivered);
    f.pushFrom(carol, QStringLiteral("elsewhere"));
    QTRY_VERIFY_WITH_TIMEOUT(holds(carolRoom, QStringLiteral("elsewhere")), 10000);
    Fixture::settle();
    QVERIFY(deliveries.count() > 0);
    QCOMPARE(readState.count(), 0);
    QCOMPARE(header.count(), 0);

    // A message of the open room itself is read again.
    f.pushFromBob(QStringLiteral("here"));
    QTRY_VERIFY_WITH_TIMEOUT(holds(f.bobRoom(), QStringLiteral("here")), 10000);
    QTRY_VERIFY(readState.count() > 0);
}

void TestFeaturesChatDetailController::sendsTextAndDropsItsDraft()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto room = openBobRoom(f);
    QVERIFY(room);
    QSignalSpy taken(room->sender(), &ChatMessageSender::textTaken);

    // A user's edit is kept as the draft a moment later; the program's own changes are not.
    room->noteComposerText(QStringLiteral("  hello there "), true);
    QTRY_COMPARE(storedChatDraft(f.bobRoom()), std::optional<QString>(QStringLiteral("  hello there ")));

    // Blank text sends nothing.
    const qsizetype before = room->roomMessages()->messages().size();
    QCoro::waitFor(room->sender()->sendText(QStringLiteral(" \n\t ")));
    QCOMPARE(taken.count(), 0);
    QCOMPARE(room->roomMessages()->messages().size(), before);

    QCoro::Task<> sending = room->sender()->sendText(QStringLiteral("  hello there "));
    QCOMPARE(taken.count(), 1);
    QCOMPARE(room->roomMessages()->messages().size(), before + 1);
    const ChatMessage row = room->roomMessages()->messages().last();
    QCOMPARE(row.text, QStringLiteral("hello there"));
    QCOMPARE(row.status, MessageStatus::pending);
    QCoro::waitFor(std::move(sending));
    const QString clientMid = row.clientMid.value_or(QString());
    QVERIFY(room->sender()->hasAckTimer(clientMid));
    QTRY_COMPARE(room->roomMessages()->messages().last().status, MessageStatus::sent);
    // The acknowledgement came first: the timer then finds the message settled and sends nothing.
    QTRY_VERIFY(!room->sender()->hasAckTimer(clientMid));
    QTRY_COMPARE(storedChatDraft(f.bobRoom()).value_or(QString()), QString());
    room->noteComposerText(QString(), false);
    QTest::qWait(ChatDetailController::kDraftSaveMs * 2);
    QCOMPARE(storedChatDraft(f.bobRoom()).value_or(QString()), QString());
    QCOMPARE(f.httpSends().size(), 0);
}

void TestFeaturesChatDetailController::failedTextGoesBackOnlyToAnEmptyComposer_data()
{
    QTest::addColumn<QString>("typedMeanwhile");
    QTest::addColumn<bool>("returned");
    QTest::newRow("empty composer") << QString() << true;
    QTest::newRow("new text typed") << QStringLiteral("typing on") << false;
}

void TestFeaturesChatDetailController::failedTextGoesBackOnlyToAnEmptyComposer()
{
    QFETCH(QString, typedMeanwhile);
    QFETCH(bool, returned);
    Fixture f;
    QVERIFY(f.startOnline(/*refuseSocket=*/true));
    auto room = openBobRoom(f);
    QVERIFY(room);
    ovtest::TestServer::Fault drop;
    drop.dropConnection = true;
    drop.delayMs = 200;
    drop.times = 1000; // the client may retry a dropped request
    f.server().injectFault(QStringLiteral("/message/send"), drop);
    QSignalSpy back(room->sender(), &ChatMessageSender::failedTextReturned);

    QCoro::Task<> sending = room->sender()->sendText(QStringLiteral("one"));
    room->noteComposerText(typedMeanwhile, true);
    QCoro::waitFor(std::move(sending));
    QCOMPARE(room->roomMessages()->messages().last().status, MessageStatus::failed);
    QCOMPARE(room->roomMessages()->messages().last().ackError.value_or(QString()), QStringLiteral("send.rejected"));
    QCOMPARE(back.count(), returned ? 1 : 0);
    if (returned) QCOMPARE(back.first().first().toString(), QStringLiteral("one"));
    QCOMPARE(ChatMessageSender::failedAmong(room->roomMessages()->messages()).size(), 1);
}

void TestFeaturesChatDetailController::recallAndLocalDelete_data()
{
    QTest::addColumn<ChatMessage>("message");
    QTest::addColumn<bool>("recall");
    QTest::addColumn<bool>("deleteLocally");
    ChatMessage recalled = plainRow(41, true, QStringLiteral("gone"));
    recalled.isDeleted = true;
    ChatMessage failed = plainRow(std::nullopt, true, QStringLiteral("not sent"));
    failed.status = MessageStatus::failed;
    ChatMessage sentWithoutId = plainRow(std::nullopt, true, QStringLiteral("odd"));
    sentWithoutId.status = MessageStatus::sent;
    QTest::newRow("own, on the server") << plainRow(40, true, QStringLiteral("mine")) << true << false;
    QTest::newRow("the peer's, in a private room") << plainRow(42, false, QStringLiteral("theirs")) << false << false;
    QTest::newRow("own, recalled") << recalled << false << false;
    QTest::newRow("own, pending") << plainRow(std::nullopt, true, QStringLiteral("going")) << false << true;
    QTest::newRow("own, failed") << failed << false << true;
    QTest::newRow("own, sent without a server id") << sentWithoutId << false << false;
    QTest::newRow("the peer's, without a server id")
        << plainRow(std::nullopt, false, QStringLiteral("?")) << false << false;
}

void TestFeaturesChatDetailController::recallAndLocalDelete()
{
    QFETCH(ChatMessage, message);
    QFETCH(bool, recall);
    QFETCH(bool, deleteLocally);
    Fixture f;
    QVERIFY(f.startOnline());
    auto room = openBobRoom(f);
    QVERIFY(room);
    QCOMPARE(room->group()->canRecall(message), recall);
    QCOMPARE(ChatGroupController::canDeleteLocally(message), deleteLocally);

    // A local delete of what may not be deleted here changes nothing.
    ChatDataService::instance().live().addSentMessage(f.bobRoom(), message);
    ChatDataService::instance().deliverNow();
    const qsizetype before = room->roomMessages()->messages().size();
    room->group()->deleteLocalMessage(message);
    ChatDataService::instance().deliverNow();
    QCOMPARE(room->roomMessages()->messages().size(), deleteLocally ? before - 1 : before);
}

void TestFeaturesChatDetailController::mergedForwardTakesOnlySentText_data()
{
    QTest::addColumn<QList<ChatMessage>>("selected");
    QTest::addColumn<QList<qint64>>("mids");
    QTest::addColumn<QString>("refusal");
    ChatMessage picture = plainRow(52, false, QStringLiteral("[IMAGE]"));
    picture.type = MessageType::image;
    ChatMessage recalled = plainRow(53, false, QStringLiteral("gone"));
    recalled.isDeleted = true;
    QList<ChatMessage> many;
    for (int i = 0; i <= ChatSelectionController::kMaxMergedMessages; ++i)
        many << plainRow(1000 + i, false, QStringLiteral("line %1").arg(i));

    QTest::newRow("sent text") << QList<ChatMessage>{plainRow(50, false, QStringLiteral("a")),
                                                     plainRow(51, true, QStringLiteral("b"))}
                               << QList<qint64>{50, 51} << QString();
    QTest::newRow("an unsent one stays behind") << QList<ChatMessage>{plainRow(50, false, QStringLiteral("a")),
                                                                      plainRow(std::nullopt, true, QStringLiteral("b"))}
                                                << QList<qint64>{50} << QString();
    QTest::newRow("only unsent") << QList<ChatMessage>{plainRow(std::nullopt, true, QStringLiteral("b"))}
                                 << QList<qint64>{} << QString();
    QTest::newRow("a picture") << QList<ChatMessage>{plainRow(50, false, QStringLiteral("a")), picture}
                               << QList<qint64>{} << QStringLiteral("Only text messages can be merged and forwarded");
    QTest::newRow("a recalled one") << QList<ChatMessage>{recalled} << QList<qint64>{}
                                    << QStringLiteral("Only text messages can be merged and forwarded");
    QTest::newRow("over the limit") << many << QList<qint64>{}
                                    << QStringLiteral("Up to 100 messages can be forwarded at once");
}

void TestFeaturesChatDetailController::mergedForwardTakesOnlySentText()
{
    QFETCH(QList<ChatMessage>, selected);
    QFETCH(QList<qint64>, mids);
    QFETCH(QString, refusal);
    Fixture f;
    QVERIFY(f.startOnline());
    auto room = openBobRoom(f);
    QVERIFY(room);
    ChatSelectionController* selection = room->selection();
    QVERIFY(selection->planMergedForward().mids.isEmpty());

    for (const ChatMessage& message : std::as_const(selected))
        ChatDataService::instance().live().addSentMessage(f.bobRoom(), message);
    ChatDataService::instance().deliverNow();
    selection->enterSelection(selected.first());
    for (qsizetype i = 1; i < selected.size(); ++i)
        selection->toggleSelection(selected.at(i));
    QVERIFY(selection->isSelectionMode());
    QCOMPARE(selection->selectedMessages().size(), selected.size());
    const ChatSelectionController::MergePlan plan = selection->planMergedForward();
    QCOMPARE(plan.mids, mids);
    QCOMPARE(plan.refusal, refusal);
    selection->exitSelection();
    QVERIFY(!selection->isSelectionMode());
}

ORVANE_TEST_MAIN(TestFeaturesChatDetailController)
#include "tst_features_chat_detail_controller.moc"
