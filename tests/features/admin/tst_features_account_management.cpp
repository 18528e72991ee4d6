// The administrators' account list against the test server: what a role may
// hand out and touch, the search over the loaded page, the pages, the row
// actions with their requests, and the create and edit dialogs with the keys
// they send and what a refusal leaves in them.
#include "support/test_registry.h"

#include "features/admin/account_dialogs.h"
#include "features/admin/account_management_screen.h"
#include "features/admin/account_role_sheet.h"
#include "features/admin/account_roles.h"
#include "session/auth_state.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "ui/admin_page_kit.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/text_controller.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using ovtest::TestServer;

namespace {

// The paths serve both as keys into what the test server recorded, through `requestCount` and
// `bodiesOf`, and as targets for `injectFault`. Banning has a path of its own, while unbanning
// goes through `kChangeAuthPath`, so the tests check both counts to tell the two apart.
const QString kManageListPath = QStringLiteral("/auth/manage/list");
const QString kManageCreatePath = QStringLiteral("/auth/manage/create");
const QString kManageUpdatePath = QStringLiteral("/auth/manage/update");
const QString kBanPath = QStringLiteral("/auth/manage/ban");
const QString kManageDeletePath = QStringLiteral("/auth/manage/delete");
const QString kChangeAuthPath = QStringLiteral("/auth/change_auth");

// Fills in just these four fields; the rest of the profile keeps its defaults. The uid is text
// here, which lets tests pass values such as " 1 " or "abc" that a server would not hand out.
UserProfile profileOf(const QString& uid, const QString& name, const QString& stat, const QString& email = {})
{
    UserProfile profile;
    profile.uid = uid;
    profile.username = name;
    profile.stat = stat;
    profile.email = email;
    return profile;
}

// Looks at the direct children of the host and skips layers that are closing, because a dismissed
// overlay can still exist for a while. The first open layer decides: if its body is not an alert,
// the cast yields null and the search ends. Null therefore means "no alert yet", which is why
// callers poll it with `QTRY_VERIFY`.
OrvaneAlertDialog* openAlert(QWidget* host)
{
    for (OrvaneDialogOverlay* layer : host->findChildren<OrvaneDialogOverlay*>(QString(), Qt::FindDirectChildrenOnly))
        if (layer->isVisible() && !layer->isClosing()) return qobject_cast<OrvaneAlertDialog*>(layer->body());
    return nullptr;
}

// The same search as `openAlert`, for a form of the given type. Skipping closing layers matters
// after a refused request: the old form may still be fading while its successor is open, and the
// caller must get the successor.
template <typename Dialog>
Dialog* openForm(QWidget* host)
{
    for (OrvaneDialogOverlay* layer : host->findChildren<OrvaneDialogOverlay*>(QString(), Qt::FindDirectChildrenOnly))
        if (layer->isVisible() && !layer->isClosing()) return qobject_cast<Dialog*>(layer->body());
    return nullptr;
}

// Collects the data of the actions and not their text. The text of the ban entry changes between
// "Ban" and "Unban", while its data stays "ban", so one expected list fits both cases.
QStringList menuLabels(QMenu* menu, bool enabledOnly)
{
    QStringList labels;
    for (QAction* action : menu->actions())
        if (!enabledOnly || action->isEnabled()) labels << action->data().toString();
    return labels;
}

// Keeps the order of the list, so a comparison with the result also checks the order of the
// accounts.
QStringList namesOf(const QList<UserProfile>& users)
{
    QStringList names;
    for (const UserProfile& user : users)
        names << user.username;
    return names;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each test from the slot
// of the same name with `_data` appended. `init` and `cleanup` run around every data row, so no
// row sees the accounts, requests or faults of the one before.
class TestAccountManagement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void assignableRoles_data();
    void assignableRoles();
    void protectedAccounts_data();
    void protectedAccounts();
    void createTime_data();
    void createTime();
    void roleSheetRows_data();
    void roleSheetRows();
    void createDialogChecks_data();
    void createDialogChecks();

    void nonAdministratorSeesNoticeAndSendsNothing();
    void rowsAndMenuFollowTheActor();
    void searchFiltersTheLoadedPageOnly();
    void paginationBarStates();
    void unbanSendsRoleUser();
    void banAndDeleteAfterConfirmation();
    void accountWithoutNumericUidSendsNothing();
    void failedLoadKeepsTheRows();
    void firstFailedLoadOffersRetry();
    void onlyTheNewestLoadIsApplied();
    void createSendsFilledKeysOnly_data();
    void createSendsFilledKeysOnly();
    void refusedCreateReopensWithInput();
    void editSendsPasswordOnlyWhenSet_data();
    void editSendsPasswordOnlyWhenSet();
    void refusedEditReopensPrefilled();
    void dismissedDialogsSendNothing();

private:
    // The default width is enough for the creation date column; `rowsAndMenuFollowTheActor`
    // narrows the window to make it go away. The returned pointer is owned by `m_window` and is
    // valid until the next call or `cleanup`.
    AccountManagementScreen* openScreen(int width = 1100);
    void signInAs(const QString& role);

    // Holds the test server and the client session. It has to outlive the window, whose screen
    // works with that session.
    std::unique_ptr<SessionFixture> f;
    // Owns the screen as a child widget, along with the overlays that `openAlert` and `openForm`
    // look for among its direct children.
    std::unique_ptr<QWidget> m_window;
};

// Clears the state that outlives a single test, the overlay lookup and the snackbar singleton,
// before a new server starts. Without the reset a message left by the previous test could satisfy
// a check on the snackbar text.
void TestAccountManagement::init()
{
    KitNavigation::setRootOverlayLookupForTests({});
    OrvaneSnackbarService::instance().resetForTests();
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
}

// The window goes first, and the screen with it, so that no widget is left when the session and
// the server are torn down.
void TestAccountManagement::cleanup()
{
    m_window.reset();
    f.reset();
}

// Sets alice's role on the server before signing in, so the profile the client receives already
// carries it. Tests call it a second time to change the role under a screen that is already open.
// The check macros return from this helper alone, so after a failure here the calling test still
// runs on.
void TestAccountManagement::signInAs(const QString& role)
{
    QVERIFY(f->server().data().setUserStat(f->aliceUid, role));
    QCOMPARE(f->signIn(), std::nullopt);
}

// Replaces an earlier window, which deletes its screen and makes older pointers to it invalid. The
// screen begins its first load without being asked, so most callers wait for `isLoading()` to turn
// false before they look at rows; a fault meant for that first load must be injected before this
// call.
AccountManagementScreen* TestAccountManagement::openScreen(int width)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(width, 760);
    auto* screen = new AccountManagementScreen(m_window.get());
    // The window has no layout, so the screen does not follow its size and has to be resized
    // separately.
    screen->resize(width, 760);
    m_window->show();
    return screen;
}

