// Forwarding over the composed program with two accounts: alice in the real
// window, bob as a second account on the server's socket. Alice long-presses
// one of bob's messages, picks "Select multiple", adds a second one and an own
// message that never reached the server, and sends the selection as one merged
// message into the conversation: bob receives it with the two messages that
// have a server id, and the merged bubble opens its history. Then she forwards
// one message through the right-click menu's "Forward" to a group: the forward
// screen opens on its route, the copy lands in the group she goes to, and bob
// gets it as a group member. With ORVANE_SHOT_DIR set the frames are saved.
#include "support/conversation_test_fixture.h"
#include "support/link_dialogs.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/message_sync_service.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_detail_selection_view.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_selection_controller.h"
#include "features/conversation/forward_screen.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_interaction.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/room_selection_mode.h"
#include "features/messages/bubble/redirect_history_sheet.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/sheet_scaffold.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

QAbstractButton* buttonWithText(QWidget* root, const QString& text)
{
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->text() == text && button->isVisible()) return button;
    }
    return nullptr;
}

template <typename T>
T* shown(const QString& name = QString())
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* typed = qobject_cast<T*>(widget);
        if (typed && typed->isVisible() && (name.isEmpty() || typed->objectName() == name)) return typed;
    }
    return nullptr;
}

} // namespace

class TestForwardRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void mergedForwardReachesBob();
    void forwardGoesToTheGroup();
    void bobOpensWhatAliceForwarded();

private:
    ChatDetailScreen* chat() const
    {
        for (ChatDetailScreen* screen : m_app->findChildren<ChatDetailScreen*>()) {
            if (screen->isVisible()) return screen;
        }
        return nullptr;
    }
    MessageListView* list() const { return chat()->messageList(); }
    int rowOf(const QString& text) const;
    QPoint rowPoint(int row) const;

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    wspeer::Peer m_bob;
    qint64 m_first = -1;
    qint64 m_second = -1;
    qint64 m_gid = -1;
    bool m_forwardOffered = false;
};

void TestForwardRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));
    scenario::quietFirstRunPrompts();
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    m_first = m_f->addFromBob(QStringLiteral("Bring the maps"), now - 90);
    m_second = m_f->addFromBob(QStringLiteral("And the compass"), now - 60);
    // bob becomes a friend; alice and bob share the group "Crew".
    OvApiClient& api = OvApiClient::instance();
    const std::optional<QString> own = api.transport().token();
    QVERIFY(QCoro::waitFor(
                api.users().addFriend(m_f->uid(), *AuthState::instance().password(), m_f->bob, QStringLiteral("hi")))
                .ok);
    api.transport().setAuthContext(false, m_f->server().issueToken(m_f->bob));
    QVERIFY(QCoro::waitFor(
                api.users().addFriend(m_f->bob, QStringLiteral("peer-password"), m_f->uid(), QStringLiteral("hi")))
                .ok);
    api.transport().setAuthContext(false, own);
    ovtest::TestGroup crew;
    crew.groupname = QStringLiteral("Crew");
    crew.ownerUid = m_f->bob;
    crew.members = {m_f->bob, m_f->uid()};
    m_gid = m_f->server().data().addGroup(crew);
    QVERIFY(m_gid > 0);
    ovtest::TestMessage welcome;
    welcome.room = QStringLiteral("G%1").arg(m_gid);
    welcome.senderUid = m_f->bob;
    welcome.content = QStringLiteral("Welcome aboard");
    welcome.time = now - 120;
    QVERIFY(m_f->server().data().addMessage(welcome) > 0);
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());

    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    m_app->router()->go(QStringLiteral("/chat/") + m_f->bobRoom());
    QTRY_VERIFY_WITH_TIMEOUT(chat() && chat()->controller()->newestPageLoaded(), 10000);
    QTest::qWait(400); // the page transition
}

void TestForwardRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

int TestForwardRoad::rowOf(const QString& text) const
{
    const MessageListModel* model = list()->listModel();
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (model->messageAt(row).text == text) return row;
    }
    return -1;
}

QPoint TestForwardRoad::rowPoint(int row) const
{
    list()->scrollTo(list()->listModel()->index(row));
    const QRect rect = list()->visualRect(list()->listModel()->index(row));
    // Inside the bubble of bob's message, near its left edge.
    return QPoint(rect.left() + 80, rect.center().y());
}

