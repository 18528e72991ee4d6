// Recall and essence messages over the composed program: alice in the real
// window, bob as a second account on the server's socket. A recalled message
// turns into a tombstone at once, leaves the local search, and is a tombstone
// for bob too when he signs in on this machine; in a group alice owns, the
// essence bar counts what she marks, opens the group's essence page, and
// counts again when she comes back (Esc or the page's back control). With
// ORVANE_SHOT_DIR set the frames are saved there.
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
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_essence_view.h"
#include "features/conversation/chat_detail_header.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_group_controller.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/essence_bar.h"
#include "features/conversation/essence_message_tile.h"
#include "features/conversation/group_essence_screen.h"
#include "features/conversation/message_list_interaction.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/messages/bubble/message_action.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>
#include <QTest>
#include <QToolButton>

namespace {

// Typed into the input and later looked for as a plain substring of a packet dump, so it must stay
// free of characters that JSON would escape. The local searches use its fragment "old mill", which
// has to remain part of it.
constexpr char kSecret[] = "meet at the old mill";

// The seeded message times are in seconds. Dividing by 1000.0 keeps the fraction, so 1500 ms gives
// 1.5 and not 1.
double secondsNow()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// Qt Test runs the private slots in declaration order, and these depend on it. They share one
// server, one window and one set of messages: the first test leaves the recalled id in m_recalled
// for the last one, and the group's essence count goes from 0 to 2 in the second test and back to
// 1 in the third. The last test swaps the signed-in account, so whatever needs alice has to run
// before it.
class TestRecallRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void recalledMessageLeavesTheConversation();
    void essenceBarOpensTheEssencePage();
    void headerActionOpensTheEssencePage();
    void bobSeesTheRecallToo();

private:
    void openRoom(const QString& room);
    AppRouter* router() const { return m_app->router(); }
    // Null while another page is current, for example while the essence page is open. Code that
    // leaves the conversation must wait for the way back before it uses this again.
    ChatDetailScreen* chat() const { return qobject_cast<ChatDetailScreen*>(router()->currentPage()); }
    int rowOfMid(qint64 mid) const;
    std::optional<MessageAction> actionOf(qint64 mid, MessageActionKind kind) const;
    void settle();

    // Declared before m_app, so that the window is destroyed before the server it talks to even
    // without cleanupTestCase().
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    wspeer::Peer m_bob;
    qint64 m_gid = -1;
    // In seeding order: first() is marked through the message menu, last() through the API.
    QList<qint64> m_groupMids;
    // Stays -1 until the first test has read the server id of the sent message; the last test
    // refuses to run without it.
    qint64 m_recalled = -1;
};

void TestRecallRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The assertions compare English literals such as "1 essence", so the language is fixed before
    // any page is built.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    // Bob has to be on the socket before alice sends, because the first test waits for the packet
    // to reach him.
    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));
    m_f->addFromBob(QStringLiteral("Where shall we meet?"), secondsNow() - 120);
    ovtest::TestGroup group;
    group.groupname = QStringLiteral("Mill Crew");
    // Ownership gives alice the admin rights that the essence test waits for.
    group.ownerUid = m_f->uid();
    group.members = {m_f->bob};
    m_gid = m_f->server().data().addGroup(group);
    QVERIFY(m_gid > 0);
    for (const char* text : {"The wheel turns again", "Flour for everyone"}) {
        ovtest::TestMessage message;
        // A group room is named by "G" and the group id, so group 7 is room "G7". Direct rooms use
        // "U" and the other user's id.
        message.room = QStringLiteral("G") + QString::number(m_gid);
        message.senderUid = m_f->bob;
        message.content = QString::fromLatin1(text);
        message.time = secondsNow() - 60;
        m_groupMids << m_f->server().data().addMessage(message);
    }
    // The server data is complete by now, so what the window loads on opening can include the
    // group and its messages.
    scenario::quietFirstRunPrompts();
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
}

void TestRecallRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

// Runs the event loop for 400 ms, then destroys objects waiting in deleteLater(), so that a page
// that was left cannot turn up in the next lookup or frame. Pointers to such pages must not be
// used after this call.
void TestRecallRoad::settle()
{
    QTest::qWait(400); // page transitions
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Goes to the room and waits in two steps, first for a conversation page whose controller holds
// this room, then for its newest messages and its visibility. Rows can be looked up after that.
void TestRecallRoad::openRoom(const QString& room)
{
    router()->go(QStringLiteral("/chat/") + room);
    // The previous page may still be current during the first polls, hence the null check before
    // the controller is touched.
    QTRY_VERIFY_WITH_TIMEOUT(chat() && chat()->controller()->roomId() == room, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chat()->controller()->newestPageLoaded() && chat()->isVisible(), 10000);
    settle();
}

// Scans the loaded rows for a server id and returns -1 if none has it. A row still waiting for its
// id holds an empty optional, which compares unequal to any number: with ids {none, 41, 42},
// looking for 42 gives 2. The conversation must be the current page.
int TestRecallRoad::rowOfMid(qint64 mid) const
{
    const MessageListModel* model = chat()->messageList()->listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->messageAt(row).mid == mid) return row;
    }
    return -1;
}