void TestAccountManagement::assignableRoles_data()
{
    // The marker is needed because an empty string is a case of its own here: a profile that
    // exists but has an empty role.
    QTest::addColumn<QString>("own"); // "-" for no profile
    QTest::addColumn<QStringList>("roles");
    // The lists are compared as they stand, so the order in which the roles are offered is part of
    // the expectation.
    const QStringList all{"user", "admin", "root", "banned"};
    const QStringList few{"user", "banned"};
    QTest::newRow("nobody signed in") << "-" << few;
    QTest::newRow("user") << "user" << few;
    QTest::newRow("admin") << "admin" << few;
    QTest::newRow("root") << "root" << all;
    // Blanks around the role and its letter case must not matter: "  RooT " gives the same four
    // roles as "root".
    QTest::newRow("root, spelt loosely") << "  RooT " << all;
    QTest::newRow("empty role counts as user") << "" << few;
}

void TestAccountManagement::assignableRoles()
{
    QFETCH(QString, own);
    QFETCH(QStringList, roles);
    std::optional<UserProfile> profile;
    // For "-" the optional stays empty, which stands for nobody signed in. Such a caller gets the
    // same short list as a plain user.
    if (own != u"-") profile = profileOf(QStringLiteral("1"), QStringLiteral("me"), own);
    QCOMPARE(AccountRoles::assignable(profile), roles);
}

void TestAccountManagement::protectedAccounts_data()
{
    QTest::addColumn<QString>("actorRole");
    QTest::addColumn<QString>("targetUid");
    QTest::addColumn<QString>("targetRole");
    QTest::addColumn<bool>("isProtected");
    // The own account is protected whatever the role, so even root cannot act on itself. The actor
    // has uid 1 in all rows.
    QTest::newRow("the own account") << "root"
                                     << "1"
                                     << "root" << true;
    // The target's uid is text and the own uid a number. " 1 " must still be recognised as 1,
    // otherwise the actor could ban or delete the own account.
    QTest::newRow("own account, uid text with blanks") << "admin"
                                                       << " 1 "
                                                       << "admin" << true;
    // A root account is withheld from an admin even when the role is spelt " Root"; a plain text
    // comparison with "root" would miss it.
    QTest::newRow("root seen by an admin") << "admin"
                                           << "2"
                                           << " Root" << true;
    QTest::newRow("root seen by root") << "root"
                                       << "2"
                                       << "root" << false;
    // Admins are not protected from one another. The short list of assignable roles still limits
    // what one can turn the other into.
    QTest::newRow("another admin seen by an admin") << "admin"
                                                    << "2"
                                                    << "admin" << false;
    QTest::newRow("a user") << "admin"
                            << "3"
                            << "user" << false;
}

void TestAccountManagement::protectedAccounts()
{
    QFETCH(QString, actorRole);
    QFETCH(QString, targetUid);
    QFETCH(QString, targetRole);
    QFETCH(bool, isProtected);
    const UserProfile own = profileOf(QStringLiteral("1"), QStringLiteral("me"), actorRole);
    const UserProfile target = profileOf(targetUid, QStringLiteral("them"), targetRole);
    // The own uid is passed separately as a number, matching the "1" in the actor's profile.
    QCOMPARE(AccountRoles::isProtected(own, qint64(1), target), isProtected);
}

void TestAccountManagement::createTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Noon in local time keeps the expected date the same in whatever time zone the test runs,
    // since the screen's date is expected in local time as well.
    const QDateTime march = QDateTime(QDate(2024, 3, 7), QTime(12, 0), Qt::LocalTime);
    const QString day = QStringLiteral("2024-03-07");
    // The unit has to be told from the number itself. On a machine set to UTC this row holds
    // 1709812800 and the next one 1709812800000; both are the same moment and must show
    // 2024-03-07.
    QTest::newRow("seconds") << QString::number(march.toSecsSinceEpoch()) << day;
    QTest::newRow("milliseconds") << QString::number(march.toMSecsSinceEpoch()) << day;
    QTest::newRow("not a number") << "abc"
                                  << "abc";
    // Text that is not a whole number comes back unchanged. Reading 1709812800.5 as a number and
    // cutting off the fraction would show a date instead.
    QTest::newRow("a fraction is not an integer") << "1709812800.5"
                                                  << "1709812800.5";
    QTest::newRow("absent") << "null"
                            << "null";
}

void TestAccountManagement::createTime()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(AccountManagementScreen::formatCreateTime(text), shown);
}

void TestAccountManagement::roleSheetRows_data()
{
    QTest::addColumn<QStringList>("roles");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("markedCurrent"); // empty: none
    QTest::addColumn<QString>("pick");
    QTest::addColumn<bool>("picks");
    // The target's role "admin" is not among the roles this actor may give, so it has no row,
    // nothing is marked as current, and the expected mark is empty.
    QTest::newRow("an admin looks at another admin") << QStringList{"user", "banned"} << "admin"
                                                     << ""
                                                     << "user" << true;
    QTest::newRow("root changes an admin") << QStringList{"user", "admin", "root", "banned"} << "admin"
                                           << "admin"
                                           << "root" << true;
    // The current role is listed and marked, but a click on its row must not emit `picked`, so no
    // pointless change is started.
    QTest::newRow("the current role cannot be picked again")
        << QStringList{"user", "admin", "root", "banned"} << "admin"
        << "admin"
        << "admin" << false;
}

