// The account page over the real router and the local test server: the
// profile card with its role badge and signature, the menu and its counters,
// the quiet profile refresh, the signed-out view, and sign-out with its
// confirmation.
#include "support/login_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "chat/notification_service.h"
#include "chat/ticket_inbox_service.h"
#include "features/account/account_profile_card.h"
#include "features/account/account_role_badge.h"
#include "features/account/account_screen.h"
#include "features/account/account_screens.h"
#include "features/account/session_devices_screen.h"
#include "features/debug/debug_options_screen.h"
#include "features/people/account_name_widget.h"
#include "features/people/profile_picture_widget.h"
#include "features/people/signature_editor_widget.h"
#include "session/session_clock.h"
#include "shell/lock_service.h"
#include "shell/route_placeholder_page.h"
#include "support/signed_in_session.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/setting_nav_tile.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using Reply = ovtest::TestServer::EnvelopeReply;

namespace {

// Title by which the confirmation dialog is found among the open alerts.
const QString kLogoutTitle = QStringLiteral("Logout");

using uiprobe::snackbar;

// The visible rows of the menu, top to bottom.
QStringList menuTitles(AccountScreen* screen)
{
    // findChildren() returns the tiles in object-tree order, which need not be the order on
    // screen, so they are sorted by height below.
    QList<SettingNavTile*> tiles = screen->findChildren<SettingNavTile*>();
    // Tiles can sit in different parent widgets, so their positions are compared only after
    // mapping them to the screen's coordinates.
    std::sort(tiles.begin(), tiles.end(), [screen](SettingNavTile* a, SettingNavTile* b) {
        return a->mapTo(screen, QPoint()).y() < b->mapTo(screen, QPoint()).y();
    });
    QStringList titles;
    for (SettingNavTile* tile : tiles) {
        // isVisibleTo() asks whether the row would show if the screen did, so a row hidden on
        // purpose is left out even while the page itself is not on display.
        if (tile->isVisibleTo(screen)) titles << tile->titleLabel()->text();
    }
    return titles;
}

} // namespace

// Each test function gets a server, router and window of its own from init(). Most then call
// openSignedIn(), which adds the signed-in user and the open page; the card and editor tests build
// their widget directly.
class TestAccount : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void pageShowsProfileCardAndMenu();
    void roleBadgeAndAdminRow_data();
    void roleBadgeAndAdminRow();
    void roleLooks_data();
    void roleLooks();
    void cardWithoutAvatar();
    void notificationBadgeText_data();
    void notificationBadgeText();
    void helpRowShowsUnreadReplies_data();
    void helpRowShowsUnreadReplies();
    void ticketCountersFollowTheInbox();
    void lockNowFollowsTheMasterPassword();
    void signatureIsSavedAsTyped();
    void refusedSignatureKeepsTheOldOne();
    void signatureCancelRestoresTheLatest();
    void quietRefreshShowsTheServersProfile();
    void withoutNetworkTheHeldProfileStays();
    void menuRowsOpenTheirPages_data();
    void menuRowsOpenTheirPages();
    void debugOptionsRowOpensThePage();
    void avatarOpensTheOwnProfile();
    void withoutProfileTheSignedOutView();
    void cancelledLogoutSignsNothingOut();
    void logoutTellsTheServerAndShowsSignIn();

private:
    // Signs user in and opens the window at "/account"; the page, or null.
    AccountScreen* openSignedIn(const QString& user = QStringLiteral("alice"), const QString& stat = QString());

    // Holds the server, the router and the window of the running function, and is replaced before
    // each one.
    std::unique_ptr<LoginFixture> m_f;
    // Stays the same object for the whole run: registered with the screens in init(), begun in
    // openSignedIn() and ended in cleanup().
    SessionHolder m_sessions;
};