void TestForwardRoad::mergedForwardReachesBob()
{
    QTRY_VERIFY(rowOf(QStringLiteral("Bring the maps")) >= 0 && rowOf(QStringLiteral("And the compass")) >= 0);
    // An own message that never reached the server.
    ChatMessage unsent;
    unsent.id = unsent.clientMid.emplace(QStringLiteral("c-never-sent"));
    unsent.senderUid = m_f->uid();
    unsent.isMe = true;
    unsent.status = MessageStatus::failed;
    unsent.text = QStringLiteral("Not sent yet");
    unsent.timestamp = QDateTime::currentDateTimeUtc().addSecs(-30);
    ChatDataService::instance().live().addSentMessage(m_f->bobRoom(), unsent);
    QTRY_VERIFY(rowOf(QStringLiteral("Not sent yet")) >= 0);

    // A long press on bob's first message offers "Select multiple".
    QSignalSpy sheets(list()->interaction(), &MessageListInteraction::actionSheetShown);
    QWidget* viewport = list()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowPoint(rowOf(QStringLiteral("Bring the maps"))));
    QTRY_VERIFY_WITH_TIMEOUT(sheets.count() == 1, 5000);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowPoint(rowOf(QStringLiteral("Bring the maps"))));
    auto* sheet = qvariant_cast<QWidget*>(sheets.first().first());
    QAbstractButton* selectMultiple = buttonWithText(sheet, QStringLiteral("Select multiple"));
    QVERIFY(selectMultiple);
    selectMultiple->click();
    QTRY_VERIFY(chat()->controller()->selection()->isSelectionMode());
    RoomSelectionMode* bar = chat()->selectionView()->selectionBar();
    QTRY_COMPARE(bar->title(), QStringLiteral("1 selected"));

    // Clicks on the other two rows add them.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowPoint(rowOf(QStringLiteral("And the compass"))));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowPoint(rowOf(QStringLiteral("Not sent yet"))));
    QTRY_COMPARE(bar->title(), QStringLiteral("3 selected"));
    QVERIFY(!chat()->inputBar()->isVisible());
    // The bar takes the input area's place at the bottom.
    QTRY_COMPARE(bar->geometry().bottom(), chat()->height() - 1);
    QVERIFY(!bar->copyButton()->showsIconOnly());
    ovtest::saveShot(*m_app, QStringLiteral("forward-road-selection"));

    // Into this conversation: the question counts the two with a server id.
    bar->forwardHereButton()->click();
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = linktest::shownAlert()));
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Forward 2 messages to bob?"));
    linktest::buttonOf(dialog, QStringLiteral("Confirm"))->click();
    QTRY_VERIFY(!chat()->controller()->selection()->isSelectionMode());
    QVERIFY(chat()->inputBar()->isVisible());

    // The server keeps one merged message holding bob's two, in their order.
    const QString key = ovtest::TestData::conversationKey(m_f->uid(), m_f->bobRoom());
    QTRY_VERIFY(!m_f->server().data().messages(key).isEmpty() &&
                m_f->server().data().messages(key).last().type == QStringLiteral("redirect"));
    const QString content = m_f->server().data().messages(key).last().content;
    QVERIFY(content.indexOf(QStringLiteral("Bring the maps")) < content.indexOf(QStringLiteral("And the compass")));
    QVERIFY(!content.contains(QStringLiteral("Not sent yet")));
    const std::optional<MergedForwardPreview> preview = MergedForwardPreview::parse(content);
    QVERIFY(preview && preview->messages.size() == 2);
    QCOMPARE(preview->messages.first().mid, std::optional<qint64>(m_first));
}

