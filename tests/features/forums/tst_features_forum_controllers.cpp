// The forum page's and the post page's controllers without any widget,
// against the local test server: changes announced before the first load ask
// nothing, each action on a forum reports what the server answered and reloads
// only after a change, and a reply still waiting to be saved lands under the
// post it was typed for when the page moves to another post or closes.
#include "support/chat_data_fixture.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/forums/forum_change_bus.h"
#include "features/forums/forum_detail_controller.h"
#include "features/forums/forum_post_detail_controller.h"
#include "route_families.h"
#include "session/auth_state.h"
#include "storage/draft_service.h"
#include "support/ui_probes.h"
#include "test_server.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using uiprobe::kWait;

ForumDetailController::Services forumServices()
{
    return {AuthState::instance(), OvApiClient::instance(), ForumDataBus::instance()};
}

ForumPostDetailController::Services postServices()
{
    return {AuthState::instance(), OvApiClient::instance(), DraftService::instance(), ForumDataBus::instance()};
}

// Runs the draft lookup to its end inside an event loop. No draft, a draft that is no object and
// one without "content" give nullopt, which keeps "nothing stored" apart from a stored empty
// reply. The content itself has to be a string.
std::optional<QString> storedReply(const QString& draftId)
{
    const std::optional<OvJson> draft =
        QCoro::waitFor(DraftService::instance().loadDraft(QStringLiteral("forum_comment"), draftId));
    if (!draft || !draft->is_object() || !draft->contains("content")) return std::nullopt;
    return fromStd((*draft)["content"].get<std::string>());
}

} // namespace

class TestForumControllers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void changesBeforeTheFirstLoadAskNothing();
    void actionsReportTheServersAnswer_data();
    void actionsReportTheServersAnswer();
    void pendingReplyLandsUnderItsOwnPost_data();
    void pendingReplyLandsUnderItsOwnPost();
    void failedReadsKeepWhatIsShown_data();
    void failedReadsKeepWhatIsShown();

private:
    // A started forum controller whose first load has ended.
    std::unique_ptr<ForumDetailController> loadedForum(const QString& forumId);
    int requestCount(const QString& path) { return m_f->server().requestCount(path); }

    std::unique_ptr<chatdata::Fixture> m_f;
};

// QTest runs this before each row of a data-driven test as well, so a rank or a post set up for
// one row is not on the server of the next.
void TestForumControllers::init()
{
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<chatdata::Fixture>();
    QVERIFY(m_f->start());
}

void TestForumControllers::cleanup()
{
    // Events still queued by the test's controllers are delivered while the fixture is alive;
    // after the reset their server would be gone.
    QCoreApplication::processEvents();
    m_f.reset();
}

// Returns nullptr when the load does not end within kWait, so callers check the pointer first. The
// end of a load says nothing about its success: loadFinished also comes after a failed one.
std::unique_ptr<ForumDetailController> TestForumControllers::loadedForum(const QString& forumId)
{
    auto controller = std::make_unique<ForumDetailController>(forumServices(), forumId);
    QSignalSpy finished(controller.get(), &ForumDetailController::loadFinished);
    controller->start();
    // QSignalSpy::wait() notices signals that come after it begins. Had start() already finished
    // the load, waiting would use up kWait and fail, hence the look at the spy first.
    if (finished.isEmpty() && !finished.wait(kWait)) return nullptr;
    return controller;
}

void TestForumControllers::changesBeforeTheFirstLoadAskNothing()
{
    const QString posts = QStringLiteral("/forum/get_post_list/1");
    ForumDetailController controller(forumServices(), QStringLiteral("1"));
    QVERIFY(controller.isLoading());
    ForumDataBus::instance().notifyPostsChanged();
    // Twice the delay lets a refresh timer, had the notification started one, run out before the
    // requests are counted.
    QTest::qWait(2 * ForumDetailController::kRefreshDelayMs);
    QCOMPARE(requestCount(posts), 0);

    QSignalSpy finished(&controller, &ForumDetailController::loadFinished);
    controller.start();
    controller.start(); // a second start loads nothing more
    QVERIFY(finished.wait(kWait));
    QCOMPARE(requestCount(posts), 1);
    QCOMPARE(controller.forum()->name, QStringLiteral("Orvane lounge"));

    QSignalSpy taken(&controller, &ForumDetailController::postsTaken);
    ForumDataBus::instance().notifyPostsChanged();
    // The notification asks nothing by itself; it leaves a refresh waiting for its delay, and the
    // request is counted after postsTaken.
    QVERIFY(controller.refreshPending());
    QVERIFY(taken.wait(kWait));
    QCOMPARE(requestCount(posts), 2);
    QCOMPARE(finished.size(), 1); // a posts-only refresh, not a whole load
}