void TestAccount::initTestCase()
{
    // Silences debug output of all logging categories for the whole run; warnings still appear.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The tests compare visible texts literally, so the language is fixed to English whatever the
    // system uses.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestAccount::init()
{
    m_f = std::make_unique<LoginFixture>();
    QVERIFY(m_f->start());
    // The page builders must be known before a window opens at "/account", or the router would
    // have no account page to show. They receive the same m_sessions that openSignedIn() begins
    // later.
    registerAccountScreens(m_sessions);
    // The lock service is process-wide. A master password set in one function would otherwise
    // enable the lock row in the next, so it is reset both here and in cleanup().
    LockService::instance().resetForTests();
}

void TestAccount::cleanup()
{
    // The session ends first, while the fixture it was working with still exists.
    m_sessions.end();
    m_f.reset();
    LockService::instance().resetForTests();
}

// Null on any failed step, so each caller checks the result. The order matters: the account must
// exist before the sign-in, and the session must have begun before the page is built on it.
AccountScreen* TestAccount::openSignedIn(const QString& user, const QString& stat)
{
    const QString password = QString::fromLatin1(LoginFixture::kPassword);
    // The fixture already has alice, so only other names are added to the server. stat therefore
    // has no effect for alice, and a negative result means that the user was not added.
    if (user != u"alice" && m_f->server().addUser(user, password, stat) < 0) return nullptr;
    // A result that tests true is an error here, so sign-in succeeded only when it is empty.
    if (m_f->signIn(user, password)) return nullptr;
    m_sessions.begin(testSessionFoundation(SessionClock::system()));
    AppRouter* router = m_f->openWindow(QStringLiteral("/account"));
    // Set anew by each poll of the wait below. While another page is current the cast gives null,
    // so a page that never comes up ends in a null result.
    AccountScreen* screen = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (screen = qobject_cast<AccountScreen*>(router->currentPage())) && screen->isVisible(); });
    return screen;
}

void TestAccount::pageShowsProfileCardAndMenu()
{
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    QVERIFY(!screen->showsUnauthorizedView());
    AccountProfileCard* card = screen->profileCard();
    QVERIFY(card);
    QCOMPARE(card->nameLabel()->text(), QStringLiteral("alice"));
    QCOMPARE(card->handleLabel()->text(), QStringLiteral("@alice"));
    QCOMPARE(card->roleBadge()->role(), QStringLiteral("user"));
    // The card has no signature to show yet, so this is the invitation text. Other tests use the
    // same words as the sign that no signature is held.
    QCOMPARE(card->signatureEditor()->displayText()->text(), QStringLiteral("Create Signature"));
    // The server names an avatar for every user: the banner with the large avatar.
    QVERIFY(card->hasBanner());
    // The large radius belongs to the banner layout; without an avatar the card uses 24, as
    // cardWithoutAvatar() checks.
    QCOMPARE(card->avatar()->radius(), 32.0);
    // Compared as a whole, so a missing, added or moved row fails. There is no "Admin" row,
    // because alice has the plain user role.
    QCOMPARE(menuTitles(screen),
             (QStringList{"Update Your Profile", "App Settings", "Help & feedback", "Session Devices", "Lock Now",
                          "Storage Management", "Stickers", "My sticker packs", "Notifications", "About",
                          "Debug Options", "Logout"}));
}

void TestAccount::roleBadgeAndAdminRow_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("stat");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<int>("glyph");
    QTest::addColumn<bool>("adminRow");
    // The blanks and the capital must be removed before the role is used: " Admin " gives the
    // badge "admin" and also opens the admin row.
    QTest::newRow("admin with blanks") << "carol"
                                       << " Admin "
                                       << "admin" << int(KitGlyph::adminPanel) << true;
    QTest::newRow("root") << "dave"
                          << "root"
                          << "root" << int(KitGlyph::shield) << true;
    // A role without a look of its own: the badge keeps the word but takes the person glyph of a
    // plain user, and the admin row stays away.
    QTest::newRow("moderator") << "erin"
                               << "moderator"
                               << "moderator" << int(KitGlyph::person) << false;
}

