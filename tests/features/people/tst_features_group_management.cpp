// The group management page over the real window and the real test server:
// alice signed in, her role in each test's group set on the server (owner,
// admin or plain member). What the page offers per role, what the server
// refuses when called anyway, the optimistic switches, invitations, join
// requests, the avatar change, ownership transfer, leaving and dissolving.
#include "support/conversation_test_fixture.h"
#include "support/group_management_page.h"
#include "support/prepared_file_dialogs.h"
#include "support/scenario_app.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/app_composition.h"
#include "features/people/group_avatar_header.h"
#include "features/people/group_join_request_tile.h"
#include "features/people/group_member_roles.h"
#include "features/people/group_member_tile.h"
#include "features/people/group_settings_section.h"
#include "features/people/profile_picture_widget.h"
#include "route_families.h"
#include "shell/orvane_app.h"
#include "ui/error_state.h"
#include "ui/kit_button.h"
#include "ui/kit_switch.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"

#include <QAction>
#include <QLabel>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// The role alice holds in a test's group. makeGroup() turns it into server data, and the data
// functions use it as a column.
enum class Viewer { owner, admin, member };

// The current snackbar text, or an empty string when none is shown, so that tests can compare it
// with plain text.
QString snack()
{
    return OrvaneSnackbarService::instance().message().value_or(QString());
}

} // namespace

// Lets Viewer travel through the test data table, where addColumn and QFETCH store values by meta
// type. The macro specialises a Qt template and must therefore stand outside every namespace.
Q_DECLARE_METATYPE(Viewer)

class TestGroupManagement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void settingsFlagsAreRead_data();
    void settingsFlagsAreRead();
    void pageFollowsTheRole_data();
    void pageFollowsTheRole();
    void failedMemberListOffersRetry();
    void serverRefusesOutsideTheRole_data();
    void serverRefusesOutsideTheRole();
    void refusedSwitchGoesBack();
    void introductionIsSavedAndShownPlain();
    void invitationByDigitsOrName();
    void memberInvitationIntoReviewedGroup();
    void joinRequestsAreApprovedAndRejected();
    void avatarChangeReloadsEveryAvatar();
    void adminRightsAndRemoval();
    void transferMakesTheOldOwnerAMember();
    void leavingAndDissolvingRemoveTheRoom();

private:
    // A group of alice, bob, carol and dave in which alice holds viewer's role
    // (bob owns it when alice does not; carol is an admin, dave a member).
    qint64 makeGroup(Viewer viewer, const QString& name = QStringLiteral("Book Club"));
    GroupManagementScreen* openPage(qint64 gid, const QString& name = QStringLiteral("Book Club"));
    GroupMemberTile* tileOf(GroupManagementScreen* page, qint64 uid) const;
    QStringList memberUids(qint64 gid);
    int lookups() const;

    // One server and one window serve all the tests, so groups and users pile up during the run.
    // Each test makes its own group and does not rely on those of others.
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    // Set in initTestCase(). The value -1 stands for a user not yet created.
    qint64 m_carol = -1;
    qint64 m_dave = -1;
    // Becomes null by itself when the page is destroyed. That is how cleanup() and the tests for
    // leaving and dissolving notice that the page has closed.
    QPointer<GroupManagementScreen> m_page;
};

// The fixture has to be online before the app opens, because the app starts with alice already
// signed in. The first-run prompts are silenced and the features composed beforehand, so that the
// window comes up complete with nothing lying over it.
void TestGroupManagement::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The tests compare displayed texts, so the language is fixed to English whatever the system
    // uses.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    m_carol = m_f->server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"));
    m_dave = m_f->server().addUser(QStringLiteral("dave"), QStringLiteral("dave-password"));
    QVERIFY(m_carol > 0 && m_dave > 0);
    scenario::quietFirstRunPrompts();
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1000, 760));
    QVERIFY(m_app);
}

// The window goes first, while the server it talks to still exists.
void TestGroupManagement::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

// Emptying the request log lets each test compare absolute counts such as 0 or 1, although the
// server is shared. Clearing the faults keeps an unused one from hitting the next test.
void TestGroupManagement::init()
{
    OrvaneSnackbarService::instance().resetForTests();
    m_f->server().clearFaults();
    m_f->server().clearRequests();
}

void TestGroupManagement::cleanup()
{
    // A test may have closed its page already, and then the pointer is null and there is nothing
    // to leave.
    if (m_page) m_page->leave();
    // The page is destroyed a little later, from the event loop. Waiting here keeps it from
    // overlapping with the page of the next test.
    QTRY_VERIFY(!m_page);
    // Removes the prepared file dialog that some tests install, so no later test gets its answer.
    FileDialogs::install(nullptr);
}

// All four users are members whatever the role. For Viewer::admin this gives bob as owner, alice
// and carol as admins and dave as a plain member. For Viewer::owner alice owns the group and carol
// is the one admin.
qint64 TestGroupManagement::makeGroup(Viewer viewer, const QString& name)
{
    const qint64 alice = m_f->uid();
    ovtest::TestGroup group;
    group.groupname = name;
    group.ownerUid = viewer == Viewer::owner ? alice : m_f->bob;
    group.members = {alice, m_f->bob, m_carol, m_dave};
    const qint64 gid = m_f->server().data().addGroup(group);
    // Admin rights are given to an existing group, so this has to follow addGroup(), which
    // supplies the id.
    ovtest::setGroupAdmin(m_f->server(), gid, m_carol, true);
    if (viewer == Viewer::admin) ovtest::setGroupAdmin(m_f->server(), gid, alice, true);
    return gid;
}

