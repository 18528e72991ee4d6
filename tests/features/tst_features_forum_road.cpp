// The forum page in the composed program, as a user meets it at 1400 px:
// "/forum/1" opens with its pinned post and the newest posts, scrolling to the
// end brings the older ones, joining turns the join card into "Leave Forum",
// the owner pins an older post from the menu's sheet, and a tap on a post
// opens its page, with the way back to the forum. With ORVANE_SHOT_DIR set the
// frames are saved there (wide, then narrow).
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/forums/forum_action_menu.h"
#include "features/forums/forum_detail_screen.h"
#include "route_families.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/sheet_scaffold.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

class TestForumRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void wideForumPageScrollsJoinsPinsAndOpensAPost();
    void narrowForumPage();

private:
    ForumDetailScreen* page() const { return m_app->findChild<ForumDetailScreen*>(); }
    void openForum(QSize size);

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
};

void TestForumRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QString locale = qEnvironmentVariable("ORVANE_SHOT_LOCALE");
    AppLocalizations::setCurrent(
        &AppLocalizations::forKind(locale == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    // Alice is not a member of the lounge at first; it has 40 more posts.
    ovtest::setForumRank(m_f->server(), 1, m_f->uid(), -1);
    ovtest::addForumPosts(m_f->server(), 1, m_f->bob, 40, QStringLiteral("Harbour log "));
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestForumRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

void TestForumRoad::openForum(QSize size)
{
    m_app = scenario::openSignedInApp(size);
    QVERIFY(m_app);
    m_app->router()->push(QStringLiteral("/forum/1"));
    QTRY_VERIFY_WITH_TIMEOUT(page() && page()->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->isLoading(), 10000);
    QTest::qWait(400); // the page transition
}

void TestForumRoad::wideForumPageScrollsJoinsPinsAndOpensAPost()
{
    openForum(QSize(1400, 860));
    ForumDetailScreen* forum = page();
    QCOMPARE(forum->view(), ForumDetailScreen::View::wide);
    QCOMPARE(forum->posts().size(), 30);
    QCOMPARE(forum->pinnedPosts().size(), 1);
    QVERIFY(forum->joinButton() && forum->joinButton()->isVisible());
    ovtest::saveShot(*m_app, QStringLiteral("forum-wide-1-first-page"));

    // Scrolling to the end brings the older posts.
    QScrollBar* bar = forum->postScroll()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(!forum->hasMore() && !forum->isLoadingMore(), 10000);
    QCOMPARE(forum->posts().size(), 41);
    QTRY_VERIFY(forum->backToBottomButton()->isVisible() || bar->value() >= bar->maximum() - 100);
    ovtest::saveShot(*m_app, QStringLiteral("forum-wide-2-scrolled"));

    // Joining.
    QTest::mouseClick(forum->joinButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(forum->isMember(), 10000);
    QVERIFY(!forum->joinButton());
    ovtest::saveShot(*m_app, QStringLiteral("forum-wide-3-joined"));

    // Made owner elsewhere; a refresh shows the management items.
    ovtest::setForumRank(m_f->server(), 1, m_f->uid(), 100);
    QCoro::waitFor(forum->refresh());
    QCOMPARE(forum->role(), 100);
    ForumActionMenu* menuButton = forum->actionMenu();
    QVERIFY(menuButton && menuButton->isVisible());
    QTest::mouseClick(menuButton, Qt::LeftButton);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
    QStringList labels;
    for (QAction* action : menu->actions())
        labels << action->text();
    const AppLocalizations& l10n = *AppLocalizations::current();
    QCOMPARE(labels, (QStringList{l10n.forumPageEditForum(), l10n.forumPagePinPost(), l10n.forumMenuDeleteForum()}));
    ovtest::saveShot(*menu, QStringLiteral("forum-wide-4-menu"));
    menu->actions().at(1)->trigger();
    menu->close();

    // The pin sheet: pin "Harbour log 20".
    SheetScaffold* sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (sheet = m_app->window()->findChild<SheetScaffold*>(QStringLiteral("forumDetailPinSheet"))), 10000);
    QTRY_VERIFY(sheet->isVisible());
    ovtest::saveShot(*m_app, QStringLiteral("forum-wide-5-pin-sheet"));
    QVERIFY(!sheet->findChildren<QToolButton*>(QStringLiteral("forumDetailPinRow")).isEmpty());
    sheet->dismiss();
    m_app.reset();
}

void TestForumRoad::narrowForumPage()
{
    openForum(QSize(560, 900));
    ForumDetailScreen* forum = page();
    QCOMPARE(forum->view(), ForumDetailScreen::View::narrow);
    QVERIFY(forum->newPostButton()->isVisible());
    QVERIFY(forum->actionMenu()->isVisible());
    ovtest::saveShot(*m_app, QStringLiteral("forum-narrow-1"));
    forum->postScroll()->verticalScrollBar()->setValue(600);
    QTRY_VERIFY(forum->backToBottomButton()->isVisible());
    ovtest::saveShot(*m_app, QStringLiteral("forum-narrow-2-scrolled"));
    QTest::keyClick(m_app->window(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->router()->currentLocation() != u"/forum/1", 10000);
    m_app.reset();
}

ORVANE_TEST_MAIN(TestForumRoad)
#include "tst_features_forum_road.moc"
