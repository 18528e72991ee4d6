// The forum section on a wide window, as a user meets it: forum 1 opens on
// its own, a tap on a post card opens the post at the right with the forum
// still at the left and the card marked, another card changes only the right
// pane, the post fills the section and goes back to the split view, and on a
// narrow window the same post fills the section alone with its way back to the
// forum. With ORVANE_SHOT_DIR set the frames are saved there (wide, then narrow).
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/forums/forum_detail_screen.h"
#include "features/forums/forum_list_screen.h"
#include "features/forums/forum_post_card.h"
#include "features/forums/forum_post_detail_screen.h"
#include "features/forums/forum_post_pane_button.h"
#include "features/forums/forum_post_pane_scope.h"
#include "features/forums/forum_section_shell.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/section_two_pane_shell.h"
#include "support/ui_probes.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace {

using uiprobe::kWait;

ForumPostCard* cardOf(ForumDetailScreen* page, const QString& postId)
{
    QList<ForumPostCard*> cards = page->postCards();
    cards += page->pinnedCards();
    for (ForumPostCard* card : cards) {
        if (card->post().id == postId && card->isVisible()) return card;
    }
    return nullptr;
}

// The post page shown now (the routed page of the section).
ForumPostDetailScreen* shownPost(QWidget& root)
{
    for (auto* page : root.findChildren<ForumPostDetailScreen*>()) {
        if (page->isVisible()) return page;
    }
    return nullptr;
}

} // namespace

class TestForumSectionRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void wideSectionKeepsTheForumBesideThePost();
    void narrowWindowShowsThePostAlone();

private:
    ForumSectionShell* shell() const { return m_app->findChild<ForumSectionShell*>(); }

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
};

void TestForumSectionRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QString locale = qEnvironmentVariable("ORVANE_SHOT_LOCALE");
    AppLocalizations::setCurrent(
        &AppLocalizations::forKind(locale == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestForumSectionRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

void TestForumSectionRoad::wideSectionKeepsTheForumBesideThePost()
{
    m_app = scenario::openSignedInApp(QSize(1400, 860));
    QVERIFY(m_app);
    m_f->server().clearRequests();
    const QString postList = QStringLiteral("/forum/get_post_list/1");
    m_app->router()->go(QStringLiteral("/forum/1"));
    QTRY_VERIFY_WITH_TIMEOUT(shell() && shell()->forumPage() && shell()->forumPage()->isVisible(), kWait);
    QPointer<ForumDetailScreen> forum = shell()->forumPage();
    QTRY_VERIFY_WITH_TIMEOUT(!forum->controller()->isLoading() && forum->view() != ForumDetailScreen::View::loading,
                             kWait);
    QVERIFY(!shell()->frame()->split()); // the forum alone while no post is open
    QTest::qWait(300);
    // The routed forum page behind the section's own one stays unloaded: the
    // forum is asked for once.
    QCOMPARE(m_f->server().requestCount(postList), 1);
    ovtest::saveShot(*m_app, QStringLiteral("section-wide-1-forum"));

    // A tap on the newest post: it opens at the right, the forum stays at the left.
    ForumPostCard* card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = cardOf(forum, QStringLiteral("2"))) != nullptr, kWait);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 20));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->router()->currentLocation(), QStringLiteral("/forum/1/post/2"), kWait);
    QVERIFY(shell()->frame()->split());
    QCOMPARE(shell()->forumPage(), forum.data());
    ForumPostDetailScreen* post = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((post = shownPost(*m_app)) && post->state() == ForumPostDetailScreen::State::shown, kWait);
    QCOMPARE(post->postId(), QStringLiteral("2"));
    QVERIFY(ForumPostPaneScope::maybeOf(post));
    QVERIFY(post->mapTo(m_app.get(), QPoint()).x() > forum->mapTo(m_app.get(), QPoint()).x());
    QTRY_VERIFY(cardOf(forum, QStringLiteral("2")) && cardOf(forum, QStringLiteral("2"))->inputs().selected);
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("section-wide-2-post-beside"));
    QCOMPARE(m_f->server().requestCount(postList), 1);

    // The pinned post: only the right pane changes.
    card = cardOf(forum, QStringLiteral("1"));
    QVERIFY(card);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 20));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->router()->currentLocation(), QStringLiteral("/forum/1/post/1"), kWait);
    QCOMPARE(shell()->forumPage(), forum.data());
    QTRY_VERIFY_WITH_TIMEOUT((post = shownPost(*m_app)) && post->postId() == u"1" &&
                                 post->state() == ForumPostDetailScreen::State::shown,
                             kWait);
    QTRY_VERIFY(cardOf(forum, QStringLiteral("1")) && cardOf(forum, QStringLiteral("1"))->inputs().selected);
    QVERIFY(!cardOf(forum, QStringLiteral("2")) || !cardOf(forum, QStringLiteral("2"))->inputs().selected);
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("section-wide-3-another-post"));

    // Full screen and back.
    auto* toggle = post->findChild<ForumPostPaneButton*>();
    QVERIFY(toggle && toggle->isVisible());
    QCOMPARE(toggle->toolTip(), AppLocalizations::current()->forumPaneFullScreen());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!shell()->frame()->split());
    QVERIFY(post->isVisible());
    QVERIFY(!forum->isVisible());
    QCOMPARE(toggle->toolTip(), AppLocalizations::current()->forumPaneRestoreSplit());
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("section-wide-4-full-screen"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(shell()->frame()->split());
    QVERIFY(forum->isVisible() && post->isVisible());
    QCOMPARE(shell()->forumPage(), forum.data());
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("section-wide-5-split-again"));
    m_app.reset();
}

void TestForumSectionRoad::narrowWindowShowsThePostAlone()
{
    m_app = scenario::openSignedInApp(QSize(800, 860));
    QVERIFY(m_app);
    m_app->router()->go(QStringLiteral("/forum/1"));
    m_app->router()->go(QStringLiteral("/forum/1/post/2"));
    ForumPostDetailScreen* post = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((post = shownPost(*m_app)) && post->state() == ForumPostDetailScreen::State::shown, kWait);
    QVERIFY(!shell()->forumPage()); // the shell builds no page of its own here
    QVERIFY(!ForumPostPaneScope::maybeOf(post));
    auto* toggle = post->findChild<ForumPostPaneButton*>();
    QVERIFY(toggle && !toggle->isVisible());
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("section-narrow-1-post"));

    auto* back = post->findChild<QToolButton*>(QStringLiteral("routeBackButton"));
    QVERIFY(back && back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_app->router()->currentLocation(), QStringLiteral("/forum/1"), kWait);
    ForumDetailScreen* forum = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (auto* page : m_app->findChildren<ForumDetailScreen*>()) {
                if (page->isVisible()) forum = page;
            }
            return forum != nullptr;
        }(),
        kWait);
    QCOMPARE(forum->arguments().forumId, QStringLiteral("1"));
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("section-narrow-2-back-on-forum"));
    m_app.reset();
}

ORVANE_TEST_MAIN(TestForumSectionRoad)
#include "tst_features_forum_section_road.moc"