// Keeps the page in m_page so that cleanup() can close it whatever the test does. Callers check
// the returned pointer, since a page that did not open gives null.
GroupManagementScreen* TestGroupManagement::openPage(qint64 gid, const QString& name)
{
    m_page = grouppage::open(*m_app, gid, name);
    return m_page;
}

// Looks through the tiles now on the page and returns null when the user has no row, which tests
// also use to check that a member is gone. The pointer should not be kept across an action that
// may rebuild the list.
GroupMemberTile* TestGroupManagement::tileOf(GroupManagementScreen* page, qint64 uid) const
{
    for (GroupMemberTile* tile : page->memberTiles()) {
        if (tile->uid() == uid) return tile;
    }
    return nullptr;
}

// Reads the members from the server's own data, not from the page. The server's order is kept, so
// comparing two results also notices a change of order. An unknown group gives an empty list.
QStringList TestGroupManagement::memberUids(qint64 gid)
{
    QStringList uids;
    if (const ovtest::TestGroup* group = m_f->server().data().group(gid)) {
        for (qint64 uid : group->members)
            uids << QString::number(uid);
    }
    return uids;
}

// Counts the requests that turn a user name into an id. The path ends in the name, so its
// beginning is compared. The count starts at zero in each test because init() clears the log.
int TestGroupManagement::lookups() const
{
    int count = 0;
    for (const auto& request : m_f->server().requests()) {
        if (request.path.startsWith(QStringLiteral("/auth/username/"))) ++count;
    }
    return count;
}

void TestGroupManagement::settingsFlagsAreRead_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("essence");
    QTest::addColumn<bool>("review");
    QTest::addColumn<bool>("publicMessages");
    // With no settings stored the essence flag is on and the other two are off. The rows below
    // show when a stored value replaces these defaults.
    QTest::newRow("none") << QByteArray("{}") << true << false << false;
    QTest::newRow("true") << QByteArray(R"({"essence_enabled":true,"require_review":true,"public_messages":true})")
                          << true << true << true;
    QTest::newRow("false") << QByteArray(R"({"essence_enabled":false,"require_review":false})") << false << false
                           << false;
    // A number is not a JSON boolean and is treated like a missing value. So the essence flag is
    // on because that is its default and not because of the 1, while the other two stay off in
    // spite of it.
    QTest::newRow("1 is not true") << QByteArray(R"({"essence_enabled":1,"require_review":1,"public_messages":1})")
                                   << true << false << false;
    // An explicit null also falls back to the default, which again shows in the essence flag being
    // on.
    QTest::newRow("null") << QByteArray(R"({"essence_enabled":null,"require_review":null})") << true << false << false;
}

void TestGroupManagement::settingsFlagsAreRead()
{
    QFETCH(QByteArray, settings);
    const std::optional<OvJson> parsed = OvJson::parse(settings.toStdString());
    // QTEST compares with the data column of the given name, so the expected flags need no QFETCH.
    QTEST(GroupRoles::flagOn(parsed, "essence_enabled"), "essence");
    QTEST(GroupRoles::flagOn(parsed, "require_review"), "review");
    QTEST(GroupRoles::flagOn(parsed, "public_messages"), "publicMessages");
    // Settings that are missing altogether behave like an empty object: the essence flag is on,
    // any other flag asked for here is off.
    QVERIFY(GroupRoles::flagOn(std::nullopt, "essence_enabled"));
    QVERIFY(!GroupRoles::flagOn(std::nullopt, "allow_direct_join"));
}

void TestGroupManagement::pageFollowsTheRole_data()
{
    QTest::addColumn<Viewer>("viewer");
    QTest::addColumn<bool>("menus");          // the owner's menu on every other row
    QTest::addColumn<bool>("ownerParts");     // settings, transfer, dissolve
    QTest::addColumn<bool>("requests");       // the join requests section
    QTest::addColumn<QString>("avatarSnack"); // what the camera badge says (empty: it opens the picker)
    QTest::newRow("owner") << Viewer::owner << true << true << true << QString();
    QTest::newRow("admin") << Viewer::admin << false << false << true << QString();
    // A plain member has the fewest parts, and clicking the camera badge gives an explanation
    // instead of opening the file picker.
    QTest::newRow("member") << Viewer::member << false << false << false
                            << QStringLiteral("Only owner or admin can change group avatar");
}

