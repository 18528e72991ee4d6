// A conversation's own settings, the invitations sheet and the inbox card in
// the composed program. alice opens her room with bob, presses the header's
// "more", pins the room, searches it from the settings and picks an old
// message: the settings close and the conversation jumps to it. In a group
// the settings offer the group's management; Esc closes them. The chat list's
// invitations button opens the sheet where bob's friend request is accepted;
// the account page shows the inbox card under the profile. With
// ORVANE_SHOT_DIR set the frames are saved there.
#include "support/conversation_road.h"
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/notification_service.h"
#include "features/account/account_screen.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_header.h"
#include "features/conversation/chat_detail_jumps.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_list_screen.h"
#include "features/conversation/chat_room_settings_screen.h"
#include "features/conversation/chat_search_messages_screen.h"
#include "features/people/inbox_summary_card.h"
#include "features/people/invite_sheet.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/kit_switch.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_search_field.h"
#include "ui/setting_nav_tile.h"
#include "ui/text_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// Drives the composed program through a room's settings with simulated clicks and keys, against a
// local test server that initTestCase fills with messages and a group. The window, the server and
// the seeded ids are shared by the tests, while each test navigates to its own starting point.
// Pages and sheets are looked up in the widget tree instead of being remembered, because they come
// and go while the window stays. Most steps wait for a visible result, since requests and
// transitions finish later in the event loop.
class TestRoomSettingsRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void settingsSearchJumpsToTheMessage();
    void groupSettingsOfferManagement();
    void invitationsSheetAcceptsAFriend();
    void accountPageShowsTheInboxCard();

private:
    // Needs a conversation on screen. Returns null when there is none, when its "more" button is
    // hidden or when the page does not show within 5 seconds, so callers check the result before
    // using it.
    ChatRoomSettingsScreen* openSettings();
    // Searches the tree afresh on each call and gives null while no settings page exists.
    ChatRoomSettingsScreen* settings() const { return m_app->findChild<ChatRoomSettingsScreen*>(); }
    void shot(const QString& name) const { ovtest::saveShot(*m_app, name); }

    // Declared before the window, so even implicit destruction, which runs in reverse order,
    // removes the window before the server it talks to.
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    // Id of the "ferry" message, number 5 of 120; it stays 0 until initTestCase has stored it.
    qint64 m_oldMid = 0;
    // Id that addGroup returned; the group's room is written "G" followed by this number.
    qint64 m_gid = 0;
};

void TestRoomSettingsRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    // The tests compare literal English texts, so the language is fixed before any widget is made.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    // Seconds, 200 minutes back. Message i is sent i minutes later, so the last one, 119, is 81
    // minutes old and no message lies in the future.
    const double start = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 200 * 60.0;
    for (int i = 0; i < 120; ++i) {
        // One text alone contains "ferry", which lets the search test expect exactly one hit.
        const QString text =
            i == 5 ? QStringLiteral("The harbour ferry leaves at seven") : QStringLiteral("Message %1").arg(i);
        const qint64 mid = m_f->addFromBob(text, start + i * 60.0);
        if (i == 5) m_oldMid = mid;
    }
    m_gid = m_f->server().data().addGroup(
        ovtest::TestGroup{0, QStringLiteral("Weekend hikers"), m_f->uid(), {m_f->uid(), m_f->bob}, QString()});
    ovtest::TestMessage hello;
    hello.room = QStringLiteral("G%1").arg(m_gid);
    hello.senderUid = m_f->bob;
    hello.content = QStringLiteral("Saturday at the lake?");
    // Minute 130 is later than bob's last private message at minute 119.
    hello.time = start + 130 * 60.0;
    m_f->server().data().addMessage(hello);
    // The whole history is on this device.
    ChatDataService& data = ChatDataService::instance();
    QCoro::waitFor(data.roomLoader().loadContactsAndRooms());
    const QString room = m_f->bobRoom();
    QCoro::waitFor(data.history().refreshMessagesForContact(room));
    // The newest page is copied before older ones are loaded, because the loop below makes the
    // list in memory longer.
    const QList<ChatMessage> newest = data.history().getMessages(room);
    // Stops as soon as a page reports nothing older, and after five pages at the latest.
    for (int page = 0; page < 5; ++page) {
        if (!QCoro::waitFor(data.history().loadOlderMessages(room)).hasMore) break;
    }
    // Puts the short list back. The jump test relies on message 5 being absent from the open
    // conversation at first, where its index must be -1.
    data.history().setMessages(room, newest);

    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
}

