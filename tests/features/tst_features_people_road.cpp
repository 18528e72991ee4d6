// People over the composed program with two accounts: bob opens alice's
// profile and asks to be her friend with a word; alice finds the request on
// her friend requests page and accepts it; then each sees the other as a
// friend (the profile offers "Send Message"), alice's account page lists bob
// among her friends, and her profile editor saves a new signature. With
// ORVANE_SHOT_DIR set the frames are saved there.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/account/account_screen.h"
#include "features/app_composition.h"
#include "features/conversation/chat_list_screen.h"
#include "features/conversation/contact_list_widget.h"
#include "features/people/account_friends_section.h"
#include "features/people/friend_requests_screen.h"
#include "features/people/profile_edit_screen.h"
#include "features/people/user_profile_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/sheet_scaffold.h"
#include "ui/text_entry_dialog.h"

#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace {

using uiprobe::en;

} // namespace

// Drives one friendship from request to chat through real widgets, against a single server fixture
// shared by all the slots. Qt Test runs the slots in declaration order, and each builds on what
// the one before left: the request bob sends, alice's acceptance, then her new signature. They
// can't be reordered, and a later slot can't run alone. The app is rebuilt only where the account
// changes, so alice's three slots share one window and go on from the page the previous slot ended
// on. Bob's last slot signs in afresh.
class TestPeopleRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void bobAsksAliceToBeFriends();
    void aliceAcceptsOnHerRequestsPage();
    void aliceSeesBobAsAFriend();
    void aliceEditsHerProfile();
    void bobSeesAliceAsAFriend();

private:
    void openAppAs(const QString& username, const QString& password);
    UserProfileScreen* openProfile(qint64 uid);

    // Declared before the app so that, should members be destroyed without the cleanup slot, the
    // app still goes first.
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
};

namespace {

// The names on the contacts tab of the conversation list, shown at /chat.
QStringList shownContacts(OrvaneApp& app)
{
    // Callers poll this inside a retry macro, so each try navigates to /chat again and leaves
    // whatever page was open.
    app.router()->go(QStringLiteral("/chat"));
    ChatListScreen* list = nullptr;
    // On a timeout the empty list reads as "not there yet", so the caller's check simply fails for
    // that try.
    if (!QTest::qWaitFor([&] { return (list = scenario::shownIn<ChatListScreen>(app)) != nullptr; }, 10000)) return {};
    list->setCurrentTab(1);
    return list->contactList()->names();
}

} // namespace

void TestPeopleRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The snackbar checks compare against the English texts, so the language is fixed before an
    // app is opened.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    // Done once here; the apps opened later for bob and alice all use this composition.
    composeApplication();
}

void TestPeopleRoad::cleanupTestCase()
{
    // The app goes before the fixture whose server it talks to.
    m_app.reset();
    m_f.reset();
}

void TestPeopleRoad::openAppAs(const QString& username, const QString& password)
{
    // The old app is gone before the account changes, so no page of the previous user is alive
    // during the switch.
    m_app.reset();
    // The snackbar service is a singleton that outlives the app. Without the reset, a message left
    // by the previous account could be taken for one of the new session.
    OrvaneSnackbarService::instance().resetForTests();
    QVERIFY(m_f->signInAgainAs(username, password));
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
}

// Pushes the profile page and returns it once it has left the loading state, or null after 10
// seconds. A load that ended in another state than content is returned too, so callers check what
// they need.
UserProfileScreen* TestPeopleRoad::openProfile(qint64 uid)
{
    // The task is not awaited; the wait below watches for the screen itself.
    QCoro::Task<QVariant> pushed = m_app->router()->push(QStringLiteral("/user/") + QString::number(uid));
    Q_UNUSED(pushed)
    UserProfileScreen* screen = nullptr;
    const bool loaded = QTest::qWaitFor(
        [&] {
            // Looked up anew on each try, since the page may not exist yet on the first ones.
            screen = scenario::shownIn<UserProfileScreen>(*m_app);
            return screen && screen->state() != UserProfileScreen::State::loading;
        },
        10000);
    if (!loaded) return nullptr;
    QTest::qWait(400); // the page transition
    return screen;
}

