// The forum list in the composed program, as a signed-in user meets it: the
// forum section from the main navigation with the joined and explore tabs,
// a forum opened and left again, the notification sheet, the search finding a
// seeded post and opening it, and a new forum asked for, which the server
// puts into its review queue. With ORVANE_SHOT_DIR set the frames are saved
// there; ORVANE_SHOT_LOCALE=zh shows them in Chinese.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "features/app_composition.h"
#include "features/forums/forum_create_dialog.h"
#include "features/forums/forum_detail_screen.h"
#include "features/forums/forum_list_screen.h"
#include "features/forums/forum_list_tile.h"
#include "features/forums/forum_notification_button.h"
#include "features/forums/forum_notification_sheet.h"
#include "features/forums/forum_post_detail_screen.h"
#include "features/forums/forum_search_screen.h"
#include "features/main/main_screen.h"
#include "features/main/main_section_nav.h"
#include "models/settings_service.h"
#include "notification_feed.h"
#include "route_families.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/ui_probes.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_search_field.h"
#include "ui/text_controller.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>

namespace {

using uiprobe::kWait;

} // namespace

// One long slot walks through the section, each step starting on the page where the one before
// ended, so a step cannot be moved or left out without adjusting the next. What the server holds
// is fixed in initTestCase, and the expected names, counts and routes follow from it.
class TestForumListRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void listForumSearchAndCreate();

private:
    bool tapSection(const QString& path);
    void shot(const QString& name);
    // The forum notifications of the program's signed-in session (none before it begins).
    QList<NotificationInfo> forumNotifications() const;
    // Zero as well while there is no session, so a wait for a positive count also waits for the
    // sign-in.
    int forumUnread() const { return NotificationInbox::categoryUnreadCount(forumNotifications()); }

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    // Id of the seeded post: the notifications point to it and the search step builds its expected
    // route from it.
    qint64 m_lighthousePid = 0;
};