void TestAccount::roleBadgeAndAdminRow()
{
    QFETCH(QString, user);
    QFETCH(QString, stat);
    QFETCH(QString, badge);
    QFETCH(int, glyph);
    QFETCH(bool, adminRow);
    AccountScreen* screen = openSignedIn(user, stat);
    QVERIFY(screen);
    AccountRoleBadge* shown = screen->profileCard()->roleBadge();
    QCOMPARE(shown->role(), badge);
    QCOMPARE(int(shown->look().glyph), glyph);
    // contains() compares whole titles, so only a visible row named exactly "Admin" counts.
    QCOMPARE(menuTitles(screen).contains(QStringLiteral("Admin")), adminRow);
}

void TestAccount::roleLooks_data()
{
    QTest::addColumn<QString>("stat");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("glyph");
    QTest::addColumn<int>("background");
    QTest::newRow("root") << "root"
                          << "root" << int(KitGlyph::shield) << int(KitRole::errorContainer);
    // Capitals are folded for the badge text and for the choice of colours alike.
    QTest::newRow("admin") << "ADMIN"
                           << "admin" << int(KitGlyph::adminPanel) << int(KitRole::primaryContainer);
    QTest::newRow("banned") << "banned"
                            << "banned" << int(KitGlyph::block) << int(KitRole::surfaceContainerHighest);
    QTest::newRow("user") << "user"
                          << "user" << int(KitGlyph::person) << int(KitRole::secondaryContainer);
    // A role of blanks only is treated as none and falls back to "user", with the same glyph and
    // background as the row above.
    QTest::newRow("blank") << "  "
                           << "user" << int(KitGlyph::person) << int(KitRole::secondaryContainer);
}

// The badge as a profile without an avatar shows it (a banned user cannot sign
// in on the test server, so the card is built here from the record).
void TestAccount::roleLooks()
{
    QFETCH(QString, stat);
    QFETCH(QString, shown);
    QFETCH(int, glyph);
    QFETCH(int, background);
    UserProfile profile;
    profile.uid = QStringLiteral("42");
    profile.username = QStringLiteral("grace");
    profile.stat = stat;
    // The badge is read without showing the card, so its look has to be ready after construction.
    AccountProfileCard card(profile, {});
    QCOMPARE(card.roleBadge()->role(), shown);
    QCOMPARE(int(card.roleBadge()->look().glyph), glyph);
    QCOMPARE(int(card.roleBadge()->look().background), background);
}

void TestAccount::cardWithoutAvatar()
{
    UserProfile profile;
    profile.uid = QStringLiteral("42");
    profile.username = QStringLiteral("grace");
    profile.stat = QStringLiteral("user");
    AccountProfileCard card(profile, {});
    card.resize(500, 200);
    card.show();
    QVERIFY(!card.hasBanner());
    QCOMPARE(card.avatar()->radius(), 24.0);
    // With no avatar in the profile the picture has no address at all, as opposed to an empty one.
    QVERIFY(!card.avatar()->imageUrl().has_value());
    // The spy has to be connected before the click. The count is read right after it, so the
    // signal must be sent while the click is handled.
    QSignalSpy tapped(&card, &AccountProfileCard::avatarTapped);
    QTest::mouseClick(card.avatar(), Qt::LeftButton);
    QCOMPARE(tapped.count(), 1);
    // An avatar named later turns the card into the banner layout.
    profile.avatarUrl = QStringLiteral("http://127.0.0.1:1/avatar/42.png");
    // The address points at the local machine, so no outside host is involved. The layout has to
    // switch within this call; avatar() is asked again below instead of keeping an earlier
    // pointer, as the switch may replace the widget.
    card.setProfile(profile);
    QVERIFY(card.hasBanner());
    QCOMPARE(card.avatar()->radius(), 32.0);
}