// Asks the list's interaction object for the row's actions instead of opening a menu, and returns
// a copy whose onTap the test can call. Empty if the message is not loaded or the action is not
// offered for it.
std::optional<MessageAction> TestRecallRoad::actionOf(qint64 mid, MessageActionKind kind) const
{
    const int row = rowOfMid(mid);
    if (row < 0) return std::nullopt;
    for (const MessageAction& action : chat()->messageList()->interaction()->actionsFor(row, false)) {
        if (action.kind == kind) return action;
    }
    return std::nullopt;
}

// Follows one message from the keyboard to the tombstone: send, wait for bob, read the server id,
// recall through the dialog, then check the visible row, the local search and the stored copy.
void TestRecallRoad::recalledMessageLeavesTheConversation()
{
    openRoom(m_f->bobRoom());
    MentionTextField* field = chat()->inputBar()->field();
    field->setFocus();
    QTest::keyClicks(field, QString::fromLatin1(kSecret));
    QTest::keyClick(field, Qt::Key_Return);
    // bob receives it, and alice's row gets its server id.
    const std::optional<OvJson> arrived =
        m_bob.waitFor([](const OvJson& packet) { return packet.dump().find(kSecret) != std::string::npos; });
    QVERIFY(arrived);
    const MessageListModel* model = chat()->messageList()->listModel();
    // The sent message is the newest row. The count is checked first, since an empty list would
    // ask for row -1.
    QTRY_VERIFY(model->rowCount() > 0 && model->messageAt(model->rowCount() - 1).mid.has_value());
    m_recalled = *model->messageAt(model->rowCount() - 1).mid;
    // The search runs anew on each poll, because the message may reach the store a little later
    // than the view. Finding one hit here is what gives the zero hits after the recall their
    // meaning.
    QTRY_COMPARE(QCoro::waitFor(LocalMessageStore::instance().searchAllRooms(QStringLiteral("old mill"))).size(), 1);

    std::optional<MessageAction> recall = actionOf(m_recalled, MessageActionKind::recall);
    QVERIFY(recall);
    recall->onTap();
    OrvaneAlertDialog* dialog = nullptr;
    // The assignment sits inside the polled condition, so dialog keeps what the successful poll
    // found.
    QTRY_VERIFY((dialog = linktest::shownAlert()) != nullptr);
    // The dialog belongs to the app's own window and is not a separate top-level one.
    QCOMPARE(dialog->window(), m_app.get());
    QCOMPARE(dialog->messageLabel()->text(),
             QStringLiteral("This removes the message content for everyone. This action cannot be undone."));
    settle();
    ovtest::saveShot(*m_app, QStringLiteral("recall-dialog"));
    QAbstractButton* confirm = linktest::buttonOf(dialog, QStringLiteral("Recall"));
    QVERIFY(confirm);
    confirm->click();
    // The row is looked up by id on each poll, as its index may have changed. The message must
    // keep a row: it is blanked, not taken out of the list.
    QTRY_VERIFY(model->messageAt(rowOfMid(m_recalled)).isDeleted);
    QVERIFY(model->messageAt(rowOfMid(m_recalled)).text.isEmpty());
    QTRY_COMPARE(QCoro::waitFor(LocalMessageStore::instance().searchAllRooms(QStringLiteral("old mill"))).size(), 0);
    // The stored copy is a tombstone as well.
    for (const ChatMessage& stored : QCoro::waitFor(LocalMessageStore::instance().loadAllMessages(m_f->bobRoom()))) {
        if (stored.mid == m_recalled) QVERIFY(stored.isDeleted);
    }
    settle();
    ovtest::saveShot(*m_app, QStringLiteral("recall-tombstone"));
}