void TestGroupManagement::pageFollowsTheRole()
{
    QFETCH(Viewer, viewer);
    QFETCH(bool, menus);
    QFETCH(bool, ownerParts);
    QFETCH(bool, requests);
    QFETCH(QString, avatarSnack);
    const qint64 gid = makeGroup(viewer);
    // The group id is part of the name because the server is shared by all rows and each row needs
    // a user of its own.
    ovtest::addGroupJoinRequest(m_f->server(), gid, m_f->server().addUser(QStringLiteral("erin%1").arg(gid), "x"),
                                QStringLiteral("hello"));
    auto picker = PreparedFileDialogs::install();
    GroupManagementScreen* page = openPage(gid);
    QVERIFY(page);
    const qint64 alice = m_f->uid();
    // The expected owner and admins are worked out separately here and have to be kept in step
    // with makeGroup().
    const qint64 owner = viewer == Viewer::owner ? alice : m_f->bob;
    const QList<qint64> admins = viewer == Viewer::admin ? QList<qint64>{alice, m_carol} : QList<qint64>{m_carol};

    QCOMPARE(page->memberTiles().size(), 4);
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("groupMembersCount"))->text(), QStringLiteral("Members (4)"));
    for (GroupMemberTile* tile : page->memberTiles()) {
        const bool own = tile->uid() == alice;
        QCOMPARE(tile->nameLabel()->text().endsWith(QStringLiteral(" (me)")), own);
        const bool admin = admins.contains(tile->uid());
        // Ownership is tested first, so the owner shows as "Owner" whether or not the admin list
        // has them too.
        const QString role = tile->uid() == owner ? QStringLiteral("Owner")
                             : admin              ? QStringLiteral("Admin")
                                                  : QString();
        QCOMPARE(tile->roleLabel()->text(), role);
        // The menu needs both things: the viewer must be the owner, and the row must be someone
        // else's. The owner cannot remove or demote themselves here.
        const bool menu = menus && !own;
        QCOMPARE(tile->menuButton() != nullptr, menu);
        if (menu) {
            QStringList items;
            for (QAction* action : tile->menuActions())
                items << action->text();
            // The first entry depends on the row's present role. For carol, the admin, it offers
            // to take the right away, and for the others to give it.
            const QString first = admin ? QStringLiteral("Remove Admin") : QStringLiteral("Set as Admin");
            QCOMPARE(items,
                     (QStringList{first, QStringLiteral("Transfer Ownership"), QStringLiteral("Remove from Group")}));
            // A row with a menu has no badge, and a row without one shows the role as a badge.
            QCOMPARE(tile->badge(), QString());
        } else {
            const QString badge = tile->uid() == owner ? QStringLiteral("owner")
                                  : admin              ? QStringLiteral("admin")
                                                       : QString();
            QCOMPARE(tile->badge(), badge);
        }
    }
    QCOMPARE(page->settingsSection() != nullptr, ownerParts);
    QCOMPARE(page->transferRow() != nullptr, ownerParts);
    QCOMPARE(page->dissolveRow() != nullptr, ownerParts);
    QVERIFY(page->leaveRow());
    QVERIFY(page->inviteButton() && page->inviteButton()->isVisible());
    // One request is waiting in each row of the table, but a plain member gets no tile for it.
    QCOMPARE(page->requestTiles().size(), requests ? 1 : 0);
    // The controller gives the role as a number: 2 for the owner, 1 for an admin and 0 for a plain
    // member.
    QCOMPARE(page->controller().myRole(), std::optional<int>(viewer == Viewer::owner   ? 2
                                                             : viewer == Viewer::admin ? 1
                                                                                       : 0));

    // A click on the camera ends in one of two ways: the picker opens once, or a message appears
    // and the picker stays closed.
    QTest::mouseClick(page->avatarHeader()->cameraButton(), Qt::LeftButton);
    if (avatarSnack.isEmpty()) {
        QTRY_COMPARE(picker->opened, 1);
    } else {
        QTRY_COMPARE(snack(), avatarSnack);
        QCOMPARE(picker->opened, 0);
    }
}

// A member list that does not arrive is a failed load with a way to try
// again, not a group of no members.
void TestGroupManagement::failedMemberListOffersRetry()
{
    const qint64 gid = makeGroup(Viewer::owner);
    // Dropped twice: Qt sends a request again once when its connection drops.
    ovtest::TestServer::Fault broken;
    broken.dropConnection = true;
    broken.times = 2;
    m_f->server().injectFault(QStringLiteral("/group/members"), broken);
    GroupManagementScreen* page = openPage(gid);
    QVERIFY(page);
    // Checked without waiting, so this relies on openPage() returning after the first load has
    // come to an end.
    QVERIFY(page->controller().loadFailed());
    QVERIFY(page->errorState()->isVisible());
    QCOMPARE(page->errorState()->titleLabel()->text(), QStringLiteral("Failed to load"));
    // There must be no rows next to the error, or the page would seem to show a group with few
    // members.
    QVERIFY(page->memberTiles().isEmpty());

    // By now the two drops have been used up, so the same request gets through.
    QTest::mouseClick(page->errorState()->retryButton(), Qt::LeftButton);
    // Both conditions are needed, since the failure could already be cleared while the second load
    // is still running.
    QTRY_VERIFY(!page->controller().isLoading() && !page->controller().loadFailed());
    QCOMPARE(page->memberTiles().size(), 4);
    QVERIFY(!page->errorState()->isVisible());
}

void TestGroupManagement::serverRefusesOutsideTheRole_data()
{
    QTest::addColumn<Viewer>("viewer");
    QTest::addColumn<QString>("action");
    // Seven actions beyond an admin's rights. Removal appears twice, because an admin may remove
    // neither the owner nor a fellow admin.
    for (const char* action : {"add_admin", "remove_admin", "remove_owner", "remove_admin_member", "transfer",
                               "dissolve", "update_settings"})
        QTest::addRow("admin: %s", action) << Viewer::admin << QString::fromLatin1(action);
    // Deciding on join requests and changing the avatar are in this list alone, since the page
    // offers both of them to an admin.
    for (const char* action : {"add_admin", "remove_admin", "remove_member", "transfer", "dissolve", "update_settings",
                               "handle_request", "upload_avatar"})
        QTest::addRow("member: %s", action) << Viewer::member << QString::fromLatin1(action);
}