void TestAccountManagement::roleSheetRows()
{
    QFETCH(QStringList, roles);
    QFETCH(QString, current);
    QFETCH(QString, markedCurrent);
    QFETCH(QString, pick);
    QFETCH(bool, picks);
    AccountRoleSheet sheet(roles, current);
    sheet.show();
    // The spy is attached before the click, since it records nothing that was emitted earlier.
    QSignalSpy picked(&sheet, &AccountRoleSheet::picked);
    QStringList shown;
    QString marked;
    // Walks the rows in display order. The "current" property and the visible label must agree, so
    // a row that carries the property is also required to contain the label.
    for (QPushButton* row : sheet.rows()) {
        shown << row->property("role").toString();
        if (row->property("current").toBool()) {
            marked = row->property("role").toString();
            QVERIFY(row->findChild<QLabel*>(QStringLiteral("accountRoleCurrent")));
        }
    }
    QCOMPARE(shown, roles);
    QCOMPARE(marked, markedCurrent);
    QTest::mouseClick(sheet.rowFor(pick), Qt::LeftButton);
    // An exact count is compared, so a click that emitted twice would fail as well as one that
    // emitted nothing.
    QCOMPARE(picked.size(), picks ? 1 : 0);
    if (picks) QCOMPARE(picked.first().first().toString(), pick);
}

void TestAccountManagement::createDialogChecks_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("usernameError");
    QTest::addColumn<QString>("passwordError");
    QTest::addColumn<QString>("confirmError");
    const QString required = QStringLiteral("This field is required");
    const QString differ = QStringLiteral("Passwords do not match");
    QTest::newRow("complete") << "carol"
                              << "pw"
                              << "pw" << true << ""
                              << ""
                              << "";
    // The user name is judged after trimming, so three blanks count as empty. The matching
    // passwords stay unmarked.
    QTest::newRow("a user name of blanks") << "   "
                                           << "pw"
                                           << "pw" << false << required << ""
                                           << "";
    // Two empty passwords are equal, so the complaint belongs to the password field alone and the
    // confirmation shows no mismatch.
    QTest::newRow("no password") << "carol"
                                 << ""
                                 << "" << false << "" << required << "";
    // Passwords are compared without trimming: "secret" and "secret " differ. Trimming one of them
    // would let a user save a password other than the one confirmed.
    QTest::newRow("a trailing space differs") << "carol"
                                              << "secret"
                                              << "secret " << false << ""
                                              << "" << differ;
    // Unlike the user name, a password is tested for emptiness as typed, so three blanks are
    // accepted.
    QTest::newRow("a password of blanks is a password") << "carol"
                                                        << "   "
                                                        << "   " << true << ""
                                                        << ""
                                                        << "";
}

void TestAccountManagement::createDialogChecks()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(bool, valid);
    QFETCH(QString, usernameError);
    QFETCH(QString, passwordError);
    QFETCH(QString, confirmError);
    AccountCreateDialog dialog({QStringLiteral("user"), QStringLiteral("banned")}, {});
    dialog.resize(480, 640);
    dialog.show();
    QSignalSpy finished(&dialog, &AccountFormDialog::finished);
    dialog.usernameField()->setText(username);
    dialog.passwordField()->setText(password);
    dialog.confirmField()->setText(confirmation);
    QVERIFY(dialog.usernameField()->error().isEmpty()); // nothing is marked before the button
    // The button triggers the checks. With invalid input the dialog marks the fields and does not
    // emit `finished`, which keeps it open for correction.
    QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    QCOMPARE(finished.size(), valid ? 1 : 0);
    QCOMPARE(dialog.usernameField()->error(), usernameError);
    QCOMPARE(dialog.passwordField()->error(), passwordError);
    QCOMPARE(dialog.confirmField()->error(), confirmError);
    if (valid) {
        // The two values are treated differently on purpose of the rules above: the password must
        // arrive character for character, while the user name loses the blanks around it.
        QCOMPARE(dialog.data().password, password); // as typed
        QCOMPARE(dialog.data().username, username.trimmed());
    }
    // One switch shows both password fields.
    QVERIFY(dialog.confirmField()->isObscured());
    // Clicks the switch of the password field and expects the confirmation field to follow. This
    // runs for valid and invalid rows alike, so the fields must still respond after `finished` was
    // emitted.
    dialog.passwordField()->revealButton()->click();
    QVERIFY(!dialog.passwordField()->isObscured());
    QVERIFY(!dialog.confirmField()->isObscured());
    QCOMPARE(dialog.passwordField()->revealButton()->toolTip(), QStringLiteral("Password"));
}

void TestAccountManagement::nonAdministratorSeesNoticeAndSendsNothing()
{
    signInAs(QStringLiteral("user"));
    AccountManagementScreen* screen = openScreen();
    QCOMPARE(screen->shownView(), QStringLiteral("noAccess"));
    auto* notice = screen->findChild<QWidget*>(QStringLiteral("accountManageNoAccess"));
    QVERIFY(notice);
    QCOMPARE(notice->findChild<QLabel*>(QStringLiteral("emptyStateTitle"))->text(),
             QStringLiteral("You do not have administrator access."));
    // The account need not exist on the server, since no request about it may be sent.
    const UserProfile bob = profileOf(QStringLiteral("99"), QStringLiteral("bob"), QStringLiteral("user"));
    // The methods are called directly, past the hidden controls, so the role check has to sit in
    // each of them. The request counts below would be above zero if one of them relied on the
    // missing buttons.
    runTask(screen->loadUsers(1));
    runTask(screen->changeUserStat(bob, QStringLiteral("banned")));
    runTask(screen->showCreateDialog());
    QVERIFY(!openForm<AccountCreateDialog>(m_window.get()));
    QCOMPARE(f->server().requestCount(kManageListPath), 0);
    QCOMPARE(f->server().requestCount(kChangeAuthPath), 0);
    QVERIFY(!screen->paginationBar()->isVisible());

    // The role is read again when it changes: an administrator sees the list.
    signInAs(QStringLiteral("admin"));
    // The same screen object is used again. It must take the role from the session at the time of
    // the call and not from when it was built.
    runTask(screen->loadUsers(1));
    QCOMPARE(screen->shownView(), QStringLiteral("content"));
    QVERIFY(screen->rowFor(QString::number(f->aliceUid)));
}