// 99 is the last count shown as a number and 100 the first that gives the short form. Zero gives
// an empty text.
void TestAccount::notificationBadgeText_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "";
    QTest::newRow("1") << 1 << "1";
    QTest::newRow("99") << 99 << "99";
    QTest::newRow("100") << 100 << "99+";
}

void TestAccount::notificationBadgeText()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    // The text for large counts is passed in by the caller, so the function only decides when to
    // use it.
    QCOMPARE(AccountScreen::badgeText(count, QStringLiteral("99+")), text);
}

void TestAccount::helpRowShowsUnreadReplies_data()
{
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("none") << 0 << "";
    QTest::newRow("three") << 3 << "3 unread replies";
}

void TestAccount::helpRowShowsUnreadReplies()
{
    QFETCH(int, unread);
    QFETCH(QString, subtitle);
    // Set before the sign-in, so that the first request of the page already gets this answer.
    m_f->server().onEnvelope(QStringLiteral("/ticket/my_count"), [unread](const auto&) {
        return Reply::ok(OvJson{{"unread", unread}});
    });
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    // Needed for the row with 0 unread: the count would match before any answer had arrived, and
    // the test would pass without a request being made.
    QTRY_VERIFY(m_f->server().requestCount(QStringLiteral("/ticket/my_count")) >= 1);
    QTRY_COMPARE(screen->ticketUnreadCount(), qint64(unread));
    SettingNavTile* help = screen->menuRow(QStringLiteral("accountMenuHelp"));
    QVERIFY(help);
    // The label may be missing or merely hidden; both count as having no subtitle.
    const bool hasSubtitle = help->subtitleLabel() && help->subtitleLabel()->isVisibleTo(help);
    QCOMPARE(hasSubtitle, !subtitle.isEmpty());
    if (hasSubtitle) QCOMPARE(help->subtitleLabel()->text(), subtitle);
}

// The ticket counters change: the page takes the own unread count after the
// current turn, and redraws nothing when that count stayed the same.
void TestAccount::ticketCountersFollowTheInbox()
{
    // The handler holds a copy of the pointer, so writing through it later changes the next
    // answers without registering the handler again.
    auto unread = std::make_shared<int>(3);
    m_f->server().onEnvelope(QStringLiteral("/ticket/my_count"), [unread](const auto&) {
        return Reply::ok(OvJson{{"unread", *unread}});
    });
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    QTRY_COMPARE(screen->ticketUnreadCount(), qint64(3));
    // The inbox learns the same count; the visit's quiet refresh lands.
    QCoro::waitFor(m_sessions.ticketInbox()->refresh());
    // Work still under way from opening the page could rebuild the menu. It has to settle before
    // the pointer below is taken, or that rebuild would be blamed on the refresh under test.
    QTest::qWait(300);
    QCOMPARE(screen->ticketUnreadCount(), qint64(3));
    // A QPointer turns null when its widget is deleted, which is how a rebuilt menu is noticed.
    const QPointer<QWidget> menu = screen->findChild<QWidget*>(QStringLiteral("accountMenu"));
    QVERIFY(menu);

    // A second refresh with the answer still at 3, so the counters report again but the number
    // stays the same.
    QCoro::waitFor(m_sessions.ticketInbox()->refresh());
    QCOMPARE(m_sessions.ticketInbox()->unreadCount(), qint64(3));
    // The page reacts only after the current turn, so an unwanted rebuild needs a moment to happen
    // before its absence means anything.
    QTest::qWait(50);
    QVERIFY(menu); // not rebuilt
    // Also catches a second menu under the same name while the old one still exists.
    QCOMPARE(screen->findChild<QWidget*>(QStringLiteral("accountMenu")), menu.data());

    *unread = 5;
    QCoro::waitFor(m_sessions.ticketInbox()->refresh());
    QCOMPARE(m_sessions.ticketInbox()->unreadCount(), qint64(5));
    // Polled, since the inbox has the new count at once but the page takes it over a turn later.
    QTRY_COMPARE(screen->ticketUnreadCount(), qint64(5));
    // The row is looked up again at each poll, because a redraw may have replaced the earlier
    // tile.
    QTRY_COMPARE(screen->menuRow(QStringLiteral("accountMenuHelp"))->subtitleLabel()->text(),
                 QStringLiteral("5 unread replies"));
}