// The ranks 49 and 50 stand on either side of the limit for editing, and an owner's 100 is used
// for pinning and for removing somebody else's post. The last column is true exactly where the
// server is expected to accept.
void TestForumControllers::actionsReportTheServersAnswer_data()
{
    using Notice = ForumDetailController::Notice;
    QTest::addColumn<QString>("action");
    QTest::addColumn<qint64>("rank");
    QTest::addColumn<Notice>("notice");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("pin, owner") << "pin" << qint64(100) << Notice::pinned << true;
    QTest::newRow("pin, member") << "pin" << qint64(49) << Notice::pinFailed << false;
    QTest::newRow("edit, administrator") << "edit" << qint64(50) << Notice::edited << true;
    QTest::newRow("edit, member") << "edit" << qint64(49) << Notice::editFailed << false;
    QTest::newRow("remove another's post, owner") << "remove" << qint64(100) << Notice::postDeleted << true;
    QTest::newRow("remove another's post, member") << "remove" << qint64(49) << Notice::deleteFailed << false;
}

void TestForumControllers::actionsReportTheServersAnswer()
{
    using Notice = ForumDetailController::Notice;
    QFETCH(QString, action);
    QFETCH(qint64, rank);
    QFETCH(Notice, notice);
    QFETCH(bool, reloads);
    // The signed-in account gets neither the post nor the forum: were it the author or the
    // creator, a rank of 49 might still be allowed to act and the refusals would prove nothing.
    const qint64 other = m_f->server().addUser(QStringLiteral("mallory"), QStringLiteral("mallory-pass"));
    const qint64 theirs = ovtest::addForumPost(m_f->server(), 1, other, QStringLiteral("Theirs"), QStringLiteral("x"));
    QVERIFY(ovtest::setForumCreator(m_f->server(), 1, other)); // the rank alone decides
    QVERIFY(ovtest::setForumRank(m_f->server(), 1, m_f->uid(), rank));
    std::unique_ptr<ForumDetailController> controller = loadedForum(QStringLiteral("1"));
    QVERIFY(controller);
    QCOMPARE(controller->role(), rank);
    // Both lists are searched because a pinned post is kept apart from the others, so pinning
    // moves it from one list to the other. The result is a copy, which stays valid when a reload
    // replaces the lists.
    const auto postOf = [&](qint64 pid) -> std::optional<ForumPost> {
        for (const ForumPost& post : controller->posts() + controller->pinnedPosts()) {
            if (post.id == QString::number(pid)) return post;
        }
        return std::nullopt;
    };
    QVERIFY(postOf(theirs));

    QSignalSpy notices(controller.get(), &ForumDetailController::notice);
    QSignalSpy finished(controller.get(), &ForumDetailController::loadFinished);
    if (action == u"pin")
        runTask(controller->pinPost(QString::number(theirs)));
    else if (action == u"edit")
        runTask(controller->editForum(QStringLiteral("  Renamed  "), QStringLiteral("New words")));
    else
        runTask(controller->removePost(*postOf(theirs)));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first().value<Notice>(), notice);
    QCOMPARE(finished.size(), reloads ? 1 : 0); // the reload is awaited by the action
    if (action == u"pin" && reloads) QVERIFY(postOf(theirs)->isPinned);
    // Presence is the opposite of success: the owner's removal reloads and the post is gone (false
    // == !true), the member's is refused and the post remains (true == !false).
    if (action == u"remove") QCOMPARE(postOf(theirs).has_value(), !reloads);
}

void TestForumControllers::pendingReplyLandsUnderItsOwnPost_data()
{
    QTest::addColumn<bool>("closePage"); // else the page moves to another post
    QTest::newRow("another post") << false;
    QTest::newRow("page closed") << true;
}