// Goes past the page and calls the API directly, because hiding a button does not protect the
// group: the server has to refuse by itself. Each action must report failure and also leave the
// group's data as it was.
void TestGroupManagement::serverRefusesOutsideTheRole()
{
    QFETCH(Viewer, viewer);
    QFETCH(QString, action);
    const qint64 gid = makeGroup(viewer);
    const qint64 rid = ovtest::addGroupJoinRequest(m_f->server(), gid,
                                                   m_f->server().addUser(QStringLiteral("fay%1").arg(gid), "x"), {});
    const qint64 other = viewer == Viewer::admin ? m_dave : m_carol; // a plain member, or carol the admin
    // Members and settings are recorded before the call, so that the checks at the end compare
    // with the real earlier state and not with assumed values.
    const QStringList members = memberUids(gid);
    const OvJson settings = ovtest::groupSettingsOf(m_f->server(), gid);
    OvApiClient& api = OvApiClient::instance();
    const qint64 uid = m_f->uid();
    const QString pw = QString::fromLatin1(SessionFixture::kAlicePassword);
    // Starts as true so that a misspelt action name, which matches no branch below, fails the
    // check instead of passing as a refusal.
    bool ok = true;
    if (action == u"add_admin")
        ok = QCoro::waitFor(api.groups().setGroupAdmin(uid, pw, gid, m_dave, true));
    else if (action == u"remove_admin")
        ok = QCoro::waitFor(api.groups().setGroupAdmin(uid, pw, gid, m_carol, false));
    else if (action == u"remove_owner")
        ok = QCoro::waitFor(api.groups().removeGroupMember(uid, pw, gid, m_f->bob));
    else if (action == u"remove_admin_member") {
        // Dave is made an admin first, which turns this into one admin trying to remove another.
        ovtest::setGroupAdmin(m_f->server(), gid, m_dave, true);
        ok = QCoro::waitFor(api.groups().removeGroupMember(uid, pw, gid, m_dave));
    } else if (action == u"remove_member")
        ok = QCoro::waitFor(api.groups().removeGroupMember(uid, pw, gid, other));
    else if (action == u"transfer")
        ok = QCoro::waitFor(api.groups().transferGroupOwner(uid, pw, gid, m_dave));
    else if (action == u"dissolve")
        ok = QCoro::waitFor(api.groups().deleteGroup(uid, pw, gid));
    else if (action == u"update_settings")
        ok = QCoro::waitFor(api.groups().updateGroupSettings(uid, pw, gid, OvJson{{"public_messages", true}}));
    else if (action == u"handle_request")
        ok = QCoro::waitFor(api.groups().handleJoinRequest(uid, pw, rid, true));
    else if (action == u"upload_avatar")
        ok = QCoro::waitFor(api.groups().uploadGroupAvatar(uid, pw, gid, ovtest::pngBytes(8, 8, Qt::red)));
    QVERIFY(!ok);
    QCOMPARE(memberUids(gid), members);
    // In both roles tested here alice is not the owner, so the group must still be bob's, even
    // after the transfer and dissolve calls.
    QCOMPARE(m_f->server().data().group(gid)->ownerUid, m_f->bob);
    QVERIFY(ovtest::groupSettingsOf(m_f->server(), gid) == settings);
    // A new group has no avatar, so an empty one means that the upload was not stored.
    QVERIFY(ovtest::groupAvatarOf(m_f->server(), gid).isEmpty());
    // Carol started as an admin. This would fail if the attempt to take her rights away or to
    // remove her had worked.
    QCOMPARE(ovtest::groupRole(m_f->server(), gid, m_carol), QStringLiteral("admin"));
    QCOMPARE(ovtest::groupRole(m_f->server(), gid, uid),
             viewer == Viewer::admin ? QStringLiteral("admin") : QStringLiteral("member"));
    // A request is waiting in this group, so the empty list shows that it is withheld from a
    // member, not that there is none.
    if (viewer == Viewer::member) QVERIFY(QCoro::waitFor(api.groups().getJoinRequests(uid, pw, gid)).isEmpty());
}

void TestGroupManagement::refusedSwitchGoesBack()
{
    const qint64 gid = makeGroup(Viewer::owner);
    GroupManagementScreen* page = openPage(gid);
    QVERIFY(page && page->settingsSection());
    KitSwitch* publicSwitch = page->settingsSection()->switchFor(QStringLiteral("public_messages"));
    QVERIFY(publicSwitch && !publicSwitch->isChecked());
    // Essence is on by default and public messages are off, so both starting positions are covered
    // before anything is clicked.
    QVERIFY(page->settingsSection()->switchFor(QStringLiteral("essence_enabled"))->isChecked());

    // The server refuses: alice gave the group to bob meanwhile. The answer is held back a little.
    ovtest::TestGroup* group = m_f->server().data().group(gid);
    // Changes the owner behind the page's back. The page still offers the switch, and the server
    // answers with a refusal.
    group->ownerUid = m_f->bob;
    ovtest::TestServer::Fault slow;
    // The 300 ms give the test time to see the switch in its new position before the refusal
    // arrives.
    slow.delayMs = 300;
    m_f->server().injectFault(QStringLiteral("/group/update_settings"), slow);
    // Created before the click so that no signal is missed. The tests wait on its size, which
    // grows by one for each action that ends, whether it succeeded, failed or was cancelled.
    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);
    QTest::mouseClick(publicSwitch, Qt::LeftButton);
    // At once: the new position, held while it is saved.
    publicSwitch = page->settingsSection()->switchFor(QStringLiteral("public_messages"));
    QVERIFY(publicSwitch->isChecked());
    // The switch is locked while the save runs, so that a second click cannot start a competing
    // request for the same setting.
    QVERIFY(!publicSwitch->isEnabled());
    QVERIFY(page->controller().isSaving(QStringLiteral("public_messages")));
    // Calls the page directly, since the disabled switch would not pass a click on. The request
    // count of 1 below shows that the call was dropped and not queued.
    page->toggleSetting(QStringLiteral("public_messages"), false); // ignored during the save
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/group/update_settings")), 1);
    // The switch is fetched from the section again after each change, since the earlier one may
    // have been replaced.
    publicSwitch = page->settingsSection()->switchFor(QStringLiteral("public_messages"));
    QVERIFY(!publicSwitch->isChecked());
    QVERIFY(publicSwitch->isEnabled());
    QCOMPARE(snack(), QStringLiteral("Operation failed, please retry"));
    // The server's stored value is checked as well: the switch went back because the setting
    // really did not change.
    QVERIFY(ovtest::groupSettingsOf(m_f->server(), gid)["public_messages"] == OvJson(false));

    // Accepted: the switch stays and the server has it, without a reload.
    group->ownerUid = m_f->uid();
    // The number of member list requests stands for page loads. If it is the same after the save,
    // the page has updated the switch without loading everything again.
    const int loads = m_f->server().requestCount(QStringLiteral("/group/members"));
    QTest::mouseClick(page->settingsSection()->switchFor(QStringLiteral("require_review")), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 2);
    // Compares the switch with what the server has stored instead of a fixed value, so the two are
    // shown to agree.
    QVERIFY(page->settingsSection()->switchFor(QStringLiteral("require_review"))->isChecked() ==
            ovtest::groupSettingsOf(m_f->server(), gid)["require_review"].get<bool>());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/group/members")), loads);
}