void TestPeopleRoad::bobAsksAliceToBeFriends()
{
    openAppAs(QStringLiteral("bob"), QStringLiteral("peer-password"));
    UserProfileScreen* profile = openProfile(m_f->uid());
    QVERIFY(profile);
    QCOMPARE(profile->state(), UserProfileScreen::State::content);
    // The one action button depends on friendship: addFriend here, sendMessage in the later slots
    // once alice has accepted.
    QCOMPARE(profile->actions(), UserProfileScreen::Actions::addFriend);
    ovtest::saveShot(*m_app, QStringLiteral("user-profile-stranger"));

    QTest::mouseClick(profile->actionButton(), Qt::LeftButton);
    TextEntryDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = m_app->findChild<TextEntryDialog*>()) != nullptr && dialog->isVisible(), 5000);
    // Alice's slot compares the request's message with this text word for word, so change both
    // together.
    QTest::keyClicks(dialog->textEdit(), QStringLiteral("Hi alice, it is bob"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(OrvaneSnackbarService::instance().message().value_or(QString()),
                              en().userProfileRequestSent(QStringLiteral("alice")), 10000);
    // The request must be finished before the next slot destroys this app.
    QTRY_VERIFY(!profile->isBusy());
}

void TestPeopleRoad::aliceAcceptsOnHerRequestsPage()
{
    openAppAs(QStringLiteral("alice"), QString::fromLatin1(SessionFixture::kAlicePassword));
    QCoro::Task<QVariant> pushed = m_app->router()->push(QStringLiteral("/friends/requests"));
    Q_UNUSED(pushed)
    FriendRequestsScreen* requests = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((requests = scenario::shownIn<FriendRequestsScreen>(*m_app)) != nullptr &&
                                 requests->state() == FriendRequestsScreen::State::content,
                             10000);
    // Exactly one, as bob asked once; accepting it must therefore turn the page from content to
    // empty.
    QCOMPARE(requests->requests().size(), 1);
    QCOMPARE(requests->requests().first().uid, m_f->bob);
    QCOMPARE(requests->requests().first().message, QStringLiteral("Hi alice, it is bob"));
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("friend-requests"));

    auto* accept = requests->row(0)->findChild<QToolButton*>(QStringLiteral("friendRequestAccept"));
    QVERIFY(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(requests->state(), FriendRequestsScreen::State::empty, 10000);
    // A plain compare is enough: the message has to be set by the time the page turns empty.
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), en().friendRequestsAccepted());
    ovtest::saveShot(*m_app, QStringLiteral("friend-requests-answered"));
    // Escape leaves the page.
    QTest::keyClick(requests, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!scenario::shownIn<FriendRequestsScreen>(*m_app), 5000);
    // The new friend is on the contacts tab at once, with no reload by hand.
    QTRY_VERIFY_WITH_TIMEOUT(shownContacts(*m_app).contains(QStringLiteral("bob")), 5000);
}