// Alice, the signed-in account, is present from the start, so adding bob and rooty makes the three
// users that the count label shows.
void TestAccountManagement::rowsAndMenuFollowTheActor()
{
    const qint64 bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("user"),
                                           QStringLiteral("bob@example.org"));
    const qint64 rooty =
        f->server().addUser(QStringLiteral("rooty"), QStringLiteral("root-pw"), QStringLiteral("root"));
    QVERIFY(bob > 0 && rooty > 0);
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen(1100);
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->shownView(), QStringLiteral("content"));
    QCOMPARE(screen->countLabel()->text(), QStringLiteral("3 users"));

    QWidget* bobRow = screen->rowFor(QString::number(bob));
    QVERIFY(bobRow);
    QCOMPARE(bobRow->findChild<QLabel*>(QStringLiteral("accountRowRole"))->text(), QStringLiteral("User"));
    QVERIFY(bobRow->findChild<QWidget*>(QStringLiteral("accountRowCreated"))); // a wide window
    QWidget* aliceRow = screen->rowFor(QString::number(f->aliceUid));
    QCOMPARE(aliceRow->findChild<QLabel*>(QStringLiteral("accountRowRole"))->text(), QStringLiteral("Admin"));
    ovtest::saveShot(*m_window, QStringLiteral("account-management-list"));

    // The order of the menu is part of the check, and other tests rely on it: the ban entry is
    // taken as `actions().at(2)`.
    const QStringList all{"edit", "role", "ban", "punish", "devices", "delete"};
    // What stays enabled for a protected account. Changing the role, banning and deleting are
    // disabled, yet the entries remain in the menu, so the full list still has six.
    const QStringList guarded{"edit", "punish", "devices"};
    // Searches the screen's current list at the time of the call, so it returns fresh data after a
    // reload. A uid that is not on the page gives an empty profile.
    const auto profileOfRow = [&](qint64 uid) {
        for (const UserProfile& user : screen->users())
            if (user.uid == QString::number(uid)) return user;
        return UserProfile();
    };
    // The test takes ownership of the menu, and each later `reset` deletes the previous one before
    // the test is over.
    std::unique_ptr<QMenu> menu(screen->buildRowMenu(profileOfRow(bob)));
    QCOMPARE(menuLabels(menu.get(), false), all);
    QCOMPARE(menuLabels(menu.get(), true), all);
    QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("Ban"));
    // The own account and root (for an administrator): shown, but withheld.
    menu.reset(screen->buildRowMenu(profileOfRow(f->aliceUid)));
    QCOMPARE(menuLabels(menu.get(), false), all);
    QCOMPARE(menuLabels(menu.get(), true), guarded);
    menu.reset(screen->buildRowMenu(profileOfRow(rooty)));
    QCOMPARE(menuLabels(menu.get(), true), guarded);

    // Even called directly, nothing is sent for them.
    runTask(screen->changeUserStat(profileOfRow(rooty), QStringLiteral("user")));
    runTask(screen->changeUserStat(profileOfRow(f->aliceUid), QStringLiteral("user")));
    // An administrator cannot hand out a role it may not give.
    runTask(screen->changeUserStat(profileOfRow(bob), QStringLiteral("admin")));
    QCOMPARE(f->server().requestCount(kChangeAuthPath), 0);

    // Root may touch root accounts, never its own.
    signInAs(QStringLiteral("root"));
    // Alice is root now, and the reload brings her new role into the list. The menus are built
    // again because the old ones reflect the former role.
    runTask(screen->loadUsers(1));
    menu.reset(screen->buildRowMenu(profileOfRow(rooty)));
    QCOMPARE(menuLabels(menu.get(), true), all);
    menu.reset(screen->buildRowMenu(profileOfRow(f->aliceUid)));
    QCOMPARE(menuLabels(menu.get(), true), guarded);

    // A narrow window leaves the creation date out.
    m_window->resize(480, 760);
    screen->resize(480, 760);
    // The rows may be rebuilt for the narrow layout, so the row is looked up again on every poll
    // and tested for null before its children are searched. The pointer `bobRow` from above must
    // not be used here.
    QTRY_VERIFY(screen->rowFor(QString::number(bob)) &&
                !screen->rowFor(QString::number(bob))->findChild<QWidget*>(QStringLiteral("accountRowCreated")));
}