void TestGroupManagement::introductionIsSavedAndShownPlain()
{
    const qint64 gid = makeGroup(Viewer::owner);
    // Blanks only, set before the page opens. Such a text counts as missing for display, so the
    // tile shows its hint.
    m_f->server().data().group(gid)->introduction = QStringLiteral("   ");
    GroupManagementScreen* page = openPage(gid);
    QVERIFY(page && page->settingsSection());
    QCOMPARE(page->settingsSection()->introductionTile()->subtitleLabel()->text(),
             QStringLiteral("Shown on the group profile page"));
    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);
    QTest::mouseClick(page->settingsSection()->introductionTile(), Qt::LeftButton);
    QTRY_VERIFY(grouppage::visibleTextEntry(*m_app));
    // The dialog starts with the stored text exactly as it is, although the tile treats it as
    // blank.
    QCOMPARE(grouppage::visibleTextEntry(*m_app)->params().initialText, QStringLiteral("   "));
    // Contains markup on purpose, to show that it is stored and displayed as the characters that
    // were typed.
    QVERIFY(grouppage::answerTextEntry(*m_app, QStringLiteral("<b>Chapter</b> one")));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(snack(), QStringLiteral("Group introduction updated"));
    QCOMPARE(m_f->server().data().group(gid)->introduction, QStringLiteral("<b>Chapter</b> one"));
    QLabel* subtitle = page->settingsSection()->introductionTile()->subtitleLabel();
    QCOMPARE(subtitle->text(), QStringLiteral("<b>Chapter</b> one"));
    // A label guesses the format by default and would render this text in bold. Plain text has to
    // be set explicitly.
    QCOMPARE(subtitle->textFormat(), Qt::PlainText);

    // Cleared: an empty introduction is sent.
    QTest::mouseClick(page->settingsSection()->introductionTile(), Qt::LeftButton);
    // An empty string is an answer, namely to clear the text. A dismissed dialog is std::nullopt,
    // as used below, and the two must not be mixed up.
    QVERIFY(grouppage::answerTextEntry(*m_app, QString()));
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(m_f->server().data().group(gid)->introduction, QString());
    // Closed without saving: nothing is sent.
    const int saves = m_f->server().requestCount(QStringLiteral("/group/update_settings"));
    QTest::mouseClick(page->settingsSection()->enterHintTile(), Qt::LeftButton);
    QVERIFY(grouppage::answerTextEntry(*m_app, std::nullopt));
    // Cancelling also ends the action, so the signal comes although nothing was saved. That makes
    // it the right moment to check that no request was sent.
    QTRY_COMPARE(finished.size(), 3);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/group/update_settings")), saves);
}

void TestGroupManagement::invitationByDigitsOrName()
{
    const qint64 gid = makeGroup(Viewer::owner);
    ovtest::TestGroup* group = m_f->server().data().group(gid);
    // Carol and dave are taken out so that they can be invited. Alice and bob remain, so the group
    // starts with two members.
    group->members.removeAll(m_carol);
    group->members.removeAll(m_dave);
    ovtest::setGroupRequiresReview(m_f->server(), gid, true); // the owner is never asked for a note
    GroupManagementScreen* page = openPage(gid);
    QVERIFY(page);
    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);

    QTest::mouseClick(page->inviteButton(), Qt::LeftButton);
    // An entry made of digits is taken as a user id and used as it is, which is why no name lookup
    // is counted below.
    QVERIFY(grouppage::answerTextEntry(*m_app, QString::number(m_carol)));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(lookups(), 0);
    QCOMPARE(snack(), QStringLiteral("Invited to group"));
    QVERIFY(group->members.contains(m_carol));
    // Two members and carol make three. This is polled because the list is loaded again after the
    // invitation has succeeded.
    QTRY_COMPARE(page->memberTiles().size(), 3);

    QTest::mouseClick(page->inviteButton(), Qt::LeftButton);
    // A name has to be turned into an id first, which costs exactly one lookup.
    QVERIFY(grouppage::answerTextEntry(*m_app, QStringLiteral("dave")));
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(lookups(), 1);
    QVERIFY(group->members.contains(m_dave));

    // Baseline for the next step: a name that cannot be found must stop before an invitation is
    // sent.
    const int invites = m_f->server().requestCount(QStringLiteral("/group/invite"));
    QTest::mouseClick(page->inviteButton(), Qt::LeftButton);
    QVERIFY(grouppage::answerTextEntry(*m_app, QStringLiteral("nobody-here")));
    QTRY_COMPARE(finished.size(), 3);
    QCOMPARE(snack(), QStringLiteral("User not found"));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/group/invite")), invites);

    // A refused invitation (already a member) reads as no reply.
    QTest::mouseClick(page->inviteButton(), Qt::LeftButton);
    // Dave joined through the invitation above, so this one is turned down by the server, and the
    // page shows its general failure text.
    QVERIFY(grouppage::answerTextEntry(*m_app, QString::number(m_dave)));
    QTRY_COMPARE(finished.size(), 4);
    QCOMPARE(snack(), QStringLiteral("Invitation failed. Make sure the user exists and is your friend"));
}