void TestPeopleRoad::aliceSeesBobAsAFriend()
{
    UserProfileScreen* profile = openProfile(m_f->bob);
    QVERIFY(profile);
    // Friendship is an optional, so a still unknown state fails here just as "not a friend" does.
    QCOMPARE(profile->isFriend(), std::optional<bool>(true));
    QCOMPARE(profile->actions(), UserProfileScreen::Actions::sendMessage);
    ovtest::saveShot(*m_app, QStringLiteral("user-profile-friend"));

    m_app->router()->go(QStringLiteral("/account"));
    AccountFriendsSection* section = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((section = scenario::shownIn<AccountFriendsSection>(*m_app)) != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(section->friendTileNames().contains(QStringLiteral("bob")), 10000);
    // Names and the blocked part load separately; both must be done before the frame is saved.
    QTRY_VERIFY_WITH_TIMEOUT(!section->isLoadingBlocked(), 10000);
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("account-friends"));

    // The card opens the sheet of all friends; Escape closes it.
    QTest::mouseClick(section->friendsCard(), Qt::LeftButton, {}, QPoint(40, 20));
    SheetScaffold* sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = m_app->findChild<SheetScaffold*>(QStringLiteral("friendsSheet"))) != nullptr &&
                                 sheet->isVisible(),
                             5000);
    QCOMPARE(sheet->findChildren<QWidget*>(QStringLiteral("friendsSheetRow")).size(), 1);
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("account-friends-sheet"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Waits until the sheet has left the object tree, not merely been hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!m_app->findChild<SheetScaffold*>(QStringLiteral("friendsSheet")), 5000);

    // A friend's tile opens that friend's profile.
    QWidget* tile = section->friendsCard()->findChild<QWidget*>(QStringLiteral("friendsSectionTile"));
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    // The screen can be shown before its profile has loaded, hence the has_value test ahead of
    // reading the uid, which the profile keeps as text.
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<UserProfileScreen>(*m_app) &&
                                 scenario::shownIn<UserProfileScreen>(*m_app)->profile().has_value() &&
                                 scenario::shownIn<UserProfileScreen>(*m_app)->profile()->uid ==
                                     QString::number(m_f->bob),
                             10000);
    // Back on the account page, from which the next slot opens the editor.
    QVERIFY(m_app->router()->back());
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<AccountScreen>(*m_app), 5000);
}

void TestPeopleRoad::aliceEditsHerProfile()
{
    QCoro::Task<QVariant> pushed = m_app->router()->push(QStringLiteral("/profile/edit"));
    Q_UNUSED(pushed)
    ProfileEditScreen* editor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((editor = scenario::shownIn<ProfileEditScreen>(*m_app)) != nullptr, 10000);
    QTest::qWait(400);
    // Typing adds to what the field holds, so an earlier signature would end up in the saved text.
    editor->bioField()->clear();
    QTest::keyClicks(editor->bioField(), QStringLiteral("Friends with bob"));
    ovtest::saveShot(*m_app, QStringLiteral("profile-edit"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The wait matters, as the message from accepting bob may still be the current one.
    QTRY_COMPARE_WITH_TIMEOUT(OrvaneSnackbarService::instance().message().value_or(QString()),
                              en().profileEditUpdated(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!scenario::shownIn<ProfileEditScreen>(*m_app), 5000);
    // Saving must also refresh the signed-in profile held in memory.
    QCOMPARE(AuthState::instance().profile()->personalSign, std::optional<QString>(QStringLiteral("Friends with bob")));
}

void TestPeopleRoad::bobSeesAliceAsAFriend()
{
    openAppAs(QStringLiteral("bob"), QStringLiteral("peer-password"));
    UserProfileScreen* profile = openProfile(m_f->uid());
    QVERIFY(profile);
    QCOMPARE(profile->actions(), UserProfileScreen::Actions::sendMessage);
    // Shows that the signature alice saved reaches bob's view; only the card's presence is
    // checked, not its text.
    QVERIFY(profile->signCard());
    ovtest::saveShot(*m_app, QStringLiteral("user-profile-friend-of-bob"));
    QTRY_VERIFY_WITH_TIMEOUT(shownContacts(*m_app).contains(QStringLiteral("alice")), 10000);
    // The contacts check moved to /chat, so the earlier profile pointer must not be used again.
    profile = openProfile(m_f->uid());
    QVERIFY(profile);
    QTest::mouseClick(profile->actionButton(), Qt::LeftButton);
    // For a friend the same button opens the direct chat: a uid of 7 would give /chat/U7.
    QTRY_COMPARE_WITH_TIMEOUT(m_app->router()->currentPath(), QStringLiteral("/chat/U") + QString::number(m_f->uid()),
                              10000);
}

ORVANE_TEST_MAIN(TestPeopleRoad)
#include "tst_features_people_road.moc"