void TestAccountManagement::searchFiltersTheLoadedPageOnly()
{
    const qint64 abby = f->server().addUser(QStringLiteral("ABby"), QStringLiteral("pw-abby"));
    const qint64 mailed = f->server().addUser(QStringLiteral("zed"), QStringLiteral("pw-zed"), QStringLiteral("user"),
                                              QStringLiteral("xAb@example.org"));
    QVERIFY(abby > 0 && mailed > 0);
    // Alice, ABby, zed and 50 fillers make 53 accounts. A page holds 50, so the first ends after
    // 47 fillers, and the account added next is the 54th and lands on page 2.
    for (int i = 0; i < 50; ++i)
        QVERIFY(f->server().addUser(QStringLiteral("filler%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("pw")) > 0);
    const qint64 late = f->server().addUser(QStringLiteral("abigail"), QStringLiteral("pw-late")); // on page 2
    QVERIFY(late > 0);
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->users().size(), 50);

    screen->setSearchText(QStringLiteral(" ab "));
    // The blanks around the search text are dropped. The filter works on what is loaded, so
    // "abigail" is absent although her name matches.
    QCOMPARE(namesOf(screen->visibleUsers()), (QStringList{"ABby", "zed"}));
    QVERIFY(screen->rowFor(QString::number(abby)));
    QVERIFY(!screen->rowFor(QString::number(f->aliceUid)));
    QVERIFY(!screen->rowFor(QString::number(late)));
    QCOMPARE(screen->countLabel()->text(), QStringLiteral("54 users")); // not the filtered count

    // The uid is searched too, so typing it in finds the account whose name and e-mail do not
    // contain it.
    screen->setSearchText(QString::number(mailed));
    QCOMPARE(namesOf(screen->visibleUsers()), QStringList{"zed"});
    screen->setSearchText(QStringLiteral("nobody-like-this"));
    // A search without a hit has its own message, which keeps it apart from a list that is empty
    // for other reasons.
    QVERIFY(screen->emptyMessage());
    QCOMPARE(screen->emptyMessage()->text(), QStringLiteral("No users match your search"));

    // The search survives a change of page.
    screen->setSearchText(QStringLiteral("ab"));
    QTest::mouseClick(screen->nextPageButton(), Qt::LeftButton);
    // Both waits are needed: the rows may be compared once page 2 is current and its load has
    // ended.
    QTRY_COMPARE(screen->page(), qint64(2));
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->searchText(), QStringLiteral("ab"));
    // The kept search is applied to the new rows at once. Page 2 holds three fillers and abigail,
    // and she alone contains "ab".
    QCOMPARE(namesOf(screen->visibleUsers()), QStringList{"abigail"});
}

void TestAccountManagement::paginationBarStates()
{
    signInAs(QStringLiteral("admin"));
    {
        AccountManagementScreen* screen = openScreen();
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(screen->pagination());
        QCOMPARE(screen->pagination()->totalPages, qint64(1));
        QVERIFY(!screen->paginationBar()->isVisible());
    }
    // With alice these make 106 accounts. At 50 to a page that gives three pages of 50, 50 and 6,
    // the numbers checked in the labels and in the last row count.
    for (int i = 0; i < 105; ++i)
        QVERIFY(f->server().addUser(QStringLiteral("member%1").arg(i, 3, 10, QChar(u'0')), QStringLiteral("pw")) > 0);
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(screen->paginationBar()->isVisible());
    QCOMPARE(screen->paginationLabel()->text(), QStringLiteral("Page 1 of 3 (106 users)"));
    QVERIFY(!screen->previousPageButton()->isEnabled());
    QVERIFY(screen->nextPageButton()->isEnabled());
    QTest::qWait(100); // the layout settles
    ovtest::saveShot(*m_window, QStringLiteral("account-management-pages"));

    QTest::mouseClick(screen->nextPageButton(), Qt::LeftButton);
    // Checked without waiting: the screen must count as loading as soon as the click has been
    // handled.
    QVERIFY(screen->isLoading());
    QVERIFY(screen->paginationBar()->isVisible()); // it stays while the page loads
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->page(), qint64(2));
    // The last recorded body belongs to the click. The fallback 0 differs from the expected
    // values, so a missing key fails the comparison.
    QCOMPARE(f->bodiesOf(kManageListPath).constLast().value("page", qint64(0)), qint64(2));
    QCOMPARE(f->bodiesOf(kManageListPath).constLast().value("page_size", qint64(0)), qint64(50));
    QVERIFY(screen->previousPageButton()->isEnabled());
    QVERIFY(screen->nextPageButton()->isEnabled());

    QTest::mouseClick(screen->nextPageButton(), Qt::LeftButton);
    QTRY_COMPARE(screen->page(), qint64(3));
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->paginationLabel()->text(), QStringLiteral("Page 3 of 3 (106 users)"));
    // On the last page there is nowhere further to go; the button is disabled and not hidden, just
    // like the previous button on page 1.
    QVERIFY(!screen->nextPageButton()->isEnabled());
    QCOMPARE(screen->users().size(), 6);
}

void TestAccountManagement::unbanSendsRoleUser()
{
    // The account is banned from the start, so the third menu entry must read "Unban" and lead to
    // a role change instead of the ban request.
    const qint64 bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("banned"));
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    UserProfile account;
    for (const UserProfile& user : screen->users())
        if (user.uid == QString::number(bob)) account = user;
    std::unique_ptr<QMenu> menu(screen->buildRowMenu(account));
    QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("Unban"));
    QCOMPARE(screen->rowFor(QString::number(bob))->findChild<QLabel*>(QStringLiteral("accountRowRole"))->text(),
             QStringLiteral("Banned"));

    QSignalSpy finished(screen, &AccountManagementScreen::actionFinished);
    // Triggers the action as a click in the menu would. The question may open later, hence the
    // polling for it.
    menu->actions().at(2)->trigger();
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openAlert(m_window.get())));
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Unban User"));
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Unban bob?"));
    // Of the two buttons, index 0 cancels and index 1 confirms; the ban and delete tests use the
    // same positions.
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    // Unbanning is giving the role "user". The ban path must stay untouched, and the request goes
    // out with the target in `change_uid` and the role in `new_auth`.
    QCOMPARE(f->server().requestCount(kBanPath), 0);
    const OvJson body = f->bodiesOf(kChangeAuthPath).constLast();
    QCOMPARE(body.value("change_uid", qint64(0)), bob);
    QCOMPARE(body.value("new_auth", std::string()), "user");
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("bob has been unbanned")));
    // The row is fetched anew on each poll, since it may be replaced when the changed role is
    // shown.
    QTRY_COMPARE(screen->rowFor(QString::number(bob))->findChild<QLabel*>(QStringLiteral("accountRowRole"))->text(),
                 QStringLiteral("User"));
}

void TestAccountManagement::banAndDeleteAfterConfirmation()
{
    const qint64 bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"));
    const qint64 carol = f->server().addUser(QStringLiteral("carol"), QStringLiteral("carol-pw"));
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    // Returns a copy of the account as the screen holds it now. After an action it shows the new
    // state, which is how the ban is confirmed further down.
    const auto find = [&](qint64 uid) {
        for (const UserProfile& user : screen->users())
            if (user.uid == QString::number(uid)) return user;
        return UserProfile();
    };
    // One spy counts through the whole test: 1 after the cancelled ban, 2 after the ban, 3 after
    // the delete and 4 after the refused delete. A cancelled question also ends its action, so the
    // counter moves without a request.
    QSignalSpy finished(screen, &AccountManagementScreen::actionFinished);

    // Cancel sends nothing.
    screen->banUser(find(bob));
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openAlert(m_window.get())));
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Ban bob? They will be unable to log in."));
    QTest::mouseClick(dialog->actionButtons().at(0), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(f->server().requestCount(kBanPath), 0);

    screen->banUser(find(bob));
    QTRY_VERIFY((dialog = openAlert(m_window.get())));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(f->bodiesOf(kBanPath).constLast().value("change_uid", qint64(0)), bob);
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("bob has been banned")));
    // The new role is read from the screen's own list, so the screen must have taken over the ban
    // and not just announced it.
    QCOMPARE(find(bob).normalizedStat(), QStringLiteral("banned"));

    screen->deleteUser(find(carol));
    QTRY_VERIFY((dialog = openAlert(m_window.get())));
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Delete User"));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 3);
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("carol has been deleted")));
    QVERIFY(!screen->rowFor(QString::number(carol)));

    // A refusal keeps the list and says so.
    const int rows = screen->users().size();
    // Makes the server answer the next delete with the body "False". The request itself gets
    // through, so the screen has to read the answer to notice the refusal.
    f->server().injectFault(kManageDeletePath, {0, 0, false, true, QByteArray("False")});
    screen->deleteUser(find(bob));
    QTRY_VERIFY((dialog = openAlert(m_window.get())));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 4);
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("Failed to delete user")));
    QCOMPARE(screen->users().size(), rows);
}

