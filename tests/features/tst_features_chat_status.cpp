// Read state, typing, presence and the connection strip over the composed
// program with two accounts: alice in the real window, bob as a second account
// on the server's socket. Bob, signed in, has the online dot in the header. In
// front and at the newest end, bob's message is reported read once (bob hears
// how far alice read); alice's own message shows "Read" once bob reports it; a
// hidden or minimised window reports nothing until it is in front again; bob's
// typing shows "bob is typing..." until he stops or goes silent; alice's typing
// reaches bob as start and stop; a dropped socket shows the "n/5" reconnect
// strip and the newest message is reported again after the new sign-in. With
// ORVANE_SHOT_DIR set, frames (en, zh) are written there.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "route_families.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/message_sync_service.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_header.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_read_reporter.h"
#include "features/conversation/chat_room_settings_screen.h"
#include "features/conversation/chat_search_messages_screen.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/typing_indicator.h"
#include "features/conversation/ws_connection_strip.h"
#include "shell/app_foreground_service.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "storage/draft_service.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <qcoro/qcorotask.h>

class TestChatStatus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void peerPresenceInHeader();
    void incomingMessageIsReportedOnceInFront();
    void ownMessageShowsReadWhenBobReads();
    void hiddenWindowReportsOnlyWhenShownAgain();
    void scrolledUpOrCoveredReportsOnlyOnReturn();
    void pageOverConversationReportsOnlyWhenClosed_data();
    void pageOverConversationReportsOnlyWhenClosed();
    void bobTypingIsShownAndGoesAway();
    void bobUploadShowsPlaceholderUntilItEnds();
    void aliceTypingReachesBob();
    void droppedSocketShowsReconnectStrip();
    void closingRightAfterTypingKeepsTheDraft();
    void chineseFrames();
    void peerWhoQuitsAndComesBack(); // last: bob leaves and comes back

private:
    void openApp();
    void bringToFront();
    ChatDetailScreen* chat() const { return m_app ? m_app->findChild<ChatDetailScreen*>() : nullptr; }
    QString aliceRoomForBob() const { return QStringLiteral("U") + QString::number(m_f->uid()); }
    // Bob sends a text to alice; its mid.
    qint64 bobSends(const QString& text);
    // The "message.read" packets alice's socket sent for mid.
    int readReportsOf(qint64 mid) const;
    int rowOfMid(qint64 mid) const;
    void bobTyping(bool start);
    void bobUploading(bool start, std::optional<double> progress = std::nullopt);
    // The placeholder rows below the room's messages.
    QList<ChatMessage> placeholderRows() const;
    void save(const QString& name);

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    wspeer::Peer m_bob;
    int m_clientMids = 0;
};

void TestChatStatus::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));
    scenario::quietFirstRunPrompts();
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // Enough history that the list can be scrolled away from its newest end.
    for (int i = 0; i < 30; ++i)
        m_f->addFromBob(QStringLiteral("Earlier note %1").arg(i + 1), now - 3600 + i * 60);
    m_f->addFromBob(QStringLiteral("Morning! Are you there?"), now - 60);
    composeApplication();
    openApp();
}

void TestChatStatus::cleanupTestCase()
{
    AppForegroundService::instance().resetForTests();
    m_app.reset();
    m_f.reset();
}

void TestChatStatus::openApp()
{
    m_app = scenario::openSignedInApp(QSize(1000, 700));
    QVERIFY(m_app);
    // The window's focus decides what is in front, as at a real start.
    AppForegroundService::instance().resetForTests();
    AppForegroundService::instance().initialize(m_app.get());
    bringToFront();
    m_app->router()->go(QStringLiteral("/chat/") + m_f->bobRoom());
    QTRY_VERIFY_WITH_TIMEOUT(chat(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chat()->controller()->newestPageLoaded() && chat()->isVisible(), 10000);
    QTest::qWait(400); // the page transition
}

void TestChatStatus::bringToFront()
{
    m_app->show();
    m_app->activateWindow();
    // The offscreen platform keeps its focus window through hide and show:
    // the widget side is told directly, as a window manager would.
    QApplication::setActiveWindow(m_app.get());
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
    QTRY_VERIFY(AppForegroundService::instance().isForeground());
}

qint64 TestChatStatus::bobSends(const QString& text)
{
    const QString clientMid = QStringLiteral("cbob-%1").arg(++m_clientMids);
    m_bob.sendText(aliceRoomForBob(), text, clientMid);
    const std::optional<OvJson> ack = m_bob.waitForAck(clientMid);
    return ack ? ack->at("mid").get<qint64>() : -1;
}

int TestChatStatus::readReportsOf(qint64 mid) const
{
    int count = 0;
    for (const auto& received : m_f->ws().received()) {
        const OvJson& packet = received.packet;
        if (received.uid != m_f->uid() || jsonString(packet, "type") != QLatin1String("message.read")) continue;
        if (jsonString(packet, "room_id") == m_f->bobRoom() && packet.value("last_mid", qint64(-1)) == mid) ++count;
    }
    return count;
}

int TestChatStatus::rowOfMid(qint64 mid) const
{
    const MessageListModel* model = chat()->messageList()->listModel();
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (model->messageAt(row).mid == mid) return row;
    }
    return -1;
}