void TestForumControllers::pendingReplyLandsUnderItsOwnPost()
{
    QFETCH(bool, closePage);
    const qint64 second =
        ovtest::addForumPost(m_f->server(), 1, m_f->uid(), QStringLiteral("Second"), QStringLiteral("y"));
    auto controller =
        std::make_unique<ForumPostDetailController>(postServices(), QStringLiteral("1"), QStringLiteral("1"));
    QSignalSpy finished(controller.get(), &ForumPostDetailController::loadFinished);
    controller->start();
    QVERIFY(finished.wait(kWait));
    QCOMPARE(controller->state(), ForumPostDetailController::State::shown);

    // Typing schedules the save without doing it. The check below makes sure it is still waiting,
    // or the test would pass without exercising either way out.
    controller->replyEdited(QStringLiteral("Half a thought"));
    QVERIFY(controller->draftSavePending());
    QSignalSpy replaced(controller.get(), &ForumPostDetailController::replyTextReplaced);
    if (closePage) {
        controller.reset();
    } else {
        // Both the switch of the reply text and the end of the pending save happen inside
        // setIds(), before it returns. A save still waiting afterwards could end up under the
        // second post's key.
        controller->setIds(QStringLiteral("1"), QString::number(second));
        QCOMPARE(replaced.size(), 1);
        QVERIFY(replaced.first().first().toString().isEmpty()); // the new post starts with an empty reply
        QVERIFY(!controller->draftSavePending());
        QVERIFY(finished.wait(kWait));
    }
    // The write may still be running when setIds() or the destructor returns, so the store is
    // polled; until the draft appears, value_or() supplies an empty string that does not match.
    QTRY_COMPARE_WITH_TIMEOUT(storedReply(QStringLiteral("1/1")).value_or(QString()), QStringLiteral("Half a thought"),
                              kWait);
    QCOMPARE(storedReply(QStringLiteral("1/%1").arg(second)), std::nullopt);
}

// The path names the read that fails and the step tells when: on the first load, on the next page
// or on a refresh. The post list path serves three of the rows.
void TestForumControllers::failedReadsKeepWhatIsShown_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("path");
    QTest::newRow("first load, the posts") << "load"
                                           << "/forum/get_post_list/1";
    QTest::newRow("first load, the forum list") << "load"
                                                << "/forum/get_forum_list";
    QTest::newRow("the next page") << "more"
                                   << "/forum/get_post_list/1";
    QTest::newRow("a posts-only refresh") << "refresh"
                                          << "/forum/get_post_list/1";
}

// A read the server fails is reported where the page shows it (the failed page,
// the failed next page) or dropped (a refresh); nothing loaded before is lost.
void TestForumControllers::failedReadsKeepWhatIsShown()
{
    QFETCH(QString, step);
    QFETCH(QString, path);
    ovtest::addForumPosts(m_f->server(), 1, m_f->uid(), 35, QStringLiteral("Post "));
    ovtest::TestServer::Fault failure;
    failure.status = 503;
    if (step == u"load") {
        // The fault is set before the controller starts so that its first load meets it, and that
        // load uses it up: the later loadData() succeeds without the fault being taken back.
        m_f->server().injectFault(path, failure);
        ForumDetailController controller(forumServices(), QStringLiteral("1"));
        QSignalSpy finished(&controller, &ForumDetailController::loadFinished);
        controller.start();
        QVERIFY(finished.wait(kWait));
        QVERIFY(controller.hasFailed());
        QVERIFY(!controller.isLoading());
        // Holds for both "load" rows: when the forum list fails, posts that did arrive are not
        // shown as half a page.
        QVERIFY(controller.posts().isEmpty());
        // Trying again loads the page.
        QCoro::waitFor(controller.loadData());
        QVERIFY(!controller.hasFailed());
        QCOMPARE(controller.forum()->name, QStringLiteral("Orvane lounge"));
        QVERIFY(!controller.posts().isEmpty());
        return;
    }
    std::unique_ptr<ForumDetailController> controller = loadedForum(QStringLiteral("1"));
    QVERIFY(controller);
    QVERIFY(controller->hasMore());
    const QList<ForumPost> shown = controller->posts();
    m_f->server().injectFault(path, failure);
    QSignalSpy taken(controller.get(), &ForumDetailController::postsTaken);
    if (step == u"more") {
        QCoro::waitFor(controller->loadMorePosts());
        QVERIFY(controller->loadMoreFailed());
        QVERIFY(!controller->isLoadingMore());
        // The signal comes for the failed page as well, whereas the failed refresh below stays
        // silent.
        QCOMPARE(taken.size(), 1);
    } else {
        QCoro::waitFor(controller->refreshPostsOnly());
        QCOMPARE(taken.size(), 0);
    }
    QCOMPARE(controller->posts().size(), shown.size());
    QVERIFY(controller->hasMore());
    QVERIFY(!controller->hasFailed());
}

ORVANE_TEST_MAIN(TestForumControllers)
#include "tst_features_forum_controllers.moc"
