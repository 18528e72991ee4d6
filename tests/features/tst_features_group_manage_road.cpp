// Managing a group over the composed program: alice owns "Book Club" with demo
// and dave. From the group's conversation she opens the management page,
// makes demo an admin, turns on the public preview of the reviewed group, sees the page's settings and members
// and leaves it with Esc. After a restart signed in as dave, a plain member,
// the same page shows no owner parts, and his invitation into the reviewed
// group waits for review; alice then finds it among the join requests and
// approves it. With ORVANE_SHOT_DIR set the pages are saved there.
#include "support/conversation_test_fixture.h"
#include "support/group_management_page.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/people/group_join_request_tile.h"
#include "features/people/group_member_tile.h"
#include "features/people/group_settings_section.h"
#include "route_families.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/kit_button.h"
#include "ui/kit_switch.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"

#include <QAction>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

class TestGroupManageRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ownerArrangesTheGroup();
    void memberInvitesForReview();
    void ownerApprovesTheInvitation();

private:
    void openAppAs(const QString& username, const QString& password);
    GroupManagementScreen* openPage();
    GroupMemberTile* tileOf(GroupManagementScreen* page, qint64 uid) const;
    static void reveal(QWidget* widget);

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    qint64 m_gid = -1;
    qint64 m_demo = -1;
    qint64 m_dave = -1;
    qint64 m_carol = -1;
};

void TestGroupManageRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    m_demo = m_f->server().addUser(QStringLiteral("demo"), QStringLiteral("demo-password"));
    m_dave = m_f->server().addUser(QStringLiteral("dave"), QStringLiteral("dave-password"));
    m_carol = m_f->server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"));
    ovtest::TestGroup club;
    club.groupname = QStringLiteral("Book Club");
    club.ownerUid = m_f->uid();
    club.members = {m_f->uid(), m_demo, m_dave};
    club.introduction = QStringLiteral("One chapter a week.");
    m_gid = m_f->server().data().addGroup(club);
    QVERIFY(m_gid > 0);
    ovtest::TestMessage hello;
    hello.room = QStringLiteral("G") + QString::number(m_gid);
    hello.senderUid = m_demo;
    hello.content = QStringLiteral("Chapter three is done!");
    hello.time = double(QDateTime::currentSecsSinceEpoch()) - 600;
    m_f->server().data().addMessage(hello);
    scenario::quietFirstRunPrompts();
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
}

void TestGroupManageRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

void TestGroupManageRoad::openAppAs(const QString& username, const QString& password)
{
    m_app.reset();
    QVERIFY(m_f->signInAgainAs(username, password));
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
}

GroupManagementScreen* TestGroupManageRoad::openPage()
{
    // From the group's conversation, as its settings page does.
    m_app->router()->go(QStringLiteral("/chat/G") + QString::number(m_gid));
    if (!QTest::qWaitFor([&] { return m_app->findChild<ChatDetailScreen*>() != nullptr; }, 10000)) return nullptr;
    QTest::qWait(300);
    return grouppage::open(*m_app, m_gid, QStringLiteral("Book Club"));
}

GroupMemberTile* TestGroupManageRoad::tileOf(GroupManagementScreen* page, qint64 uid) const
{
    for (GroupMemberTile* tile : page->memberTiles()) {
        if (tile->uid() == uid) return tile;
    }
    return nullptr;
}

void TestGroupManageRoad::reveal(QWidget* widget)
{
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
            scroll->ensureWidgetVisible(widget, 0, 40);
            break;
        }
    }
    QTest::qWait(100);
}