void TestAccount::lockNowFollowsTheMasterPassword()
{
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    // Without a master password there is nothing to lock with, so the row is present but disabled.
    QVERIFY(!screen->menuRow(QStringLiteral("accountMenuLock"))->isTileEnabled());
    // Set elsewhere: the row follows without reopening the page.
    QCoro::waitFor(LockService::instance().enableMasterPassword(QStringLiteral("harbour-lights-42")));
    QTRY_VERIFY(screen->menuRow(QStringLiteral("accountMenuLock"))->isTileEnabled());
    // Setting the password must not lock the program by itself; only the click below does.
    QVERIFY(!LockService::instance().isLocked());
    QTest::mouseClick(screen->menuRow(QStringLiteral("accountMenuLock")), Qt::LeftButton);
    // No waiting: the lock has to be in force as soon as the click has been handled.
    QVERIFY(LockService::instance().isLocked());
}

void TestAccount::signatureIsSavedAsTyped()
{
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    SignatureEditorWidget* editor = screen->profileCard()->signatureEditor();
    QTest::mouseClick(editor->displayRow(), Qt::LeftButton);
    QVERIFY(editor->isEditing());
    QCOMPARE(editor->field()->placeholderText(), QStringLiteral("Enter your personal signature..."));
    // Blanks on both ends, so that trimming at any step, in the editor, the request or the card,
    // would show as a difference.
    const QString typed = QStringLiteral("  tea at five  ");
    editor->field()->setPlainText(typed);
    // The page lays the taller editor out on its next turn.
    QTRY_VERIFY(editor->saveButton()->height() > 0);
    // mouseClick() aims at the centre of the button, so the button needs a real height before it
    // can be hit.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The editor leaves its editing mode at once, without waiting for the server.
    QVERIFY(!editor->isEditing());
    QTRY_COMPARE(m_f->server().requestCount(QStringLiteral("/auth/change_sign")), 1);
    // Works on a copy of the recorded requests. One call to this path has been confirmed above, so
    // the comparison in the loop does run.
    const QList<ovtest::TestServer::RecordedRequest> sent = m_f->server().requests();
    for (const auto& request : sent) {
        if (request.path == u"/auth/change_sign")
            QCOMPARE(QString::fromStdString(request.inner["new_sign"].get<std::string>()), typed);
    }
    // The card shows the server's copy: spaces kept.
    QTRY_COMPARE(screen->profileCard()->signatureEditor()->displayText()->text(), typed);
    // The profile held by AuthState must carry the new signature as well, or other views would go
    // on showing the old one.
    QCOMPARE(AuthState::instance().profile()->personalSign.value_or(QString()), typed);
    // A successful save is silent; only a refusal brings a message, as the next test shows.
    QVERIFY(snackbar().isEmpty());
}

void TestAccount::refusedSignatureKeepsTheOldOne()
{
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    SignatureEditorWidget* editor = screen->profileCard()->signatureEditor();
    editor->toggleEdit();
    // The server takes at most 100 characters.
    editor->field()->setPlainText(QString(101, u'x'));
    // The 101 characters are one over the limit, and the editor still sends them: the refusal
    // comes from the server, not from the field.
    editor->saveSignature();
    QTRY_COMPARE(snackbar(), QStringLiteral("Failed to save some changes"));
    // After the refusal the card shows the invitation again, so the rejected text is not left
    // standing as if it had been saved.
    QCOMPARE(screen->profileCard()->signatureEditor()->displayText()->text(), QStringLiteral("Create Signature"));
    // The profile may hold no signature or an empty one; both mean that nothing was taken over.
    QVERIFY(!AuthState::instance().profile()->personalSign.has_value() ||
            AuthState::instance().profile()->personalSign->isEmpty());
}