void TestAccountManagement::accountWithoutNumericUidSendsNothing()
{
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    // The account is not on the server; its uid "abc" cannot be turned into the number the
    // requests need.
    const UserProfile odd = profileOf(QStringLiteral("abc"), QStringLiteral("odd"), QStringLiteral("user"));
    QSignalSpy finished(screen, &AccountManagementScreen::actionFinished);
    screen->banUser(odd);
    screen->deleteUser(odd);
    screen->openPunishments(odd);
    // Compared without waiting, so the three calls must have ended by the time they return. Each
    // still reports `actionFinished`, which lets callers wait for it in the same way as after a
    // real request.
    QCOMPARE(finished.size(), 3);
    QVERIFY(!openAlert(m_window.get())); // not even a question

    const QVariantMap extra = AccountManagementScreen::devicesExtra(odd);
    // The key is present with a null value rather than left out, so the reader of the map can tell
    // an unusable uid from a map that does not carry one. The name is still passed.
    QVERIFY(extra.contains(QStringLiteral("uid")));
    QVERIFY(extra.value(QStringLiteral("uid")).isNull());
    QCOMPARE(extra.value(QStringLiteral("username")).toString(), QStringLiteral("odd"));
    const QVariantMap numeric = AccountManagementScreen::devicesExtra(
        profileOf(QStringLiteral("42"), QStringLiteral("n"), QStringLiteral("user")));
    QCOMPARE(numeric.value(QStringLiteral("uid")).toLongLong(), qint64(42));

    // Saving its edit dialog sends nothing.
    screen->showEditDialog(odd);
    AccountEditDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openForm<AccountEditDialog>(m_window.get())));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 4);
    QCOMPARE(f->server().requestCount(kManageUpdatePath), 0);
    QCOMPARE(f->server().requestCount(kBanPath), 0);
    QCOMPARE(f->server().requestCount(kManageDeletePath), 0);
}

void TestAccountManagement::failedLoadKeepsTheRows()
{
    const qint64 bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"));
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    // Alice and bob. The same two rows have to survive both kinds of failure below.
    QCOMPARE(screen->users().size(), 2);

    // Dropped twice: Qt sends a POST once more on a reused connection.
    f->server().injectFault(kManageListPath, {0, 0, true, false, std::nullopt, 2});
    // A failed reload leaves the rows and the content view alone and reports through the snackbar.
    // The error view is for a screen that has nothing to show yet, as in
    // `firstFailedLoadOffersRetry`.
    runTask(screen->loadUsers(1));
    QCOMPARE(screen->users().size(), 2);
    QCOMPARE(screen->shownView(), QStringLiteral("content"));
    QVERIFY(screen->rowFor(QString::number(bob)));
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("Failed to load users")));

    // A refused list is a failure as well, never an empty list.
    f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")); // the server now refuses
    // The client still holds the admin role from signing in, so it does send the request and meets
    // the refusal in the answer. Treating that answer as a list without users would wipe the rows.
    runTask(screen->loadUsers(1));
    QCOMPARE(screen->users().size(), 2);
    QVERIFY(screen->rowFor(QString::number(bob)));
    QVERIFY(!screen->emptyMessage());
}

void TestAccountManagement::firstFailedLoadOffersRetry()
{
    signInAs(QStringLiteral("admin"));
    // Injected after signing in and before the screen exists, because the screen's first load
    // starts with it. The body cannot be parsed as JSON, which must count as a failed load.
    f->server().injectFault(kManageListPath, {0, 0, false, true, QByteArray("not json")});
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->shownView(), QStringLiteral("error"));
    // The screen keeps a key for the failure, not the sentence shown; the text is checked
    // separately on the label.
    QCOMPARE(screen->error(), std::optional(QStringLiteral("loadFailed")));
    auto* error = screen->findChild<AdminErrorState*>(QStringLiteral("accountManageError"));
    QVERIFY(error);
    QCOMPARE(error->findChild<QLabel*>(QStringLiteral("emptyStateTitle"))->text(),
             QStringLiteral("Failed to load users"));
    ovtest::saveShot(*m_window, QStringLiteral("account-management-failed"));
    // The fault was spent on the first request, so the retry gets a normal answer and the list
    // shows alice as its single row.
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    QTRY_COMPARE(screen->shownView(), QStringLiteral("content"));
    QCOMPARE(screen->users().size(), 1);
}