void TestGroupManageRoad::ownerArrangesTheGroup()
{
    GroupManagementScreen* page = openPage();
    QVERIFY(page);
    QPointer<GroupManagementScreen> guard(page);
    QVERIFY(page->settingsSection() && page->transferRow() && page->dissolveRow());
    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);

    // The group reviews joins; public preview goes on: the switch moves and the server keeps it.
    QVERIFY(page->settingsSection()->switchFor(QStringLiteral("require_review"))->isChecked());
    KitSwitch* preview = page->settingsSection()->switchFor(QStringLiteral("public_messages"));
    QVERIFY(preview && !preview->isChecked());
    QTest::mouseClick(preview, Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(ovtest::groupSettingsOf(m_f->server(), m_gid)["public_messages"] == OvJson(true));
    QVERIFY(page->settingsSection()->switchFor(QStringLiteral("public_messages"))->isChecked());
    QTest::qWait(200);
    ovtest::saveShot(*m_app, QStringLiteral("group-settings"));

    // demo becomes an admin through the menu on his row.
    GroupMemberTile* demo = tileOf(page, m_demo);
    QVERIFY(demo && demo->menuButton());
    QTest::mouseClick(demo->menuButton(), Qt::LeftButton);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QApplication::activePopupWidget()->close();
    demo->menuActions().first()->trigger();
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(ovtest::groupRole(m_f->server(), m_gid, m_demo), QStringLiteral("admin"));
    QCOMPARE(tileOf(page, m_demo)->roleLabel()->text(), QStringLiteral("Admin"));
    reveal(tileOf(page, m_dave));
    QTest::qWait(500); // the avatars
    ovtest::saveShot(*m_app, QStringLiteral("group-members-owner"));

    // A row opens the member's profile in place of the page, which comes back with the profile's back.
    QTest::mouseClick(tileOf(page, m_dave)->nameLabel(), Qt::LeftButton);
    QTRY_COMPARE(m_app->router()->currentLocation(), QStringLiteral("/user/") + QString::number(m_dave));
    QVERIFY(!page->isVisible());
    QVERIFY(m_app->router()->back());
    QTRY_VERIFY(page->isVisible());

    // Esc leaves the page.
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Escape);
    QTRY_VERIFY(!guard);
    QVERIFY(m_app->findChild<ChatDetailScreen*>());
}

void TestGroupManageRoad::memberInvitesForReview()
{
    openAppAs(QStringLiteral("dave"), QStringLiteral("dave-password"));
    GroupManagementScreen* page = openPage();
    QVERIFY(page);
    QPointer<GroupManagementScreen> guard(page);
    QCOMPARE(page->controller().myRole(), std::optional<int>(0));
    QVERIFY(!page->settingsSection() && !page->transferRow() && !page->dissolveRow());
    for (GroupMemberTile* tile : page->memberTiles())
        QVERIFY(!tile->menuButton());
    QCOMPARE(tileOf(page, m_f->uid())->badge(), QStringLiteral("owner"));
    QCOMPARE(tileOf(page, m_demo)->badge(), QStringLiteral("admin"));
    QTest::qWait(500);
    ovtest::saveShot(*m_app, QStringLiteral("group-members-member"));

    // Inviting carol by name asks for a note, and the invitation waits for review.
    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);
    QTest::mouseClick(page->inviteButton(), Qt::LeftButton);
    QVERIFY(grouppage::answerTextEntry(*m_app, QStringLiteral("carol")));
    QTRY_VERIFY(grouppage::visibleTextEntry(*m_app) &&
                grouppage::visibleTextEntry(*m_app)->params().title == QStringLiteral("Invitation Message"));
    ovtest::saveShot(*m_app, QStringLiteral("group-invite-note"));
    QVERIFY(grouppage::answerTextEntry(*m_app, QStringLiteral("She has read them all")));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional<QString>(QStringLiteral("Invitation sent, pending review")));
    QVERIFY(!m_f->server().data().group(m_gid)->members.contains(m_carol));

    // The camera badge is not his.
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("groupAvatarCamera")), Qt::LeftButton);
    QTRY_COMPARE(OrvaneSnackbarService::instance().message(),
                 std::optional<QString>(QStringLiteral("Only owner or admin can change group avatar")));

    // The back button leaves the page.
    PageTitleBar* bar = page->findChild<PageTitleBar*>();
    QVERIFY(bar && bar->backButton());
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    QTRY_VERIFY(!guard);
}

void TestGroupManageRoad::ownerApprovesTheInvitation()
{
    openAppAs(QStringLiteral("alice"), QString::fromLatin1(SessionFixture::kAlicePassword));
    GroupManagementScreen* page = openPage();
    QVERIFY(page);
    QCOMPARE(page->requestTiles().size(), 1);
    GroupJoinRequestTile* request = page->requestTiles().first();
    QCOMPARE(request->titleLabel()->text(), QStringLiteral("carol"));
    QCOMPARE(request->subtitleLabel()->text(), QStringLiteral("Invited by dave\nShe has read them all"));
    reveal(request);
    ovtest::saveShot(*m_app, QStringLiteral("group-join-requests"));
    QSignalSpy finished(page, &GroupManagementScreen::actionFinished);
    QTest::mouseClick(request->approveButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(m_f->server().data().group(m_gid)->members.contains(m_carol));
    QVERIFY(tileOf(page, m_carol));
    QVERIFY(page->requestTiles().isEmpty());
    page->leave();
}

ORVANE_TEST_MAIN(TestGroupManageRoad)
#include "tst_features_group_manage_road.moc"