void TestGroupManagement::memberInvitationIntoReviewedGroup()
{
    const qint64 gid = makeGroup(Viewer::member);
    // Dave has to be outside the group, or the invitation would fail for another reason than the
    // one tested.
    m_f->server().data().group(gid)->members.removeAll(m_dave);
    ovtest::setGroupRequiresReview(m_f->server(), gid, true);
    GroupManagementScreen* page = openPage(gid);
    QVERIFY(page);
    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);

    // Cancelling the note sends nothing.
    QTest::mouseClick(page->inviteButton(), Qt::LeftButton);
    // This answers the first dialog, which asks whom to invite. For a plain member in a group with
    // review a second one follows and asks for a note.
    QVERIFY(grouppage::answerTextEntry(*m_app, QString::number(m_dave)));
    // Both dialogs are of the same kind, so the title is compared to make sure the next answer
    // goes to the note and not to the first dialog while it is still closing.
    QTRY_VERIFY(grouppage::visibleTextEntry(*m_app) &&
                grouppage::visibleTextEntry(*m_app)->params().title == QStringLiteral("Invitation Message"));
    // Dismissing the note gives up the whole invitation, not just the message. The count of 0
    // below shows it.
    QVERIFY(grouppage::answerTextEntry(*m_app, std::nullopt));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/group/invite")), 0);

    QTest::mouseClick(page->inviteButton(), Qt::LeftButton);
    QVERIFY(grouppage::answerTextEntry(*m_app, QString::number(m_dave)));
    QTRY_VERIFY(grouppage::visibleTextEntry(*m_app) &&
                grouppage::visibleTextEntry(*m_app)->params().title == QStringLiteral("Invitation Message"));
    QVERIFY(grouppage::answerTextEntry(*m_app, QStringLiteral("He reads a lot")));
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(snack(), QStringLiteral("Invitation sent, pending review"));
    // The invitation has become a request that waits for approval, so dave must not be a member
    // yet.
    QVERIFY(!m_f->server().data().group(gid)->members.contains(m_dave));
    // Reads the request as the server received it, to show that the note was really sent along.
    const OvJson sent = m_f->session.bodiesOf(QStringLiteral("/group/invite")).last();
    QCOMPARE(jsonString(sent, "message"), std::optional<QString>(QStringLiteral("He reads a lot")));
}

void TestGroupManagement::joinRequestsAreApprovedAndRejected()
{
    const qint64 gid = makeGroup(Viewer::owner);
    ovtest::TestGroup* group = m_f->server().data().group(gid);
    // Dave leaves the group so that he can appear as an invited person waiting for approval.
    group->members.removeAll(m_dave);
    // The group id keeps the name unique on the server shared by all tests.
    const qint64 erin = m_f->server().addUser(QStringLiteral("erin-%1").arg(gid), QStringLiteral("x"));
    // The spaces around the message are there on purpose: the tile is expected to trim them.
    const qint64 direct = ovtest::addGroupJoinRequest(m_f->server(), gid, erin, QStringLiteral("  let me in  "));
    // Has no message but names carol as the one who invited, so the tile shows a different first
    // line and no second one.
    const qint64 invited = ovtest::addGroupJoinRequest(m_f->server(), gid, m_dave, QString(), m_carol);
    GroupManagementScreen* page = openPage(gid);
    QVERIFY(page);
    QCOMPARE(page->requestTiles().size(), 2);
    GroupJoinRequestTile* first = page->requestTiles().at(0);
    // The tiles keep the order in which the requests were made, so the direct request comes first.
    // The index-based lookups below rely on this.
    QCOMPARE(first->rid(), std::optional<qint64>(direct));
    QCOMPARE(first->subtitleLabel()->text(), QStringLiteral("Direct join request\nlet me in"));
    QCOMPARE(page->requestTiles().at(1)->subtitleLabel()->text(), QStringLiteral("Invited by carol"));

    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);
    // Approves the second request first, which shows that the answer goes to the request of the
    // clicked tile and not simply to the first one.
    QTest::mouseClick(page->requestTiles().at(1)->approveButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(group->members.contains(m_dave));
    QCOMPARE(page->requestTiles().size(), 1);
    // The approved person also has to appear in the member list on the page, not just on the
    // server.
    QVERIFY(tileOf(page, m_dave));

    // After the approval a single tile is left, so index 0 is now the direct request by erin.
    QTest::mouseClick(page->requestTiles().at(0)->rejectButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 2);
    QVERIFY(!group->members.contains(erin));
    QCOMPARE(page->requestTiles().size(), 0);
    QVERIFY(!tileOf(page, erin));
    // The id is kept to make the setup readable. This line avoids the warning about an unused
    // variable.
    Q_UNUSED(invited)
}