void TestRoomSettingsRoad::cleanupTestCase()
{
    // The window goes first, while the server it is connected to still exists.
    m_app.reset();
    m_f.reset();
}

ChatRoomSettingsScreen* TestRoomSettingsRoad::openSettings()
{
    ChatDetailScreen* chat = scenario::visibleChat(*m_app);
    if (!chat || !chat->header()->moreButton()->isVisible()) return nullptr;
    QTest::mouseClick(chat->header()->moreButton(), Qt::LeftButton);
    // The lookup is repeated inside the wait, since the page may be created only after the click
    // has been handled.
    if (!QTest::qWaitFor([this] { return settings() && settings()->isVisible(); }, 5000)) return nullptr;
    return settings();
}

void TestRoomSettingsRoad::settingsSearchJumpsToTheMessage()
{
    QVERIFY(scenario::openConversation(*m_app, m_f->bobRoom()));
    ChatDetailScreen* chat = scenario::visibleChat(*m_app);
    // Setting the mid is enough for the lookup. The -1 shows that the message is not loaded yet,
    // so finding it at the end proves that the jump brought it in.
    ChatMessage wanted;
    wanted.mid = m_oldMid;
    QCOMPARE(chat->jumps()->indexOfMessage(wanted), -1);

    // A QPointer turns null when the page is deleted. The later checks for !page depend on this
    // and would read a dangling address with a plain pointer.
    QPointer<ChatRoomSettingsScreen> page = openSettings();
    QVERIFY(page);
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("bob"));
    QVERIFY(page->profileButton() && page->profileButton()->isVisible());
    QVERIFY(!page->groupTile());

    // The spy must exist before the click, otherwise an early signal would go uncounted.
    QSignalSpy settled(page.data(), &ChatRoomSettingsScreen::actionSettled);
    QTest::mouseClick(page->pinSwitch(), Qt::LeftButton);
    QVERIFY(settled.wait(10000));
    QVERIFY(page->pinSwitch()->isChecked());
    QTRY_VERIFY(OrvaneSnackbarService::instance().message() == std::optional(QStringLiteral("Chat pinned")));
    shot(QStringLiteral("room-settings-private"));

    // All chats' search opens over the settings and leaves them as they were.
    QTest::mouseClick(page->searchAllTile(), Qt::LeftButton);
    QWidget* global = nullptr;
    // The macro evaluates its expression again on each try, so the assignment repeats the search;
    // && keeps the null result from being used.
    QTRY_VERIFY((global = m_app->findChild<QWidget*>(QStringLiteral("globalChatSearchScreen"))) && global->isVisible());
    QTest::keyClick(global, Qt::Key_Escape);
    QTRY_VERIFY(!m_app->findChild<QWidget*>(QStringLiteral("globalChatSearchScreen")));
    QVERIFY(page && page->isVisible());

    QTest::mouseClick(page->searchTile(), Qt::LeftButton);
    ChatSearchMessagesScreen* search = nullptr;
    QTRY_VERIFY((search = page->findChild<ChatSearchMessagesScreen*>()) && search->isVisible());
    QTest::keyClicks(search->searchField()->lineEdit(), QStringLiteral("ferry"));
    // Both conditions are needed: before the search has begun, isSearching() can be false while
    // the result list is still empty.
    QTRY_VERIFY_WITH_TIMEOUT(!search->isSearching() && search->results().size() == 1, 10000);
    QListWidget* list = search->resultList();
    // visualItemRect() answers in viewport coordinates, so the click has to go to the viewport and
    // not to the list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0)).center());
    QTRY_VERIFY(!page);
    // "Not jumping" is also true before the jump starts, so the flashed message has to match as
    // well.
    QTRY_VERIFY_WITH_TIMEOUT(!chat->controller()->isJumpingToMessage() && chat->jumps()->flashMid() == m_oldMid, 15000);
    QVERIFY(chat->jumps()->indexOfMessage(wanted) >= 0);
    shot(QStringLiteral("room-settings-jumped"));

    // The profile button opens the peer's page on top; back returns to the settings.
    page = openSettings();
    // The same QPointer now watches a second page object; the first was deleted by the jump.
    QVERIFY(page);
    QTest::mouseClick(page->profileButton(), Qt::LeftButton);
    QTRY_COMPARE(m_app->router()->currentLocation(), QStringLiteral("/user/%1").arg(m_f->bob));
    QVERIFY(m_app->router()->back());
    QTRY_VERIFY(m_app->router()->currentLocation().startsWith(QStringLiteral("/chat/U")));
    // The page must have survived beneath the profile: a rebuilt one would leave this pointer
    // null.
    QTRY_VERIFY(page && page->isVisible());
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!page);
}