void TestAccountManagement::onlyTheNewestLoadIsApplied()
{
    // With alice there are 61 accounts, 50 on page 1 and 11 on page 2. The row count alone
    // therefore tells which answer was applied.
    for (int i = 0; i < 60; ++i)
        QVERIFY(f->server().addUser(QStringLiteral("member%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("pw")) > 0);
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    // Created after the first load has ended, so that one is not counted.
    QSignalSpy loads(screen, &AccountManagementScreen::loadFinished);
    // Page 2 is asked first and answers last.
    f->server().injectFault(kManageListPath, {600, 0});
    // The task is not awaited, because its answer has to be outstanding when page 1 is requested.
    screen->loadUsers(2);
    // The first load and this one make two requests. Waiting for the second to reach the server
    // ensures that the delay falls on page 2; otherwise the request for page 1 could take the
    // fault.
    QTRY_COMPARE(f->server().requestCount(kManageListPath), 2);
    runTask(screen->loadUsers(1));
    QCOMPARE(screen->page(), qint64(1));
    // The wait of 900 outlasts the 600 given to the fault, so page 2 has been answered before the
    // checks are repeated.
    QTest::qWait(900); // the late answer arrives and is dropped
    QCOMPARE(screen->page(), qint64(1));
    QCOMPARE(screen->users().size(), 50);
    QCOMPARE(screen->users().first().uid, QString::number(f->aliceUid));
    // One signal for two loads: the overtaken one ends without `loadFinished`, so listeners are
    // not told about rows that were not applied.
    QCOMPARE(loads.size(), 1);
}

void TestAccountManagement::createSendsFilledKeysOnly_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("sign");
    QTest::addColumn<QString>("introduction");
    QTest::addColumn<QStringList>("keys");
    // The three required keys are sent alone. A signature of blanks counts as not filled in and is
    // left out, just like an empty e-mail.
    QTest::newRow("only what is needed") << ""
                                         << "   "
                                         << "" << QStringList{"username", "target_password", "new_auth"};
    QTest::newRow("everything") << "c@example.org"
                                << "Hi"
                                << "About me" << QStringList{"username", "target_password", "new_auth", "email",
                                                             "sign",     "introduction"};
}

void TestAccountManagement::createSendsFilledKeysOnly()
{
    QFETCH(QString, email);
    QFETCH(QString, sign);
    QFETCH(QString, introduction);
    QFETCH(QStringList, keys);
    signInAs(QStringLiteral("root"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    QTest::mouseClick(screen->createButton(), Qt::LeftButton);
    AccountCreateDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openForm<AccountCreateDialog>(m_window.get())));
    // Root is offered all four roles, with "user" chosen at first. The role sent later is "admin",
    // so the request must follow the box and not its initial value.
    QCOMPARE(dialog->roles(), (QStringList{"user", "admin", "root", "banned"}));
    QCOMPARE(dialog->roleBox()->currentData().toString(), QStringLiteral("user"));
    // The name has blanks on both sides and the password one at the end. The body must contain
    // "carol" and "pw carol ", so trimming may touch the name alone.
    dialog->usernameField()->setText(QStringLiteral("  carol  "));
    dialog->passwordField()->setText(QStringLiteral("pw carol "));
    dialog->confirmField()->setText(QStringLiteral("pw carol "));
    dialog->roleBox()->setCurrentIndex(dialog->roleBox()->findData(QStringLiteral("admin")));
    dialog->emailField()->setText(email);
    dialog->signField()->setText(sign);
    dialog->introductionField()->setPlainText(introduction);
    ovtest::saveShot(*m_window, QStringLiteral("account-create-dialog"));
    QSignalSpy finished(screen, &AccountManagementScreen::actionFinished);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    const OvJson body = f->bodiesOf(kManageCreatePath).constLast();
    // The envelope has a `password` key of its own, for the request, while the new account's
    // password travels as `target_password`. After the envelope's keys are removed the rest is
    // compared as a list, so the order of the keys counts too.
    QStringList sent = keysOf(body);
    sent.removeAll(QStringLiteral("uid"));
    sent.removeAll(QStringLiteral("password"));
    sent.removeAll(QStringLiteral("token"));
    sent.removeAll(QStringLiteral("detail_error")); // the envelope's own
    QCOMPARE(sent, keys);
    QCOMPARE(body.value("username", std::string()), "carol");
    QCOMPARE(body.value("target_password", std::string()), "pw carol ");
    QCOMPARE(body.value("new_auth", std::string()), "admin");
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("Account created")));
    // A successful creation reloads the list, and the new account is looked for in the result of
    // that reload.
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(namesOf(screen->users()).contains(QStringLiteral("carol")), true);
    QVERIFY(!screen->isCreating());
}

void TestAccountManagement::refusedCreateReopensWithInput()
{
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    QSignalSpy finished(screen, &AccountManagementScreen::actionFinished);
    screen->showCreateDialog();
    AccountCreateDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openForm<AccountCreateDialog>(m_window.get())));
    // The roles offered depend on the actor: an admin gets two where root got four.
    QCOMPARE(dialog->roles(), (QStringList{"user", "banned"}));
    dialog->usernameField()->setText(QStringLiteral("alice")); // taken
    dialog->passwordField()->setText(QStringLiteral("new-pw"));
    dialog->confirmField()->setText(QStringLiteral("new-pw"));
    dialog->signField()->setText(QStringLiteral("Hello"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Waits for the refused request before looking for a dialog, so the search below cannot pick
    // up the first one while it is still open and unsent.
    QTRY_COMPARE(f->server().requestCount(kManageCreatePath), 1);

    AccountCreateDialog* again = nullptr;
    QTRY_VERIFY((again = openForm<AccountCreateDialog>(m_window.get())));
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional(
                 QStringLiteral("Could not create account. Check whether the username exists and your permissions.")));
    // All the input comes back, the passwords included, so the user just has to change the name.
    // The values are read from the second dialog, not from the first.
    QCOMPARE(again->usernameField()->text(), QStringLiteral("alice"));
    QCOMPARE(again->passwordField()->text(), QStringLiteral("new-pw"));
    QCOMPARE(again->confirmField()->text(), QStringLiteral("new-pw"));
    QCOMPARE(again->signField()->text(), QStringLiteral("Hello"));
    // While the reopened dialog waits for input no creation is running, so the create button is
    // usable again.
    QVERIFY(!screen->isCreating());
    QVERIFY(screen->createButton()->isEnabled());
    QTest::mouseClick(again->cancelButton(), Qt::LeftButton);
    // The refusal and the cancelled second attempt belong to one action, which reports its end
    // once. Cancelling sends nothing more, so the request count stays at 1.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(f->server().requestCount(kManageCreatePath), 1);
}

void TestAccountManagement::editSendsPasswordOnlyWhenSet_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("sendsPassword");
    QTest::newRow("password untouched") << ""
                                        << "bob@example.org" << false;
    QTest::newRow("a new password") << "fresh-pw"
                                    << "bob@example.org" << true;
    // An emptied e-mail has to be sent as empty text. If it were left out, as the create dialog
    // does, the server could not tell clearing it from leaving it alone.
    QTest::newRow("e-mail cleared is sent empty") << ""
                                                  << "" << false;
}