void TestGroupManagement::avatarChangeReloadsEveryAvatar()
{
    // An admin and not the owner, because changing the avatar is a right that admins have too.
    const qint64 gid = makeGroup(Viewer::admin);
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.png"));
    // The temporary QFile is destroyed at the end of the statement, which closes it and leaves a
    // file of zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString picture = dir.filePath(QStringLiteral("club.png"));
    const QByteArray bytes = ovtest::pngBytes(64, 64, Qt::darkGreen);
    {
        // The inner block closes the file and so writes out its buffer before the page reads it.
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    GroupManagementScreen* page = openPage(gid);
    QVERIFY(page);
    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);
    // The avatar version is part of the address and starts at 0. A new version makes a new
    // address, so a picture cached under the old one is not used again.
    QVERIFY(page->avatarHeader()->picture()->imageUrl()->endsWith(
        QStringLiteral("/avatar/get_avatar/group/%1?v=0").arg(gid)));

    // Nothing picked: nothing changes.
    PreparedFileDialogs::install(std::nullopt);
    QTest::mouseClick(page->avatarHeader()->cameraButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    // Cancelling the picker ends the action without raising the version and without an upload.
    QCOMPARE(page->controller().avatarVersion(), 0);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/avatar/upload_group_avatar")), 0);

    PreparedFileDialogs::install(empty);
    QTest::mouseClick(page->avatarHeader()->cameraButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 2);
    // A file without content is refused on the client with the same text as a file that cannot be
    // read.
    QCOMPARE(snack(), QStringLiteral("Cannot read file"));

    PreparedFileDialogs::install(picture);
    QTest::mouseClick(page->avatarHeader()->cameraButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 3);
    QCOMPARE(snack(), QStringLiteral("Group avatar updated"));
    QCOMPARE(page->controller().avatarVersion(), 1);
    // The server holds exactly the bytes of the file, so the picture was not scaled or encoded
    // again on the way.
    QCOMPARE(ovtest::groupAvatarOf(m_f->server(), gid), bytes);
    QVERIFY(page->avatarHeader()->picture()->imageUrl()->endsWith(QStringLiteral("/group/%1?v=1").arg(gid)));
    // The member avatars get the new version too, though their pictures did not change. With v=1
    // in each address they are all fetched again.
    for (GroupMemberTile* tile : page->memberTiles())
        QVERIFY2(tile->avatar()->imageUrl()->endsWith(QStringLiteral("/user/%1?v=1").arg(tile->uid())),
                 qPrintable(*tile->avatar()->imageUrl()));
    // The server hands out the new picture, and the page shows it.
    QTRY_VERIFY_WITH_TIMEOUT(page->avatarHeader()->picture()->hasImage(), 10000);

    // Refused by the server: too large for it.
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A valid PNG followed by 6 MiB of zero bytes: it still begins as a real picture, so what
        // is wrong with it is its size.
        file.write(bytes + QByteArray(6 * 1024 * 1024, '\0'));
    }
    PreparedFileDialogs::install(huge);
    QTest::mouseClick(page->avatarHeader()->cameraButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 4);
    QCOMPARE(snack(), QStringLiteral("Upload failed, check file size"));
    // A failed upload must not raise the version, and the earlier picture stays in place on the
    // server.
    QCOMPARE(page->controller().avatarVersion(), 1);
    QCOMPARE(ovtest::groupAvatarOf(m_f->server(), gid), bytes);
}

void TestGroupManagement::adminRightsAndRemoval()
{
    const qint64 gid = makeGroup(Viewer::owner);
    GroupManagementScreen* page = openPage(gid);
    QVERIFY(page);
    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);
    // Picks a menu entry by its data value and not by its label. The value "admin" is a toggle:
    // its label and effect depend on the member's present role. The member must have a row on the
    // page, since the tile is used without a check.
    const auto choose = [&](qint64 uid, const QString& value) {
        for (QAction* action : tileOf(page, uid)->menuActions()) {
            if (action->data().toString() == value) action->trigger();
        }
    };
    choose(m_dave, QStringLiteral("admin"));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(ovtest::groupRole(m_f->server(), gid, m_dave), QStringLiteral("admin"));
    QCOMPARE(tileOf(page, m_dave)->roleLabel()->text(), QStringLiteral("Admin"));
    // Once the right is given, the same entry offers to take it away, so the row was updated after
    // the action.
    QCOMPARE(tileOf(page, m_dave)->menuActions().first()->text(), QStringLiteral("Remove Admin"));
    // The same value as for dave, but carol is already an admin, so this one makes her a plain
    // member.
    choose(m_carol, QStringLiteral("admin"));
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(ovtest::groupRole(m_f->server(), gid, m_carol), QStringLiteral("member"));

    // A refused removal leaves the row; an accepted one removes it at once, without a question.
    // Refused: carol has left meanwhile (the page still lists her).
    ovtest::TestGroup* group = m_f->server().data().group(gid);
    // Removed directly on the server and without telling the page, so that the removal asked for
    // next has nobody to remove and is refused.
    group->members.removeAll(m_carol);
    choose(m_carol, QStringLiteral("remove"));
    QTRY_COMPARE(finished.size(), 3);
    QCOMPARE(snack(), QStringLiteral("Operation failed, please retry"));
    // The row stays although she has in fact left, because the page changes its list only when the
    // server has accepted.
    QVERIFY(tileOf(page, m_carol));
    // Put back so that the same choice can succeed now.
    group->members.append(m_carol);
    choose(m_carol, QStringLiteral("remove"));
    QTRY_COMPARE(finished.size(), 4);
    QVERIFY(!grouppage::visibleAlert(*m_app));
    QVERIFY(!tileOf(page, m_carol));
    QVERIFY(!m_f->server().data().group(gid)->members.contains(m_carol));
}