// Everything is seeded before the slot opens the window, so the first load of the lists and of the
// notifications already finds it.
void TestForumListRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QString locale = qEnvironmentVariable("ORVANE_SHOT_LOCALE");
    // Only "zh" selects Chinese; an unset or any other value gives English. The language setting
    // below follows the same rule, so the texts the test expects match those on screen.
    AppLocalizations::setCurrent(
        &AppLocalizations::forKind(locale == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    // Alice owns the two seeded forums; bob has three more.
    ovtest::addForum(m_f->server(), QStringLiteral("Tide watchers"), QStringLiteral("High water, low water"), m_f->bob);
    ovtest::addForum(m_f->server(), QStringLiteral("Knots and ropes"),
                     QStringLiteral("Bowline, clove hitch, sheet bend and everything else that holds a boat"),
                     m_f->bob);
    ovtest::addForum(m_f->server(), QStringLiteral("Galley"), QString(), m_f->bob);
    // Posted by bob in forum 1. "Lighthouse" stands only in the title, and the line break in the
    // body is there for the search step, which expects it as a space.
    m_lighthousePid = ovtest::addForumPost(m_f->server(), 1, m_f->bob, QStringLiteral("Lighthouse schedule"),
                                           QStringLiteral("The lamp is lit at dusk.\nMaintenance on Tuesdays."));
    QVERIFY(m_lighthousePid > 0);
    // This and the next one are forum events for alice about the seeded post; the slot waits until
    // at least these two are unread.
    ovtest::addNotification(m_f->server(), m_f->uid(), 1800000001,
                            {{"event", "forum.post.replied"},
                             {"title", "New reply"},
                             {"content", "bob answered in Orvane lounge"},
                             {"meta", {{"fid", 1}, {"pid", m_lighthousePid}}}});
    ovtest::addNotification(m_f->server(), m_f->uid(), 1800000002,
                            {{"event", "forum.comment.mentioned"},
                             {"title", "You were mentioned"},
                             {"content", "@alice have a look"},
                             {"meta", {{"fid", 1}, {"pid", m_lighthousePid}}}});
    scenario::quietFirstRunPrompts();
    // The composed program takes its language from the settings.
    SettingsService::instance().setValue(QStringLiteral("language"),
                                         locale == u"zh" ? QStringLiteral("zh") : QStringLiteral("en"));
    composeApplication();
}

// The slot closes the window itself when it runs through. After an early failure it is still open
// and has to go before the server does.
void TestForumListRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

bool TestForumListRoad::tapSection(const QString& path)
{
    return scenario::tapSection(*m_app, path);
}

// Goes from the main screen to its session and on to the inbox. An empty list is returned if the
// window, the main screen or the notification service is not there yet, so it can be polled during
// the sign-in.
QList<NotificationInfo> TestForumListRoad::forumNotifications() const
{
    const MainScreen* main = m_app ? m_app->findChild<MainScreen*>() : nullptr;
    const NotificationService* feed = main ? main->sessions().notifications() : nullptr;
    return feed ? feed->inbox().forumNotifications() : QList<NotificationInfo>();
}

// Puts the locale into the name so that both sets fit in one directory: "1-joined" becomes
// "forum-list-1-joined", or "forum-list-zh-1-joined" with the locale set to zh.
void TestForumListRoad::shot(const QString& name)
{
    const QString locale = qEnvironmentVariable("ORVANE_SHOT_LOCALE");
    ovtest::saveShot(*m_app, QStringLiteral("forum-list-") + (locale.isEmpty() ? QString() : locale + u'-') + name);
}

void TestForumListRoad::listForumSearchAndCreate()
{
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    AppRouter* router = m_app->router();
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<MainScreen>(*m_app), kWait);
    // At least two, because the server may add notifications of its own to the seeded ones.
    QTRY_VERIFY_WITH_TIMEOUT(forumUnread() >= 2,
                             kWait); // ours and the server's

    // The forum section from the main navigation.
    QVERIFY(tapSection(QStringLiteral("/forum")));
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum"), kWait);
    ForumScreen* list = nullptr;
    // The assignment is inside the condition, so each try looks the screen up again and list ends
    // up pointing to the one that is shown.
    QTRY_VERIFY_WITH_TIMEOUT((list = scenario::shownIn<ForumScreen>(*m_app)) && !list->isLoading(), kWait);
    QTest::qWait(300); // the page transition
    QStringList joined;
    for (const ForumListTile* tile : list->tiles(ForumScreen::Tab::joined))
        joined << tile->forum().name;
    // Alice's own two forums in this order; bob's three, which she has not joined, are left for
    // the explore tab.
    QCOMPARE(joined, QStringList({"Orvane lounge", "Night shift"}));
    QCOMPARE(list->tiles(ForumScreen::Tab::explore).size(), 3);
    QCOMPARE(list->notificationButton()->badgeText(), QString::number(forumUnread()));
    QVERIFY(list->addButton() && list->addButton()->isVisible());
    shot(QStringLiteral("1-joined"));
    // The tabs are not widgets of their own, so the click goes to the middle of the second tab's
    // rectangle in the bar.
    QTest::mouseClick(list->tabBar(), Qt::LeftButton, {}, list->tabBar()->tabRect(1).center());
    QTRY_VERIFY(list->tiles(ForumScreen::Tab::explore).first()->isVisible());
    shot(QStringLiteral("2-explore"));

    // A forum of the explore tab, and back.
    QTest::mouseClick(list->tiles(ForumScreen::Tab::explore).first(), Qt::LeftButton);
    // The order of the list is part of the check: the first explore tile has to be forum 3.
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum/3"), kWait);
    ForumDetailScreen* forum = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (forum = scenario::shownIn<ForumDetailScreen>(*m_app)) && !forum->controller()->isLoading(), kWait);
    QTest::qWait(300);
    shot(QStringLiteral("3-forum"));
    QTest::keyClick(m_app->window(), Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum"), kWait);
    // On a wide window the section's frame shows a list of its own.
    QTRY_VERIFY_WITH_TIMEOUT((list = scenario::shownIn<ForumScreen>(*m_app)) && !list->isLoading(), kWait);

    // To the chats and back: the lists are asked for again, without the skeleton.
    const int loads = m_f->server().requestCount(QStringLiteral("/forum/get_forum_list"));
    bool skeleton = false;
    // Looks at the screens at the very moment the location changes, since a skeleton shown briefly
    // could fall between two polls. It checks every forum screen, because a wide window can hold
    // more than one.
    const auto seen = connect(router, &AppRouter::locationChanged, this, [&](const QString& location) {
        if (location != u"/forum") return;
        for (const ForumScreen* shown : m_app->findChildren<ForumScreen*>())
            skeleton = skeleton || (shown->isVisible() && shown->isLoading());
    });
    QVERIFY(tapSection(QStringLiteral("/chat")));
    // Waits until the section is really left; otherwise the comparison after the second tap could
    // pass on the old location.
    QTRY_VERIFY_WITH_TIMEOUT(router->currentLocation() != u"/forum", kWait);
    QVERIFY(tapSection(QStringLiteral("/forum")));
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(m_f->server().requestCount(QStringLiteral("/forum/get_forum_list")) > loads, kWait);
    QTRY_VERIFY_WITH_TIMEOUT((list = scenario::shownIn<ForumScreen>(*m_app)) && !list->isLoading(), kWait);
    QVERIFY(!skeleton);
    // The handler refers to the local flag, so it must be off before the slot returns, and later
    // visits to the list should not change the flag.
    disconnect(seen);

    // The notification sheet: the bell marks them read; a row opens its post.
    QTest::mouseClick(list->notificationButton(), Qt::LeftButton);
    ForumNotificationSheet* sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = scenario::shownIn<ForumNotificationSheet>(*m_app)) &&
                                 sheet->rows().size() == forumNotifications().size(),
                             kWait);
    // Opening the sheet is enough to mark them read; no row is clicked. The badge then shows no
    // text rather than "0".
    QTRY_COMPARE_WITH_TIMEOUT(forumUnread(), 0, kWait);
    QTRY_COMPARE(list->notificationButton()->badgeText(), QString());
    QTest::qWait(300);
    shot(QStringLiteral("4-notifications"));
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    // The sheet must be gone before the next click, which is meant for the list under it.
    QTRY_VERIFY_WITH_TIMEOUT(!scenario::shownIn<ForumNotificationSheet>(*m_app), kWait);

    // The search: a seeded post by a word of its title, then its page.
    QTest::mouseClick(list->searchButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum/search"), kWait);
    ForumSearchScreen* search = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((search = scenario::shownIn<ForumSearchScreen>(*m_app)), kWait);
    QTRY_VERIFY(search->searchField()->lineEdit()->hasFocus());
    QTest::qWait(300);
    shot(QStringLiteral("5-search-empty"));
    // Typed in lower case while the title has a capital, so the search has to ignore case.
    QTest::keyClicks(search->searchField()->lineEdit(), QStringLiteral("lighthouse"));
    QTRY_VERIFY_WITH_TIMEOUT(search->postRows().size() == 1 && !search->isSearching(), kWait);
    QCOMPARE(search->postResults().first().text, QStringLiteral("The lamp is lit at dusk. Maintenance on Tuesdays."));
    // A single letter that occurs in forum names and in posts, so that both groups of results are
    // filled for the frame.
    search->queryController()->setText(QStringLiteral("o"));
    QTRY_VERIFY_WITH_TIMEOUT(!search->forumRows().isEmpty() && !search->postRows().isEmpty(), kWait);
    shot(QStringLiteral("6-search-both"));
    search->queryController()->setText(QStringLiteral("lighthouse"));
    // Also waits for the forum rows to empty, which shows that the results of "o" are gone and the
    // first row is the lighthouse post.
    QTRY_VERIFY_WITH_TIMEOUT(search->postRows().size() == 1 && search->forumRows().isEmpty(), kWait);
    QTest::mouseClick(search->postRows().first(), Qt::LeftButton);
    // With a post id of 7 this would be "/forum/1/post/7".
    const QString postLocation = QStringLiteral("/forum/1/post/%1").arg(m_lighthousePid);
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), postLocation, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<ForumPostDetailScreen>(*m_app), kWait);
    QTest::qWait(500);
    shot(QStringLiteral("7-post"));
    // Back to the search, back to the list.
    QTest::keyClick(m_app->window(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum/search"), kWait);
    QTest::keyClick(m_app->window(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(router->currentLocation(), QStringLiteral("/forum"), kWait);

    // A new forum: the snackbar, the review queue.
    QTRY_VERIFY_WITH_TIMEOUT(
        (list = scenario::shownIn<ForumScreen>(*m_app)) && list->addButton() && list->addButton()->isVisible(), kWait);
    // The list was looked up again above, because the screen found before the search may have been
    // replaced.
    QTest::mouseClick(list->addButton(), Qt::LeftButton);
    ForumCreateDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = scenario::shownIn<ForumCreateDialog>(*m_app)), kWait);
    QTest::qWait(250);
    // A blank name is refused in the dialog, which stays open with the error at the field. The
    // request count further down confirms that this click sent nothing.
    QTest::mouseClick(dialog->publishButton(), Qt::LeftButton); // nothing typed yet
    QCOMPARE(dialog->nameField()->error(), AppLocalizations::current()->forumCreateNameRequired());
    shot(QStringLiteral("8-create-blank"));
    QTest::keyClicks(dialog->nameField()->lineEdit(), QStringLiteral("Sea shanties"));
    QTest::keyClicks(dialog->descriptionField(), QStringLiteral("Songs for hauling ropes"));
    shot(QStringLiteral("9-create-typed"));
    QTest::mouseClick(dialog->publishButton(), Qt::LeftButton);
    // The text says the forum was submitted; it waits for approval, so no new tile is expected in
    // the list.
    QTRY_COMPARE_WITH_TIMEOUT(OrvaneSnackbarService::instance().message().value_or(QString()),
                              AppLocalizations::current()->forumCreateSubmitted(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!scenario::shownIn<ForumCreateDialog>(*m_app), kWait);
    // Exactly one: the click with the name typed in, and none from the blank one.
    QCOMPARE(ovtest::forumRequestCount(m_f->server()), 1);
    shot(QStringLiteral("10-submitted"));
    m_app.reset();
}

ORVANE_TEST_MAIN(TestForumListRoad)
#include "tst_features_forum_list_road.moc"