void TestAccount::signatureCancelRestoresTheLatest()
{
    // The editor alone, without page or server, so the calls below act only on its own state.
    SignatureEditorWidget editor(QStringLiteral("first"), {});
    editor.setSignature(QStringLiteral("second"));
    QCOMPARE(editor.displayText()->text(), QStringLiteral("second"));
    editor.toggleEdit();
    editor.field()->setPlainText(QStringLiteral("typed"));
    // The second toggle leaves editing and discards "typed". The field goes back to "second", the
    // value set last, and not to "first" from the constructor.
    editor.toggleEdit(); // Cancel
    QVERIFY(!editor.isEditing());
    QCOMPARE(editor.field()->toPlainText(), QStringLiteral("second"));
    // Only spaces is a signature, shown as it is; markup is shown as typed.
    editor.setSignature(QStringLiteral("   "));
    QCOMPARE(editor.displayText()->text(), QStringLiteral("   "));
    editor.setSignature(QStringLiteral("<img src=\"http://example.invalid/x.png\"><b>bold</b>"));
    // With QLabel's automatic format the tags would be rendered and the image looked up; plain
    // text shows the characters themselves.
    QCOMPARE(editor.displayText()->textFormat(), Qt::PlainText);
}

void TestAccount::quietRefreshShowsTheServersProfile()
{
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    AppRouter* router = m_f->router;
    // Opening the page has already caused requests to this path, so the check at the end compares
    // with this number and not with zero.
    const int before = m_f->server().requestCount(QStringLiteral("/auth/query_self"));
    // Changed elsewhere (another device): seen on the next visit, no reopening.
    QCoro::waitFor(OvApiClient::instance().users().changeSign(*AuthState::instance().uid(),
                                                              AuthState::instance().password().value_or(QString()),
                                                              QStringLiteral("from the phone")));
    router->go(QStringLiteral("/chat"));
    // The visit counts as ended only once the page is hidden. The same screen pointer is used
    // afterwards, so the page must survive the change of section.
    QTRY_VERIFY(!screen->isVisible());
    router->go(QStringLiteral("/account"));
    // The card is fetched again at each poll, so it does not matter whether the refresh updates it
    // or builds a new one.
    QTRY_COMPARE(screen->profileCard()->signatureEditor()->displayText()->text(), QStringLiteral("from the phone"));
    // Shows that the text came from a new query to the server and not only from a local copy of
    // the change.
    QVERIFY(m_f->server().requestCount(QStringLiteral("/auth/query_self")) > before);
    QVERIFY(snackbar().isEmpty());
}

void TestAccount::withoutNetworkTheHeldProfileStays()
{
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    AppRouter* router = m_f->router;
    router->go(QStringLiteral("/chat"));
    QTRY_VERIFY(!screen->isVisible());
    // Every profile request fails from now on.
    for (const char* path : {"/auth/query_self", "/user/get_user", "/ticket/my_count"}) {
        // Installed only after the first visit, so sign-in has worked and a profile is already
        // held. From here these paths answer with status 500.
        m_f->server().onEnvelope(QString::fromLatin1(path), [](const auto&) {
            return Reply::error(QStringLiteral("INTERNAL"), QStringLiteral("down"), 500);
        });
    }
    const int before = m_f->server().requestCount(QStringLiteral("/auth/query_self"));
    router->go(QStringLiteral("/account"));
    // Waits until the new visit has asked the server. Without this the checks below could pass
    // before the refresh had even started.
    QTRY_VERIFY(m_f->server().requestCount(QStringLiteral("/auth/query_self")) > before);
    // The failed answer needs time to reach the page, and the checks below look for the absence of
    // a reaction.
    QTest::qWait(300);
    QVERIFY(screen->isVisible());
    QVERIFY(!screen->showsUnauthorizedView());
    QCOMPARE(screen->profileCard()->nameLabel()->text(), QStringLiteral("alice"));
    QVERIFY(snackbar().isEmpty());
}