void TestGroupManagement::transferMakesTheOldOwnerAMember()
{
    const qint64 gid = makeGroup(Viewer::owner);
    GroupManagementScreen* page = openPage(gid);
    QVERIFY(page && page->transferRow());
    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);

    // Dismissed: nothing is sent.
    QTest::mouseClick(page->transferRow(), Qt::LeftButton);
    QTRY_VERIFY(m_app->findChild<QWidget*>(QStringLiteral("groupNewOwnerSheet")));
    // The buttons carry the user id in their object name, so the right person is found without
    // depending on the order in the sheet.
    QPushButton* dave = m_app->findChild<QPushButton*>(QStringLiteral("newOwner-%1").arg(m_dave));
    QVERIFY(dave);
    // The present owner is not offered as the new one.
    QVERIFY(!m_app->findChild<QPushButton*>(QStringLiteral("newOwner-%1").arg(m_f->uid())));
    QTest::mouseClick(dave, Qt::LeftButton);
    // Choosing a person is not enough: a confirmation follows, and cancelling it must leave the
    // group untouched.
    QVERIFY(grouppage::answerAlert(*m_app, QStringLiteral("Cancel")));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/group/transfer_owner")), 0);

    QTest::mouseClick(page->transferRow(), Qt::LeftButton);
    QTRY_VERIFY(m_app->findChild<QPushButton*>(QStringLiteral("newOwner-%1").arg(m_dave)));
    QTest::mouseClick(m_app->findChild<QPushButton*>(QStringLiteral("newOwner-%1").arg(m_dave)), Qt::LeftButton);
    QVERIFY(grouppage::answerAlert(*m_app, QStringLiteral("Confirm Transfer")));
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(m_f->server().data().group(gid)->ownerUid, m_dave);
    // The old owner does not become an admin but falls back to a plain member.
    QCOMPARE(ovtest::groupRole(m_f->server(), gid, m_f->uid()), QStringLiteral("member"));
    QCOMPARE(page->controller().myRole(), std::optional<int>(0));
    // The page has to drop everything reserved for the owner while it is open, without being
    // opened again.
    QVERIFY(!page->settingsSection());
    QVERIFY(!page->transferRow());
    QVERIFY(!page->dissolveRow());
    QCOMPARE(tileOf(page, m_dave)->badge(), QStringLiteral("owner"));
    // The menu on carol's row belonged to alice as the owner, so it disappears with the role.
    QVERIFY(!tileOf(page, m_carol)->menuButton());
}

void TestGroupManagement::leavingAndDissolvingRemoveTheRoom()
{
    ChatDataService& data = ChatDataService::instance();
    // Looks in the client's own room list, not on the server. The id of a group's room is the
    // letter G followed by the group id, so group 7 is "G7".
    const auto listed = [&data](qint64 gid) {
        const QString id = QStringLiteral("G") + QString::number(gid);
        return std::any_of(data.list().rooms().cbegin(), data.list().rooms().cend(),
                           [&](const ChatRoom& r) { return r.id == id; });
    };
    const qint64 memberGid = makeGroup(Viewer::member, QStringLiteral("Chess"));
    const qint64 ownedGid = makeGroup(Viewer::owner, QStringLiteral("Choir"));
    // The groups were made directly on the server, so the client has to load its rooms before they
    // can be found.
    QCoro::waitFor(data.roomLoader().loadContactsAndRooms());
    QVERIFY(listed(memberGid) && listed(ownedGid));

    // A member leaves after the question; a dismissed question sends nothing.
    GroupManagementScreen* page = openPage(memberGid, QStringLiteral("Chess"));
    QVERIFY(page);
    QTest::mouseClick(page->leaveRow(), Qt::LeftButton);
    QVERIFY(grouppage::answerAlert(*m_app, QStringLiteral("Cancel")));
    // A short real wait, so that a request sent in spite of the cancelled question would be seen
    // in the count.
    QTest::qWait(50);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/group/leave")), 0);
    QTest::mouseClick(page->leaveRow(), Qt::LeftButton);
    QVERIFY(grouppage::answerAlert(*m_app, QStringLiteral("Leave Group")));
    // The page closes itself after a successful leave. From here on the local pointer is stale,
    // and it is set again before its next use.
    QTRY_VERIFY(!m_page);
    QVERIFY(!listed(memberGid));
    QVERIFY(!m_f->server().data().group(memberGid)->members.contains(m_f->uid()));

    // The owner may not leave; dissolving removes the group.
    page = openPage(ownedGid, QStringLiteral("Choir"));
    QVERIFY(page);
    QTest::mouseClick(page->leaveRow(), Qt::LeftButton);
    // The owner is stopped before any question is asked or anything is sent, which the two checks
    // below confirm.
    QTRY_COMPARE(snack(), QStringLiteral("Transfer ownership before leaving the group"));
    QVERIFY(!grouppage::visibleAlert(*m_app));
    // Still the one request from the member who left the other group.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/group/leave")), 1);
    // Refused while bob holds the group; the page stays.
    m_f->server().data().group(ownedGid)->ownerUid = m_f->bob;
    QTest::mouseClick(page->dissolveRow(), Qt::LeftButton);
    QVERIFY(grouppage::answerAlert(*m_app, QStringLiteral("Dissolve")));
    QTRY_COMPARE(snack(), QStringLiteral("Failed to dissolve group"));
    // After a refusal both the page and the room have to remain, since the group still exists.
    QVERIFY(m_page && listed(ownedGid));
    // Gives the group back to alice, so the same steps now succeed.
    m_f->server().data().group(ownedGid)->ownerUid = m_f->uid();
    QTest::mouseClick(page->dissolveRow(), Qt::LeftButton);
    QVERIFY(grouppage::answerAlert(*m_app, QStringLiteral("Dissolve")));
    QTRY_VERIFY(!m_page);
    QCOMPARE(snack(), QStringLiteral("Group dissolved"));
    QVERIFY(!listed(ownedGid));
    // Two requests in all: the refused one and the accepted one.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/group/delete_group")), 2);
}

// Supplies the program's entry point. The moc file is included after it because the test class is
// declared in this source file.
ORVANE_TEST_MAIN(TestGroupManagement)
#include "tst_features_group_management.moc"