void TestChatStatus::bobTyping(bool start)
{
    OvJson packet = OvJson::object();
    packet["type"] = start ? "typing.start" : "typing.stop";
    packet["room_id"] = toStd(aliceRoomForBob());
    packet["scope"] = "typing";
    packet["ts"] = QDateTime::currentMSecsSinceEpoch();
    m_bob.send(packet);
}

void TestChatStatus::bobUploading(bool start, std::optional<double> progress)
{
    OvJson packet = OvJson::object();
    packet["type"] = start ? "typing.start" : "typing.stop";
    packet["room_id"] = toStd(aliceRoomForBob());
    packet["scope"] = "uploading";
    packet["ts"] = QDateTime::currentMSecsSinceEpoch();
    if (progress) packet["progress"] = *progress;
    m_bob.send(packet);
}

QList<ChatMessage> TestChatStatus::placeholderRows() const
{
    QList<ChatMessage> rows;
    const MessageListModel* model = chat()->messageList()->listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->messageAt(row).isUploadPlaceholder) rows << model->messageAt(row);
    }
    return rows;
}

void TestChatStatus::save(const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QVERIFY(m_app->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

void TestChatStatus::peerPresenceInHeader()
{
    // Bob is signed in on the socket: the opened conversation asks and shows him online.
    QTRY_VERIFY_WITH_TIMEOUT(chat()->header()->peerOnlineShown(), 10000);
    QVERIFY(chat()->header()->avatarLabel()->property("peerOnline").toBool());
}

void TestChatStatus::incomingMessageIsReportedOnceInFront()
{
    const qint64 mid = bobSends(QStringLiteral("Lunch at noon?"));
    QVERIFY(mid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowOfMid(mid) >= 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(readReportsOf(mid), 1, 10000);
    // Bob's side hears how far alice has read.
    const std::optional<OvJson> receipt = m_bob.waitFor([&](const OvJson& p) {
        return jsonString(p, "type") == QLatin1String("message.read_receipt") &&
               jsonString(p, "room_id") == aliceRoomForBob();
    });
    QVERIFY2(receipt, "bob was not told that alice read his message");
    QVERIFY(receipt->value("last_seq", qint64(0)) > 0);
    // Scrolling and more list changes never report the same message again.
    chat()->messageList()->scrollToNewest(false);
    chat()->reportVisibleRead();
    QTest::qWait(300);
    QCOMPARE(readReportsOf(mid), 1);
    QCOMPARE(chat()->controller()->readReporter()->lastReportedReadMid(), std::optional<qint64>(mid));
}

void TestChatStatus::ownMessageShowsReadWhenBobReads()
{
    MentionTextField* field = chat()->inputBar()->field();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Yes, see you there"));
    QTest::keyClick(field, Qt::Key_Return);
    const std::optional<OvJson> pushed = m_bob.waitForMessage(QStringLiteral("Yes, see you there"));
    QVERIFY(pushed);
    const qint64 mid = pushed->at("mid").get<qint64>();
    QTRY_VERIFY(rowOfMid(mid) >= 0);
    const MessageListModel* model = chat()->messageList()->listModel();
    QVERIFY(model->contextAt(rowOfMid(mid)).readLabel.isEmpty());

    // Bob reads it: the server tells alice, and her bubble says so.
    OvJson read = OvJson::object();
    read["type"] = "message.read";
    read["room_id"] = toStd(aliceRoomForBob());
    read["last_mid"] = mid;
    m_bob.send(read);
    const QString readText = AppLocalizations::forContext().convReadPrivate();
    QTRY_COMPARE_WITH_TIMEOUT(model->contextAt(rowOfMid(mid)).readLabel, readText, 10000);
    save(QStringLiteral("status-read-en"));
}

void TestChatStatus::hiddenWindowReportsOnlyWhenShownAgain()
{
    m_app->hide();
    QTRY_VERIFY(!AppForegroundService::instance().isForeground());
    const qint64 mid = bobSends(QStringLiteral("Sent while you were away"));
    QVERIFY(mid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowOfMid(mid) >= 0, 10000);
    QTest::qWait(800);
    QCOMPARE(readReportsOf(mid), 0);

    // Minimised counts as away too.
    m_app->showMinimized();
    QTest::qWait(300);
    QCOMPARE(readReportsOf(mid), 0);

    m_app->showNormal();
    bringToFront();
    QTRY_COMPARE_WITH_TIMEOUT(readReportsOf(mid), 1, 10000);
    QTest::qWait(300);
    QCOMPARE(readReportsOf(mid), 1);
}

void TestChatStatus::scrolledUpOrCoveredReportsOnlyOnReturn()
{
    // More than 100 px from the newest end: nothing is reported, even for new messages.
    MessageListView* list = chat()->messageList();
    list->setFollowBottom(false);
    list->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(!list->isNearBottom());
    const qint64 whileUp = bobSends(QStringLiteral("Sent while you scrolled up"));
    QVERIFY(whileUp > 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowOfMid(whileUp) >= 0, 10000);
    QTest::qWait(500);
    QCOMPARE(readReportsOf(whileUp), 0);
    // Back at the newest end: reported.
    list->scrollToNewest(false);
    QTRY_COMPARE_WITH_TIMEOUT(readReportsOf(whileUp), 1, 10000);

    // Another page covers the conversation: nothing until it is left.
    chat()->openRoomProfile();
    QTRY_VERIFY_WITH_TIMEOUT(!chat()->isVisible(), 10000);
    const qint64 whileCovered = bobSends(QStringLiteral("Sent while you read my profile"));
    QVERIFY(whileCovered > 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowOfMid(whileCovered) >= 0, 10000);
    QTest::qWait(500);
    QCOMPARE(readReportsOf(whileCovered), 0);
    QVERIFY(m_app->router()->pop());
    QTRY_VERIFY_WITH_TIMEOUT(chat()->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(readReportsOf(whileCovered), 1, 10000);
}

void TestChatStatus::pageOverConversationReportsOnlyWhenClosed_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("room settings") << QStringLiteral("settings");
    QTest::newRow("in-room search") << QStringLiteral("search");
}

void TestChatStatus::pageOverConversationReportsOnlyWhenClosed()
{
    QFETCH(QString, page);
    MessageListView* list = chat()->messageList();
    list->scrollToNewest(false);
    QTRY_VERIFY(list->isNearBottom());
    // The page lies over the conversation inside its own route: the view is
    // still "visible" to the toolkit, yet nobody can read what arrives.
    QWidget* cover = nullptr;
    if (page == QLatin1String("settings")) {
        QTest::mouseClick(chat()->header()->moreButton(), Qt::LeftButton);
        QTRY_VERIFY((cover = chat()->findChild<ChatRoomSettingsScreen*>()) != nullptr);
    } else {
        cover = chat()->openMessageSearch();
    }
    QVERIFY(cover);
    QTRY_VERIFY(cover->isVisible());
    QVERIFY(chat()->isVisible());
    QVERIFY(chat()->isCoveredByPage());
    const qint64 whileCovered = bobSends(QStringLiteral("Sent while a page covers the chat: ") + page);
    QVERIFY(whileCovered > 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowOfMid(whileCovered) >= 0, 10000);
    QTest::qWait(500);
    QCOMPARE(readReportsOf(whileCovered), 0);
    // The window coming to the front again does not report either.
    bringToFront();
    QTest::qWait(200);
    QCOMPARE(readReportsOf(whileCovered), 0);

    // Left with Esc: the message is in view now and is reported once.
    QTest::keyClick(cover, Qt::Key_Escape);
    QTRY_VERIFY(!chat()->isCoveredByPage());
    QTRY_COMPARE_WITH_TIMEOUT(readReportsOf(whileCovered), 1, 10000);
    QTest::qWait(300);
    QCOMPARE(readReportsOf(whileCovered), 1);
}

void TestChatStatus::bobTypingIsShownAndGoesAway()
{
    TypingIndicator* line = chat()->typingIndicator();
    QVERIFY(!line->isVisible());
    bobTyping(true);
    QTRY_VERIFY_WITH_TIMEOUT(line->isVisible(), 10000);
    QCOMPARE(line->text(), QStringLiteral("bob is typing..."));
    QTest::qWait(300);
    save(QStringLiteral("status-typing-en"));

    // A stop removes it at once.
    bobTyping(false);
    QTRY_VERIFY(!line->isVisible());

    // A typer who goes silent is removed 5 to 6 s after the last start.
    bobTyping(true);
    QTRY_VERIFY(line->isVisible());
    QElapsedTimer shown;
    shown.start();
    QTRY_VERIFY_WITH_TIMEOUT(!line->isVisible(), 10000);
    QVERIFY2(shown.elapsed() >= 4500, qPrintable(QString::number(shown.elapsed())));
}

void TestChatStatus::bobUploadShowsPlaceholderUntilItEnds()
{
    MessageListModel* model = chat()->messageList()->listModel();
    const auto lastRow = [model] { return model->messageAt(model->rowCount() - 1); };
    QVERIFY(placeholderRows().isEmpty());

    // Bob's upload shows as his placeholder at the end of the list, its progress following his signals.
    bobUploading(true, 0.25);
    QTRY_COMPARE_WITH_TIMEOUT(placeholderRows().size(), 1, 10000);
    QVERIFY(lastRow().isUploadPlaceholder);
    QCOMPARE(lastRow().id, QStringLiteral("upload-placeholder-") + QString::number(m_f->bob));
    QCOMPARE(lastRow().senderUid, std::optional<qint64>(m_f->bob));
    QCOMPARE(lastRow().senderName.value_or(QString()), QStringLiteral("bob"));
    QCOMPARE(lastRow().uploadProgress, std::optional<double>(0.25));
    QVERIFY(!chat()->typingIndicator()->isVisible()); // an upload is not typing
    const int rows = model->rowCount();
    bobUploading(true, 0.5);
    QTRY_COMPARE(lastRow().uploadProgress, std::optional<double>(0.5));
    QCOMPARE(model->rowCount(), rows);
    QTest::qWait(300);
    save(QStringLiteral("status-uploading-en"));

    // A message of bob's arriving meanwhile stays above it; it is still read.
    const qint64 text = bobSends(QStringLiteral("Sending you the slides"));
    QTRY_VERIFY_WITH_TIMEOUT(rowOfMid(text) >= 0, 10000);
    QVERIFY(lastRow().isUploadPlaceholder);
    QCOMPARE(rowOfMid(text), model->rowCount() - 2);
    QTRY_COMPARE_WITH_TIMEOUT(readReportsOf(text), 1, 10000);

    // The upload stops: the placeholder goes at once.
    bobUploading(false);
    QTRY_VERIFY(placeholderRows().isEmpty());
    QCOMPARE(model->rowCount(), rows);

    // The file message the upload made replaces the placeholder.
    bobUploading(true, 0.9);
    QTRY_COMPARE(placeholderRows().size(), 1);
    OvJson content = OvJson::object();
    content["file_hashes"] = OvJson::array({std::string(64, 'a')});
    content["send_to"] = toStd(aliceRoomForBob());
    OvJson packet = OvJson::object();
    packet["type"] = "message.file";
    packet["content"] = std::move(content);
    packet["client_mid"] = "cbob-file";
    m_bob.send(packet);
    const std::optional<OvJson> ack = m_bob.waitForAck(QStringLiteral("cbob-file"));
    QVERIFY(ack);
    const qint64 file = ack->at("mid").get<qint64>();
    QTRY_VERIFY_WITH_TIMEOUT(rowOfMid(file) >= 0, 10000);
    QTRY_VERIFY(placeholderRows().isEmpty());
    QCOMPARE(rowOfMid(file), model->rowCount() - 1);
}

void TestChatStatus::aliceTypingReachesBob()
{
    const auto typingPackets = [&](const char* type) {
        int count = 0;
        for (const OvJson& packet : m_bob.packets()) {
            if (jsonString(packet, "type") == QLatin1String(type) &&
                jsonString(packet, "room_id") == aliceRoomForBob() && packet.value("uid", qint64(0)) == m_f->uid())
                ++count;
        }
        return count;
    };
    MentionTextField* field = chat()->inputBar()->field();
    field->setFocus();
    const int starts = typingPackets("typing.start");
    const int stops = typingPackets("typing.stop");
    // Several characters give one start; idle gives the stop.
    QTest::keyClicks(field, QStringLiteral("on my"));
    QTRY_COMPARE(typingPackets("typing.start"), starts + 1);
    QTRY_COMPARE_WITH_TIMEOUT(typingPackets("typing.stop"), stops + 1, ChatInputBar::kTypingIdleMs + 3000);
    QCOMPARE(typingPackets("typing.start"), starts + 1);
    // Typing again starts again; emptying the field stops at once.
    QTest::keyClicks(field, QStringLiteral(" way"));
    QTRY_COMPARE(typingPackets("typing.start"), starts + 2);
    chat()->setComposerText(QString());
    QTRY_COMPARE(typingPackets("typing.stop"), stops + 2);
}

void TestChatStatus::droppedSocketShowsReconnectStrip()
{
    WsConnectionStrip* strip = chat()->connectionStrip();
    QVERIFY(!strip->isVisible());
    bobTyping(true);
    QTRY_VERIFY(chat()->typingIndicator()->isVisible());
    m_f->ws().dropConnections(m_f->uid());
    QTRY_VERIFY_WITH_TIMEOUT(strip->isVisible(), 10000);
    QVERIFY2(QRegularExpression(QStringLiteral("^Reconnecting \\([1-5]/5\\)…$")).match(strip->text()).hasMatch(),
             qPrintable(strip->text()));
    QTest::qWait(300);
    save(QStringLiteral("status-reconnect-en"));

    // The reconnect comes (the program's connection backs off on real time);
    // the strip goes and the newest message is reported again over the new connection.
    const int before = readReportsOf(chat()->controller()->readReporter()->lastReportedReadMid().value_or(-1));
    QTRY_VERIFY_WITH_TIMEOUT(scenario::programSocketAuthenticated(*m_app), 10000);
    QTRY_VERIFY(!strip->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(readReportsOf(chat()->controller()->readReporter()->lastReportedReadMid().value_or(-1)),
                              before + 1, 10000);
    bobTyping(false);
    QTRY_VERIFY(!chat()->typingIndicator()->isVisible());
}

void TestChatStatus::closingRightAfterTypingKeepsTheDraft()
{
    // The window closes before the draft's timer: the conversation saves it on
    // its way out, while the screens around it are being taken down.
    const QString words = QStringLiteral("half a thought");
    QTest::keyClicks(chat()->inputBar()->field(), words);
    m_app.reset();
    const std::optional<OvJson> draft =
        QCoro::waitFor(DraftService::instance().loadDraft(QStringLiteral("chat"), m_f->bobRoom()));
    QVERIFY(draft);
    QCOMPARE(jsonString(*draft, "text").value_or(QString()), words);
    openApp();
    QTRY_COMPARE_WITH_TIMEOUT(chat()->composerText(), words, 10000);
    chat()->setComposerText(QString());
}

void TestChatStatus::chineseFrames()
{
    if (qEnvironmentVariableIsEmpty("ORVANE_SHOT_DIR")) QSKIP("frames only with ORVANE_SHOT_DIR");
    m_app.reset();
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("zh"));
    openApp();
    QTRY_VERIFY_WITH_TIMEOUT(chat()->header()->peerOnlineShown(), 10000);
    bobTyping(true);
    QTRY_VERIFY_WITH_TIMEOUT(chat()->typingIndicator()->isVisible(), 10000);
    QCOMPARE(chat()->typingIndicator()->text(), QString::fromUtf8("bob 正在输入..."));
    QTest::qWait(300);
    save(QStringLiteral("status-typing-zh"));
    m_f->ws().dropConnections(m_f->uid());
    QTRY_VERIFY_WITH_TIMEOUT(chat()->connectionStrip()->isVisible(), 10000);
    QVERIFY(chat()->connectionStrip()->text().startsWith(QString::fromUtf8("正在重连")));
    QTest::qWait(300);
    save(QStringLiteral("status-reconnect-zh"));
    QTRY_VERIFY_WITH_TIMEOUT(scenario::programSocketAuthenticated(*m_app), 10000);
    bobTyping(false);
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
}

void TestChatStatus::peerWhoQuitsAndComesBack()
{
    // Friends are told when the other one goes away.
    ovtest::makeFriends(m_f->server(), m_f->uid(), m_f->bob);
    QTRY_VERIFY_WITH_TIMEOUT(chat()->header()->peerOnlineShown(), 10000);
    m_bob.close();
    QTRY_VERIFY_WITH_TIMEOUT(!chat()->header()->peerOnlineShown(), 10000);
    QVERIFY(!chat()->header()->avatarLabel()->property("peerOnline").toBool());
    // And when he comes back, without anybody asking.
    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));
    QTRY_VERIFY_WITH_TIMEOUT(chat()->header()->peerOnlineShown(), 10000);
    m_bob.close();
}

ORVANE_TEST_MAIN(TestChatStatus)
#include "tst_features_chat_status.moc"