void TestRoomSettingsRoad::groupSettingsOfferManagement()
{
    QVERIFY(scenario::openConversation(*m_app, QStringLiteral("G%1").arg(m_gid)));
    QPointer<ChatRoomSettingsScreen> page = openSettings();
    QVERIFY(page);
    QCOMPARE(page->titleLabel()->text(), QStringLiteral("Weekend hikers"));
    // The reverse of the private room: the group tile exists and the profile button does not.
    QVERIFY(page->groupTile() && page->groupTile()->isVisible());
    QVERIFY(!page->profileButton());
    QCOMPARE(page->descriptionLabel()->text(), QStringLiteral("No description yet"));
    shot(QStringLiteral("room-settings-group"));

    // The level sheet: "Mute" is stored.
    QSignalSpy settled(page.data(), &ChatRoomSettingsScreen::actionSettled);
    QTest::mouseClick(page->levelTile(), Qt::LeftButton);
    SettingNavTile* mute = nullptr;
    // Searched from the window, so it does not matter which widget is the sheet's parent. The
    // number in the object name is the level, hence notifyLevel() is 2 after this tile is pressed.
    QTRY_VERIFY((mute = m_app->findChild<SettingNavTile*>(QStringLiteral("notifyLevel2"))) && mute->isVisible());
    QVERIFY(m_app->findChild<SettingNavTile*>(QStringLiteral("notifyLevel0"))->property("selected").toBool());
    shot(QStringLiteral("room-settings-level-sheet"));
    QTest::mouseClick(mute, Qt::LeftButton);
    QVERIFY(settled.wait(10000));
    QCOMPARE(page->notifyLevel(), 2);
    QCOMPARE(page->levelTile()->subtitleLabel()->text(), QStringLiteral("Mute"));

    // The edit sheet: a new alias becomes the title.
    QTest::mouseClick(page->editButton(), Qt::LeftButton);
    QLineEdit* alias = nullptr;
    QTRY_VERIFY((alias = m_app->findChild<QLineEdit*>(QStringLiteral("editChatAlias"))) && alias->isVisible());
    QCOMPARE(alias->text(), QStringLiteral("Weekend hikers"));
    // With the old alias selected, typing replaces it; otherwise the letters would be added to
    // "Weekend hikers".
    alias->selectAll();
    QTest::keyClicks(alias, QStringLiteral("Hikers"));
    auto* description = m_app->findChild<QPlainTextEdit*>(QStringLiteral("editChatDescription"));
    // Typed without selecting first: the exact comparison further down holds only if the field
    // began empty.
    QTest::keyClicks(description, QStringLiteral("Saturdays by the lake"));
    shot(QStringLiteral("room-settings-edit-sheet"));
    QTest::mouseClick(m_app->findChild<QPushButton*>(QStringLiteral("editChatSave")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->titleLabel()->text() == QStringLiteral("Hikers"), 10000);
    QTRY_VERIFY(!m_app->findChild<QLineEdit*>(QStringLiteral("editChatAlias")));
    QCOMPARE(page->descriptionLabel()->text(), QStringLiteral("Saturdays by the lake"));

    // The group's management opens over the settings and comes back.
    QTest::mouseClick(page->groupTile(), Qt::LeftButton);
    QWidget* management = nullptr;
    QTRY_VERIFY((management = m_app->findChild<QWidget*>(QStringLiteral("groupManagementScreen"))) &&
                management->isVisible());
    QTest::keyClick(management, Qt::Key_Escape);
    // A screen that is hidden but not yet deleted counts as closed too.
    QTRY_VERIFY(!m_app->findChild<QWidget*>(QStringLiteral("groupManagementScreen")) ||
                !m_app->findChild<QWidget*>(QStringLiteral("groupManagementScreen"))->isVisible());
    QVERIFY(page && page->isVisible());

    QTest::keyClick(page.data(), Qt::Key_Escape);
    QTRY_VERIFY(!page);
    QVERIFY(m_app->router()->currentLocation().startsWith(QStringLiteral("/chat/G")));
}

void TestRoomSettingsRoad::invitationsSheetAcceptsAFriend()
{
    OvApiClient& api = OvApiClient::instance();
    // The API client is a single instance shared with the window, so alice's token is kept while
    // bob's request is sent.
    const std::optional<QString> own = api.transport().token();
    api.transport().setAuthContext(false, m_f->server().issueToken(m_f->bob));
    QVERIFY(QCoro::waitFor(api.users().addFriend(m_f->bob, QStringLiteral("peer-password"), m_f->uid(),
                                                 QStringLiteral("Shall we be friends?")))
                .ok);
    // Restored only after waitFor has seen the request finish, and before the sheet loads, so that
    // the invitations fetched are alice's.
    api.transport().setAuthContext(false, own);
    m_app->router()->go(QStringLiteral("/chat"));
    ChatListScreen* list = nullptr;
    QTRY_VERIFY((list = m_app->findChild<ChatListScreen*>()) && list->isVisible());
    QToolButton* invites = list->invitesButton();
    QVERIFY(invites->isVisible());
    QTest::mouseClick(invites, Qt::LeftButton);
    InviteSheet* sheet = nullptr;
    QTRY_VERIFY((sheet = m_app->findChild<InviteSheet*>()) && sheet->isVisible());
    // "list" is the state in which there are rows to press.
    QTRY_COMPARE_WITH_TIMEOUT(sheet->bodyKind(), QStringLiteral("list"), 10000);
    QTest::qWait(300);
    shot(QStringLiteral("invite-sheet"));
    QToolButton* accept = sheet->findChild<QToolButton*>(QStringLiteral("inviteAccept"));
    QVERIFY(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(OrvaneSnackbarService::instance().message() == std::optional(QStringLiteral("Accept")),
                             10000);
    // No accept button may remain, which also means that bob's request was the only one waiting.
    QTRY_VERIFY(!sheet->findChild<QToolButton*>(QStringLiteral("inviteAccept")));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!m_app->findChild<InviteSheet*>() || !m_app->findChild<InviteSheet*>()->isVisible());
}

void TestRoomSettingsRoad::accountPageShowsTheInboxCard()
{
    m_app->router()->go(QStringLiteral("/account"));
    AccountScreen* account = nullptr;
    QTRY_VERIFY((account = m_app->findChild<AccountScreen*>()) && account->isVisible());
    // The card may be null at first, so its existence and its visibility are retried together.
    QTRY_VERIFY(account->inboxCard() && account->inboxCard()->isVisible());
    QTest::qWait(400);
    shot(QStringLiteral("account-inbox-card"));
    // The notifications row leads to the notifications.
    auto* row = account->inboxCard()->findChild<QPushButton*>(QStringLiteral("inbox-notifications"));
    QVERIFY(row && row->isVisible());
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_COMPARE(m_app->router()->currentLocation(), QStringLiteral("/notifications"));
}

// The .moc include below is required because a Q_OBJECT class is declared in a .cpp file.
ORVANE_TEST_MAIN(TestRoomSettingsRoad)
#include "tst_features_room_settings_road.moc"