void TestForwardRoad::forwardGoesToTheGroup()
{
    // The right-click menu's "Forward" on bob's second message.
    QSignalSpy menus(list()->interaction(), &MessageListInteraction::contextMenuShown);
    m_forwardOffered = false;
    connect(list()->interaction(), &MessageListInteraction::contextMenuShown, this, [this](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Forward")) {
                m_forwardOffered = true;
                // Chosen once the menu is up.
                QTimer::singleShot(0, action, [menu, action] {
                    action->trigger();
                    menu->close();
                });
            }
        }
    });
    const QPoint at = rowPoint(rowOf(QStringLiteral("And the compass")));
    QTest::mousePress(list()->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(list()->viewport(), Qt::RightButton, {}, at);
    QTRY_COMPARE(menus.count(), 1);
    QTRY_VERIFY(m_forwardOffered);

    // The forward screen on its route: friends, then the group.
    ForwardScreen* screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = shown<ForwardScreen>()), 5000);
    QCOMPARE(screen->message().mid, std::optional<qint64>(m_second));
    QTRY_COMPARE(screen->targetList()->count(), 2);
    QTest::qWait(300); // the page transition
    ovtest::saveShot(*m_app, QStringLiteral("forward-road-screen"));
    QListWidget* targets = screen->targetList();
    QTest::mouseClick(targets->viewport(), Qt::LeftButton, {}, targets->visualItemRect(targets->item(1)).center());
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = linktest::shownAlert()));
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Forward this message to Crew?"));
    linktest::buttonOf(dialog, QStringLiteral("Confirm"))->click();
    QTRY_VERIFY_WITH_TIMEOUT((dialog = linktest::shownAlert()) &&
                                 dialog->titleLabel()->text() == QStringLiteral("Where to go after forwarding?"),
                             5000);
    linktest::buttonOf(dialog, QStringLiteral("Go to this chat"))->click();

    // The group's conversation opens with the copy in it.
    const QString group = QStringLiteral("G%1").arg(m_gid);
    QTRY_VERIFY_WITH_TIMEOUT(chat() && chat()->controller()->roomId() == group, 5000);
    QTRY_VERIFY(!shown<ForwardScreen>());
    QCOMPARE(m_app->router()->currentLocation(), QStringLiteral("/chat/") + group);
    QVERIFY(!m_app->findChild<ForwardScreen*>() || !m_app->router()->rootStack().contains(QStringLiteral("/forward")));
    QTRY_VERIFY(rowOf(QStringLiteral("And the compass")) >= 0);
    QVERIFY(list()->listModel()->messageAt(rowOf(QStringLiteral("And the compass"))).isMe);
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("forward-road-group"));

    // The group on the server holds it as alice's, naming the original.
    const QList<ovtest::TestMessage> stored = m_f->server().data().messages(group);
    QVERIFY(!stored.isEmpty());
    QCOMPARE(stored.last().content, QStringLiteral("And the compass"));
    QCOMPARE(stored.last().senderUid, m_f->uid());
}

void TestForwardRoad::bobOpensWhatAliceForwarded()
{
    // The program started again, signed in as bob.
    m_app.reset();
    QVERIFY(m_f->signInAgainAs(QStringLiteral("bob"), QStringLiteral("peer-password")));
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    m_app->router()->go(QStringLiteral("/chat/U") + QString::number(m_f->uid()));
    QTRY_VERIFY_WITH_TIMEOUT(chat() && chat()->controller()->newestPageLoaded(), 10000);
    QTest::qWait(400);

    // The merged message from alice opens its history: bob's two messages.
    int mergedRow = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const MessageListModel* model = list()->listModel();
            for (int row = model->rowCount() - 1; row >= 0; --row) {
                if (model->messageAt(row).type == MessageType::mergedForward) {
                    mergedRow = row;
                    return true;
                }
            }
            return false;
        }(),
        10000);
    const ChatMessage mergedMessage = list()->listModel()->messageAt(mergedRow);
    QVERIFY(mergedMessage.mergedForward && mergedMessage.mergedForward->messages.size() == 2);
    list()->scrollTo(list()->listModel()->index(mergedRow));
    QTest::qWait(200);
    const QRect rowRect = list()->visualRect(list()->listModel()->index(mergedRow));
    const MessageBubble* bubble = list()->rowPainter().bubble(
        mergedMessage, list()->listDelegate()->contextAt(mergedRow), list()->listDelegate()->rowWidth());
    QVERIFY(bubble);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      bubble->contentRect().translated(rowRect.topLeft()).center());
    SheetScaffold* history = nullptr;
    QTRY_VERIFY((history = shown<SheetScaffold>(QStringLiteral("redirect-history-sheet"))));
    auto* entries = history->findChild<RedirectHistorySheet*>();
    QVERIFY(entries);
    QCOMPARE(entries->senderLines().size(), 2);
    QTest::qWait(200);
    ovtest::saveShot(*m_app, QStringLiteral("forward-road-history"));
    history->dismiss();

    // The group shows what alice forwarded there.
    m_app->router()->go(QStringLiteral("/chat/G%1").arg(m_gid));
    QTRY_VERIFY_WITH_TIMEOUT(chat() && chat()->controller()->roomId() == QStringLiteral("G%1").arg(m_gid) &&
                                 chat()->controller()->newestPageLoaded(),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("And the compass")) >= 0, 10000);
    QVERIFY(!list()->listModel()->messageAt(rowOf(QStringLiteral("And the compass"))).isMe);
}

ORVANE_TEST_MAIN(TestForwardRoad)
#include "tst_features_forward_road.moc"