void TestAccountManagement::editSendsPasswordOnlyWhenSet()
{
    QFETCH(QString, password);
    QFETCH(QString, email);
    QFETCH(bool, sendsPassword);
    const qint64 bob = f->server().addUser(QStringLiteral("bobby"), QStringLiteral("bob-pw"), QStringLiteral("user"),
                                           QStringLiteral("bob@example.org"));
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    UserProfile account;
    for (const UserProfile& user : screen->users())
        if (user.uid == QString::number(bob)) account = user;
    QSignalSpy finished(screen, &AccountManagementScreen::actionFinished);
    screen->showEditDialog(account);
    AccountEditDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openForm<AccountEditDialog>(m_window.get())));
    QCOMPARE(dialog->explanationLabel()->text(), QStringLiteral("Leave the password empty to keep it unchanged."));
    QCOMPARE(dialog->usernameField()->text(), QStringLiteral("bobby"));
    QCOMPARE(dialog->emailField()->text(), QStringLiteral("bob@example.org"));
    // The password field starts empty although the other fields are prefilled, since an empty
    // password here means "keep the old one".
    QCOMPARE(dialog->passwordField()->text(), QString());
    dialog->passwordField()->setText(password);
    dialog->emailField()->setText(email);
    ovtest::saveShot(*m_window, QStringLiteral("account-edit-dialog"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    const OvJson body = f->bodiesOf(kManageUpdatePath).constLast();
    QCOMPARE(body.value("change_uid", qint64(0)), bob);
    // These four keys are sent whether or not they hold text, in contrast to `target_password`,
    // which is present just when a new password was typed. `QVERIFY2` names the missing key on
    // failure.
    for (const char* key : {"username", "email", "sign", "introduction"})
        QVERIFY2(body.contains(key), key);
    QCOMPARE(body.contains("target_password"), sendsPassword);
    // The fallback "?" is a value no row uses, so a missing key cannot pass for the empty e-mail
    // of the third row.
    QCOMPARE(QString::fromStdString(body.value("email", std::string("?"))), email);
    if (sendsPassword) QCOMPARE(QString::fromStdString(body.value("target_password", std::string())), password);
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("Account updated")));
}

void TestAccountManagement::refusedEditReopensPrefilled()
{
    const qint64 bob = f->server().addUser(QStringLiteral("bobby"), QStringLiteral("bob-pw"));
    // Her name is the one the edit below tries to take, which makes the server refuse it.
    QVERIFY(f->server().addUser(QStringLiteral("carol"), QStringLiteral("carol-pw")) > 0);
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    UserProfile account;
    for (const UserProfile& user : screen->users())
        if (user.uid == QString::number(bob)) account = user;
    QSignalSpy finished(screen, &AccountManagementScreen::actionFinished);
    screen->showEditDialog(account);
    AccountEditDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = openForm<AccountEditDialog>(m_window.get())));
    dialog->usernameField()->setText(QStringLiteral("carol")); // taken
    dialog->passwordField()->setText(QStringLiteral("typed-pw"));
    dialog->introductionField()->setPlainText(QStringLiteral("Likes trains"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(f->server().requestCount(kManageUpdatePath), 1);

    AccountEditDialog* again = nullptr;
    QTRY_VERIFY((again = openForm<AccountEditDialog>(m_window.get())));
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional(QStringLiteral("Failed to update account")));
    // The reopened form shows what was typed and not the stored account: "carol" instead of
    // "bobby", along with the new password and introduction.
    QCOMPARE(again->usernameField()->text(), QStringLiteral("carol"));
    QCOMPARE(again->passwordField()->text(), QStringLiteral("typed-pw"));
    QCOMPARE(again->introductionField()->toPlainText(), QStringLiteral("Likes trains"));
    // A refusal does not end the action. It ends when the second attempt succeeds, and the spy
    // then holds exactly one signal.
    QCOMPARE(finished.size(), 0);

    // Corrected, it goes through and the dialog stays closed.
    again->usernameField()->setText(QStringLiteral("robert"));
    QTest::mouseClick(again->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(f->server().requestCount(kManageUpdatePath), 2);
    QVERIFY(!openForm<AccountEditDialog>(m_window.get()));
    // The list is refreshed after the action has reported its end, so the new name is waited for.
    QTRY_VERIFY(namesOf(screen->users()).contains(QStringLiteral("robert")));
}

void TestAccountManagement::dismissedDialogsSendNothing()
{
    const qint64 bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"));
    signInAs(QStringLiteral("admin"));
    AccountManagementScreen* screen = openScreen();
    QTRY_VERIFY(!screen->isLoading());
    QSignalSpy finished(screen, &AccountManagementScreen::actionFinished);

    screen->showCreateDialog();
    AccountCreateDialog* create = nullptr;
    QTRY_VERIFY((create = openForm<AccountCreateDialog>(m_window.get())));
    create->usernameField()->setText(QStringLiteral("dave"));
    // A click on the barrier beside the dialog.
    auto* layer = qobject_cast<OrvaneDialogOverlay*>(create->parentWidget());
    QVERIFY(layer);
    // The point lies 5 pixels from the left and bottom edges, clear of the dialog. On a layer 760
    // high that is (5, 755).
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, layer->height() - 5));
    // Dismissing ends the action in the same way as the cancel button, and the user name already
    // typed is dropped without a request.
    QTRY_COMPARE(finished.size(), 1);

    UserProfile account;
    for (const UserProfile& user : screen->users())
        if (user.uid == QString::number(bob)) account = user;
    screen->showEditDialog(account);
    AccountEditDialog* edit = nullptr;
    QTRY_VERIFY((edit = openForm<AccountEditDialog>(m_window.get())));
    // The key goes to the line edit inside the form, so the field must let Escape through for the
    // dialog to close.
    QTest::keyClick(edit->usernameField()->lineEdit(), Qt::Key_Escape);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(f->server().requestCount(kManageCreatePath), 0);
    QCOMPARE(f->server().requestCount(kManageUpdatePath), 0);
}

// The class with `Q_OBJECT` is defined in this source file and not in a header, so the output of
// moc has to be included after it for the signals and slots to link.
ORVANE_TEST_MAIN(TestAccountManagement)
#include "tst_features_account_management.moc"