// Rows are given by object name and not by title. An empty role means alice; a filled one makes
// the test create carol with that role, which the admin row needs.
void TestAccount::menuRowsOpenTheirPages_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("role");
    QTest::newRow("profile") << "accountMenuProfile"
                             << "/profile/edit"
                             << "";
    QTest::newRow("settings") << "accountMenuSettings"
                              << "/settings"
                              << "";
    QTest::newRow("help") << "accountMenuHelp"
                          << "/tickets"
                          << "";
    QTest::newRow("sessions") << "accountMenuSessions"
                              << "/session-devices"
                              << "";
    QTest::newRow("stickers") << "accountMenuStickers"
                              << "/stickers"
                              << "";
    QTest::newRow("my packs") << "accountMenuMyStickers"
                              << "/stickers/mine"
                              << "";
    QTest::newRow("about") << "accountAbout"
                           << "/about"
                           << "";
    QTest::newRow("admin, in another section") << "accountMenuAdmin"
                                               << "/admin"
                                               << "admin";
}

void TestAccount::menuRowsOpenTheirPages()
{
    QFETCH(QString, row);
    QFETCH(QString, location);
    QFETCH(QString, role);
    // Only one of the two users is signed in. For the admin case the account is added to the
    // server first, inside openSignedIn().
    AccountScreen* screen = role.isEmpty() ? openSignedIn() : openSignedIn(QStringLiteral("carol"), role);
    QVERIFY(screen);
    AppRouter* router = m_f->router;
    SettingNavTile* tile = screen->menuRow(row);
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    QTRY_COMPARE(router->currentPath(), location);
    // A page not built yet says so; built or not, it is left with its back control.
    QWidget* page = router->currentPage();
    QVERIFY(page);
    // With the screens registered here, the session devices location has a page of its own and the
    // other locations in the table lead to the placeholder.
    if (location == u"/session-devices")
        QVERIFY(qobject_cast<SessionDevicesScreen*>(page));
    else
        QVERIFY(qobject_cast<RoutePlaceholderPage*>(page));
    QTRY_VERIFY(page->isVisible());
    auto* back = page->findChild<QToolButton*>(QStringLiteral("routeBackButton"));
    QVERIFY(back && back->isVisible());
    // Going back has to work from the admin section too, where the page was not opened on top of
    // the account page within one section.
    back->click();
    QTRY_COMPARE(router->currentPath(), QStringLiteral("/account"));
    // This is the pointer from before the visit: the same page object is shown again, not a new
    // one.
    QTRY_VERIFY(screen->isVisible());
}

// The debug options are a page without a route: laid over the account page, which stays where it was.
void TestAccount::debugOptionsRowOpensThePage()
{
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    SettingNavTile* tile = screen->menuRow(QStringLiteral("accountDebugOptions"));
    QVERIFY(tile);
    QCOMPARE(tile->titleLabel()->text(), QStringLiteral("Debug Options"));
    QTest::mouseClick(tile, Qt::LeftButton);
    // Searched from the window, because the page is laid over the account page and need not be its
    // child.
    QPointer<DebugOptionsScreen> options = screen->window()->findChild<DebugOptionsScreen*>();
    QVERIFY(options);
    QTRY_VERIFY(options->isVisible());
    // Opening the options must leave the location alone, since there is no route for them.
    QCOMPARE(m_f->router->currentPath(), QStringLiteral("/account"));
    options->findChild<QToolButton*>(QStringLiteral("debugOptionsBack"))->click();
    // The pointer becomes null only when the page is deleted, so merely hiding it would not pass.
    QTRY_VERIFY(!options);
    QVERIFY(screen->isVisible());
}

