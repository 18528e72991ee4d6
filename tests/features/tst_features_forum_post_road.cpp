// A forum post over the composed program with two accounts: alice opens the
// seeded welcome post, answers it with the quick reply and sees her comment
// at the end of the list; after a restart signed in as bob, a forum
// moderator, bob finds alice's comment, deletes it, then deletes the post
// and lands on the forum. With ORVANE_SHOT_DIR set the frames are saved there.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/forums/forum_post_detail_screen.h"
#include "route_families.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/ui_probes.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"

#include <QAbstractButton>
#include <QLoggingCategory>
#include <QTest>
#include <QToolButton>

namespace {

// Shared by both tests: alice types it, and bob's test recognises her comment by the same text
// after the restart.
const QString kAliceReply = QStringLiteral("Hello from alice, the harbour looks fine today.");

using uiprobe::snackbarMessage;

} // namespace

// The tests run in declaration order and build on each other: the comment alice posts in the first
// is the one bob deletes in the second. The window is replaced in between, while the fixture and
// its server live on and carry the comment across.
class TestForumPostRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void aliceAnswersThePost();
    void bobModeratesAfterReload();

private:
    ForumPostDetailScreen* openPost();

    // Declared before the window so that it is destroyed after it.
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
};

void TestForumPostRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The language is fixed to English because the tests compare snackbar and dialog texts with
    // English literals.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
}

void TestForumPostRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

// go() first makes the forum the current location, then push() lays the post over it, so deleting
// the post can lead back to /forum/1, which bob's test checks. The result is null if the post is
// not in its shown state within ten seconds, even when a page exists, so callers must check it.
ForumPostDetailScreen* TestForumPostRoad::openPost()
{
    // As from the forum's page, which opens its posts over itself.
    m_app->router()->go(QStringLiteral("/forum/1"));
    QTest::qWait(200);
    m_app->router()->push(QStringLiteral("/forum/1/post/1"));
    ForumPostDetailScreen* page = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // Looked up again on each poll, since the page may not exist at first; the reference
            // capture leaves the last result in the outer variable.
            page = scenario::shownIn<ForumPostDetailScreen>(*m_app);
            return page && page->state() == ForumPostDetailScreen::State::shown;
        },
        10000);
    QTest::qWait(400); // the page transition
    return shown ? page : nullptr;
}

void TestForumPostRoad::aliceAnswersThePost()
{
    ForumPostDetailScreen* page = openPost();
    QVERIFY(page);
    QCOMPARE(page->titleBar()->titleLabel()->text(), QStringLiteral("Welcome aboard"));
    // One comment comes with the seeded post, so alice's reply must bring the count to two and
    // stand last.
    QCOMPARE(page->controller()->comments().size(), 1);
    ovtest::saveShot(*m_app, QStringLiteral("post-01-alice-opens"));

    page->replyField()->setFocus();
    QTest::keyClicks(page->replyField(), kAliceReply);
    ovtest::saveShot(*m_app, QStringLiteral("post-02-alice-types"));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    // snackbarMessage() yields an optional, and QCOMPARE wants the same type on both sides, hence
    // the wrapped text.
    QTRY_COMPARE_WITH_TIMEOUT(snackbarMessage(), std::optional<QString>(QStringLiteral("Comment posted successfully")),
                              10000);
    // The count and the last comment are read once below, so the page must be in its shown state
    // first.
    QTRY_COMPARE_WITH_TIMEOUT(page->state(), ForumPostDetailScreen::State::shown, 10000);
    QCOMPARE(page->controller()->comments().size(), 2);
    QCOMPARE(page->controller()->comments().last().comment.content, kAliceReply);
    QVERIFY(page->replyField()->toPlainText().isEmpty());
    page->findChild<QAbstractButton*>(QStringLiteral("forumPostJumpToComments"))->click();
    QTest::qWait(500);
    ovtest::saveShot(*m_app, QStringLiteral("post-03-alice-commented"));
}

void TestForumPostRoad::bobModeratesAfterReload()
{
    // The first window is gone before the account changes, so bob starts in a new one and what he
    // sees has to come from the server.
    m_app.reset();
    // Bob's rank is raised before his window opens, so that the post page loads with his moderator
    // rights in place.
    QVERIFY(ovtest::setForumRank(m_f->server(), 1, m_f->bob, 50));
    QVERIFY(m_f->signInAgainAs(QStringLiteral("bob"), QStringLiteral("peer-password")));
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);

    ForumPostDetailScreen* page = openPost();
    QVERIFY(page);
    QCOMPARE(page->controller()->comments().size(), 2);
    QCOMPARE(page->controller()->comments().last().comment.content, kAliceReply);
    QVERIFY(page->deleteButton()->isVisible()); // a moderator may delete the post
    ovtest::saveShot(*m_app, QStringLiteral("post-04-bob-sees-alice"));

    // Alice's comment, deleted by the moderator.
    QWidget* card = page->commentCards().last();
    auto* remove = card->findChild<QToolButton*>(QStringLiteral("forumCommentDelete"));
    QVERIFY(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = scenario::shownIn<OrvaneAlertDialog>(*m_app)) != nullptr);
    ovtest::saveShot(*dialog, QStringLiteral("post-05-bob-confirms-comment"));
    // Index 1 is the confirming action; the "Comment deleted" message below would not come
    // otherwise.
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(snackbarMessage(), std::optional<QString>(QStringLiteral("Comment deleted")), 10000);
    // Two comments less alice's leaves the seeded one.
    QCOMPARE(page->controller()->comments().size(), 1);
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("post-06-bob-deleted-comment"));

    // The post itself.
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QTRY_VERIFY((dialog = scenario::shownIn<OrvaneAlertDialog>(*m_app)) != nullptr);
    // The same variable held the earlier question about the comment, so the title confirms that
    // this dialog is about the post before it is accepted.
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Delete Post"));
    ovtest::saveShot(*dialog, QStringLiteral("post-07-bob-confirms-post"));
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(snackbarMessage(), std::optional<QString>(QStringLiteral("Post deleted")), 10000);
    // The page leaves by itself after the deletion, perhaps later than the message appears, so the
    // location is polled as well.
    QTRY_COMPARE_WITH_TIMEOUT(m_app->router()->currentLocation(), QStringLiteral("/forum/1"), 10000);
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("post-08-bob-back-on-forum"));

    // Opened again, the post is gone.
    m_app->router()->go(QStringLiteral("/forum/1/post/1"));
    // The page is looked up anew, because the earlier pointer belonged to the page that closed
    // with the deletion. A missing post must end in the notFound state.
    QTRY_VERIFY_WITH_TIMEOUT((page = scenario::shownIn<ForumPostDetailScreen>(*m_app)) &&
                                 page->state() == ForumPostDetailScreen::State::notFound,
                             10000);
    QTest::qWait(400);
    ovtest::saveShot(*m_app, QStringLiteral("post-09-post-gone"));
}

ORVANE_TEST_MAIN(TestForumPostRoad)
#include "tst_features_forum_post_road.moc"