// Raises the count from 0 to 1 through the message menu and to 2 through the API. Both marks stay
// in place for the next test.
void TestRecallRoad::essenceBarOpensTheEssencePage()
{
    const QString room = QStringLiteral("G") + QString::number(m_gid);
    openRoom(room);
    // The admin state may arrive after the room has opened, and the action lookup below makes a
    // single attempt, so this wait has to come first.
    QTRY_VERIFY(chat()->controller()->group()->isGroupAdmin());
    QTRY_VERIFY(rowOfMid(m_groupMids.last()) >= 0);
    ChatDetailBanners* banners = chat()->banners();
    QTRY_VERIFY(chat()->header()->essenceAction()->isVisible());
    // With nothing marked the bar is hidden, although the header action is already there.
    QVERIFY(!banners->isPartShown(ChatDetailBanners::essenceBar));

    std::optional<MessageAction> mark = actionOf(m_groupMids.first(), MessageActionKind::essence);
    QVERIFY(mark);
    mark->onTap();
    QTRY_VERIFY(banners->isPartShown(ChatDetailBanners::essenceBar));
    EssenceBar* bar = chat()->essenceView()->essenceBar();
    QCOMPARE(bar->text(), QStringLiteral("1 essence"));
    settle();
    QTRY_VERIFY(bar->isVisible());
    ovtest::saveShot(*m_app, QStringLiteral("essence-bar"));

    const QString before = router()->currentLocation();
    // Once the essence page is current, chat() is null, so nothing below may use it until the
    // location is back.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rect().center());
    GroupEssenceScreen* page = nullptr;
    QTRY_VERIFY((page = qobject_cast<GroupEssenceScreen*>(router()->currentPage())) != nullptr);
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("Mill Crew"));
    QTRY_COMPARE(page->state(), GroupEssenceScreen::State::content);
    QCOMPARE(page->tiles().size(), 1);
    QCOMPARE(page->tiles().first()->texts().body, QStringLiteral("The wheel turns again"));
    QVERIFY(page->tiles().first()->removeButton());
    settle();
    ovtest::saveShot(*m_app, QStringLiteral("essence-page"));

    // Marked elsewhere while the page is open: the bar counts it after coming back.
    const AuthState& auth = AuthState::instance();
    // Marks the second message with alice's credentials but past the open page. waitFor() keeps
    // the event loop running until the request is done.
    QVERIFY(QCoro::waitFor(
        OvApiClient::instance().groups().addEssence(*auth.uid(), *auth.password(), m_gid, m_groupMids.last())));
    QTest::keyClick(page, Qt::Key_Escape);
    // Must succeed before the next line, which reaches the bar through chat().
    QTRY_COMPARE(router()->currentLocation(), before);
    QTRY_COMPARE(chat()->essenceView()->essenceBar()->text(), QStringLiteral("2 essences"));
}

// Starts from the two marks the previous test left and removes one of them on the page.
void TestRecallRoad::headerActionOpensTheEssencePage()
{
    const QString room = QStringLiteral("G") + QString::number(m_gid);
    if (!chat() || chat()->controller()->roomId() != room) openRoom(room);
    const QString before = router()->currentLocation();
    QToolButton* action = chat()->header()->essenceAction();
    QTRY_VERIFY(action->isVisible());
    action->click();
    GroupEssenceScreen* page = nullptr;
    QTRY_VERIFY((page = qobject_cast<GroupEssenceScreen*>(router()->currentPage())) != nullptr);
    QTRY_COMPARE(page->state(), GroupEssenceScreen::State::content);
    QCOMPARE(page->tiles().size(), 2);
    // Taken off the list on the page: the bar follows after the way back.
    page->tiles().first()->removeButton()->click();
    QTRY_COMPARE(page->tiles().size(), 1);
    // Direct children only, so that a control of the same name deeper in the page is not picked
    // up.
    auto* back = page->findChild<QAbstractButton*>(QStringLiteral("routeBackButton"), Qt::FindDirectChildrenOnly);
    QVERIFY(back && back->isVisible());
    back->click();
    QTRY_COMPARE(router()->currentLocation(), before);
    QTRY_COMPARE(chat()->essenceView()->essenceBar()->text(), QStringLiteral("1 essence"));
}

// Closes alice's window, signs bob in on the same fixture and opens a new one. From his side the
// room carries alice's id, so it is "U" plus her uid.
void TestRecallRoad::bobSeesTheRecallToo()
{
    QVERIFY(m_recalled > 0);
    m_app.reset();
    QVERIFY(m_f->signInAgainAs(QStringLiteral("bob"), QStringLiteral("peer-password")));
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    openRoom(QStringLiteral("U") + QString::number(m_f->uid()));
    // The row has to be loaded before messageAt() is called, since rowOfMid() gives -1 until then.
    QTRY_VERIFY_WITH_TIMEOUT(rowOfMid(m_recalled) >= 0, 10000);
    const ChatMessage seen = chat()->messageList()->listModel()->messageAt(rowOfMid(m_recalled));
    QVERIFY(seen.isDeleted);
    QVERIFY(seen.text.isEmpty());
    QTRY_COMPARE(QCoro::waitFor(LocalMessageStore::instance().searchAllRooms(QStringLiteral("old mill"))).size(), 0);
    ovtest::saveShot(*m_app, QStringLiteral("recall-bob-side"));
}

ORVANE_TEST_MAIN(TestRecallRoad)
#include "tst_features_recall_road.moc"
