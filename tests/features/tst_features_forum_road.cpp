// The forum page in the composed program, as a user meets it at 1400 px:
// "/forum/1" opens with its pinned post and the newest posts, scrolling to the
// end brings the older ones, joining turns the join card into "Leave Forum",
// the owner pins an older post by picking it in the menu's sheet, and a tap on a post
// opens its page, with the way back to the forum. A member writes a post with
// an attached file from the page's new-post button, and the post shows at the
// top of the list with its attachment. With ORVANE_SHOT_DIR set the frames are
// saved there (wide, then narrow).
#include "support/conversation_test_fixture.h"
#include "support/prepared_file_dialogs.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/forums/forum_action_menu.h"
#include "features/forums/forum_attachments_row.h"
#include "features/forums/forum_detail_screen.h"
#include "features/forums/forum_post_card.h"
#include "features/forums/forum_post_compose_screen.h"
#include "route_families.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "storage/file_dialogs.h"
#include "ui/kit_button.h"
#include "ui/sheet_scaffold.h"

#include <QApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

class TestForumRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void wideForumPageScrollsJoinsPinsAndOpensAPost();
    void aMemberPublishesAPostWithAnAttachment();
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
    QTRY_VERIFY_WITH_TIMEOUT(!page()->controller()->isLoading(), 10000);
    QTest::qWait(400); // the page transition
}

void TestForumRoad::wideForumPageScrollsJoinsPinsAndOpensAPost()
{
    openForum(QSize(1400, 860));
    ForumDetailScreen* forum = page();
    QCOMPARE(forum->view(), ForumDetailScreen::View::wide);
    QCOMPARE(forum->controller()->posts().size(), 30);
    QCOMPARE(forum->controller()->pinnedPosts().size(), 1);
    QVERIFY(forum->joinButton() && forum->joinButton()->isVisible());
    ovtest::saveShot(*m_app, QStringLiteral("forum-wide-1-first-page"));

    // Scrolling to the end brings the older posts.
    QScrollBar* bar = forum->postScroll()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(!forum->controller()->hasMore() && !forum->controller()->isLoadingMore(), 10000);
    QCOMPARE(forum->controller()->posts().size(), 41);
    QTRY_VERIFY(forum->backToBottomButton()->isVisible() || bar->value() >= bar->maximum() - 100);
    ovtest::saveShot(*m_app, QStringLiteral("forum-wide-2-scrolled"));

    // Joining.
    QTest::mouseClick(forum->joinButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(forum->controller()->isMember(), 10000);
    QVERIFY(!forum->joinButton());
    ovtest::saveShot(*m_app, QStringLiteral("forum-wide-3-joined"));

    // Made owner elsewhere; a refresh shows the management items.
    ovtest::setForumRank(m_f->server(), 1, m_f->uid(), 100);
    QCoro::waitFor(forum->controller()->refresh());
    QCOMPARE(forum->controller()->role(), 100);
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
    QToolButton* harbour20 = nullptr;
    for (QToolButton* row : sheet->findChildren<QToolButton*>(QStringLiteral("forumDetailPinRow"))) {
        if (row->text().startsWith(u"Harbour log 20\n")) harbour20 = row;
    }
    QVERIFY(harbour20);
    const QString pinnedId = harbour20->property("postId").toString();
    QTest::mouseClick(harbour20, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(forum->controller()->pinnedPosts().size() == 1 &&
                                 forum->controller()->pinnedPosts().first().id == pinnedId,
                             10000);
    QVERIFY(std::none_of(forum->controller()->posts().cbegin(), forum->controller()->posts().cend(),
                         [&](const ForumPost& post) { return post.id == pinnedId; }));
    ovtest::saveShot(*m_app, QStringLiteral("forum-wide-5b-pinned"));

    // A tap on a card opens its post; Escape comes back to the forum.
    ForumPostCard* first = forum->postCards().first();
    const QString postPath = QStringLiteral("/forum/1/post/") + first->post().id;
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(40, 60));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->router()->currentLocation(), postPath, 10000);
    QTest::qWait(400); // the page transition
    QTest::keyClick(m_app->window(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(m_app->router()->currentLocation(), QStringLiteral("/forum/1"), 10000);
    m_app.reset();
}

void TestForumRoad::aMemberPublishesAPostWithAnAttachment()
{
    ovtest::setForumRank(m_f->server(), 1, m_f->uid(), 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tide-table.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("High water 06:12, low water 12:30.\n");
    file.close();
    PreparedFileDialogs::install(path);

    openForum(QSize(1400, 860));
    ForumDetailScreen* forum = page();
    QVERIFY(forum->newPostButton() && forum->newPostButton()->isVisible());
    QTest::mouseClick(forum->newPostButton(), Qt::LeftButton);
    QPointer<ForumPostComposeScreen> composer;
    QTRY_VERIFY_WITH_TIMEOUT(
        (composer = m_app->window()->findChild<ForumPostComposeScreen*>()) && composer->isVisible(), 10000);

    QSignalSpy uploaded(composer.data(), &ForumPostComposeScreen::uploadBatchEnded);
    QTest::mouseClick(composer->attachButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(uploaded.size(), 1, 10000);
    QCOMPARE(composer->attachments().size(), 1);
    QTRY_VERIFY(composer->findChild<QWidget*>(QStringLiteral("forumComposeAttachmentRow")) &&
                composer->findChild<QWidget*>(QStringLiteral("forumComposeAttachmentRow"))->isVisible());
    QTest::keyClicks(composer->titleField(), QStringLiteral("Tide table for the week"));
    QTest::keyClicks(composer->contentField(), QStringLiteral("Attached, as promised."));
    ovtest::saveShot(*m_app, QStringLiteral("forum-wide-6-composer"));
    QTest::mouseClick(composer->publishButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!composer || composer->isClosed(), 10000);

    // The page reloads on the change and the new post leads the list.
    QTRY_VERIFY_WITH_TIMEOUT(
        !forum->postCards().isEmpty() && forum->postCards().first()->post().title == u"Tide table for the week", 10000);
    ForumPostCard* card = forum->postCards().first();
    QTRY_VERIFY_WITH_TIMEOUT(card->attachmentsRow() && card->attachmentsRow()->isVisible(), 10000);
    QCOMPARE(card->post().attachments.size(), 1);
    QCOMPARE(card->post().attachments.first().fileName, QStringLiteral("tide-table.txt"));
    QTest::qWait(300); // the list settles
    QCOMPARE(forum->controller()->pinnedPosts().size(), 1);
    ovtest::saveShot(*m_app, QStringLiteral("forum-wide-7-published"));
    FileDialogs::install(nullptr);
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