void TestAccount::avatarOpensTheOwnProfile()
{
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    QTest::mouseClick(screen->profileCard()->avatar(), Qt::LeftButton);
    // The path ends in the numeric id that the server gave alice, not in her name.
    QTRY_COMPARE(m_f->router->currentPath(), QStringLiteral("/user/") + QString::number(m_f->aliceUid));
}

void TestAccount::withoutProfileTheSignedOutView()
{
    // Built directly, with no sign-in before it, so no profile is held and the page has to choose
    // the signed-out view by itself.
    AccountScreen screen(m_sessions);
    screen.resize(500, 700);
    screen.show();
    QVERIFY(screen.showsUnauthorizedView());
    // There is no card in this state, so code that uses profileCard() has to allow for null.
    QCOMPARE(screen.profileCard(), nullptr);
    QWidget* view = screen.unauthorizedView();
    QCOMPARE(view->findChild<QLabel*>(QStringLiteral("accountUnauthorizedTitle"))->text(), QStringLiteral("Account"));
    QStringList texts;
    // Gathers the text of every label, so the check does not depend on how the entries are built.
    // A missing text is named in the failure output.
    for (QLabel* label : view->findChildren<QLabel*>())
        texts << label->text();
    for (const char* text : {"Create Account", "Sign up for a new account", "Log in", "Log in to your account"})
        QVERIFY2(texts.contains(QString::fromLatin1(text)), text);
    // These two buttons are identified by their tooltips, as no label in the view is checked for
    // them.
    QCOMPARE(view->findChild<QToolButton*>(QStringLiteral("accountUnauthorizedAbout"))->toolTip(),
             QStringLiteral("About"));
    QCOMPARE(view->findChild<QToolButton*>(QStringLiteral("accountUnauthorizedSettings"))->toolTip(),
             QStringLiteral("Settings"));
}

void TestAccount::cancelledLogoutSignsNothingOut()
{
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    QTest::mouseClick(screen->menuRow(QStringLiteral("accountLogout")), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    // The assignment sits inside the polled expression, so the dialog is looked up again each time
    // until it appears, and the pointer is ready for the next line.
    TRY_VERIFY_IN_ORDER((dialog = findAlert(kLogoutTitle)) != nullptr);
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Are you sure you want to logout?"));
    alertButton(dialog, QStringLiteral("Cancel"))->click();
    TRY_VERIFY_IN_ORDER(findAlert(kLogoutTitle) == nullptr);
    // A sign-out started by mistake might take a moment, so the state, the request count and the
    // location are checked only after a pause.
    QTest::qWait(100);
    QVERIFY(AuthState::instance().isSignedIn());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/auth/logout")), 0);
    QCOMPARE(m_f->router->currentPath(), QStringLiteral("/account"));
}

void TestAccount::logoutTellsTheServerAndShowsSignIn()
{
    AccountScreen* screen = openSignedIn();
    QVERIFY(screen);
    QTest::mouseClick(screen->menuRow(QStringLiteral("accountLogout")), Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    TRY_VERIFY_IN_ORDER((dialog = findAlert(kLogoutTitle)) != nullptr);
    // The confirming button has the same word as the dialog's title, so it is looked up within the
    // dialog.
    alertButton(dialog, QStringLiteral("Logout"))->click();
    // The three results are polled one after the other: the local state is cleared, the sign-in
    // page comes up, and the server has received exactly one logout request.
    TRY_VERIFY_IN_ORDER(!AuthState::instance().isSignedIn());
    TRY_COMPARE_IN_ORDER(m_f->router->currentPath(), QStringLiteral("/login"));
    TRY_COMPARE_IN_ORDER(m_f->server().requestCount(QStringLiteral("/auth/logout")), 1);
}

ORVANE_TEST_MAIN(TestAccount)
#include "tst_features_account.moc"
