// The forum page against the local test server: the first page with the
// pinned post, paging by cursor (one request per cursor however fast the
// scroll), duplicates and the pinned post kept out of later pages, entries
// that cannot be opened skipped, what each forum rank is offered and what the
// server refuses, change-bus bursts, and late replies that must not win.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/forums/forum_action_menu.h"
#include "features/forums/forum_change_bus.h"
#include "features/forums/forum_detail_screen.h"
#include "route_families.h"
#include "support/ui_probes.h"
#include "test_server.h"
#include "ui/orvane_snackbar_service.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// QTest keeps column values by their meta-type, so a list of menu items has to be known to it
// before it can stand in a data row. The macro belongs in the global namespace.
Q_DECLARE_METATYPE(QList<ForumActionMenu::Item>)

namespace {

using Item = ForumActionMenu::Item;
using uiprobe::kWait;

QStringList idsOf(const QList<ForumPost>& posts)
{
    QStringList ids;
    for (const ForumPost& post : posts)
        ids << post.id;
    return ids;
}

// Builds the page form in which each post is a plain array, its fields known by position. When
// next or pinned is not given, its key is still written, with null, so the reader meets null
// rather than a missing entry.
QByteArray rowsPage(const QList<std::pair<qint64, QString>>& rows, bool hasMore, std::optional<qint64> next,
                    std::optional<qint64> pinned)
{
    OvJson list = OvJson::array();
    double created = 1700100000.0;
    // The time drops by 10 before it is used: the first row gets 1700099990, the second
    // 1700099980. Rows given from top to bottom are thus newest first.
    for (const auto& [pid, title] : rows)
        list.push_back(OvJson::array({1, pid, toStd(title), 1, "text", created -= 10, OvJson::array()}));
    OvJson body = OvJson::object();
    body["post_rows"] = std::move(list);
    body["has_more"] = hasMore;
    body["next_before_pid"] = next ? OvJson(*next) : OvJson();
    body["pinned_pid"] = pinned ? OvJson(*pinned) : OvJson();
    return QByteArray::fromStdString(body.dump());
}

} // namespace

class TestForumDetail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void idThatIsNoNumberAsksNothing_data();
    void idThatIsNoNumberAsksNothing();
    void pinnedPostOnThePageIsKeptOutOfTheList();
    void pinnedPostBeyondThePageIsFetchedByItself();
    void scrollBurstAsksOncePerCursor();
    void laterPagesDropDuplicatesAndThePinnedPost();
    void hasMoreWithoutCursorStops();
    void entriesWithoutDecimalIdsAreSkipped();
    void filtersNeedFivePosts();
    void rankDecidesTheMenuAndTheServerAgrees_data();
    void rankDecidesTheMenuAndTheServerAgrees();
    void busBurstReloadsPostsOnce();
    void slowOlderReplyChangesNothing();
    void pageOfTheOldForumIsDropped();
    void joiningShowsLeave();

private:
    // The pointer is borrowed from m_screen: it ends with the next open() or with cleanup().
    ForumDetailScreen* open(const QString& forumId, QSize size = QSize(700, 900));
    QStringList queriesOf(const QString& path) const;

    std::unique_ptr<SessionFixture> m_f;
    std::unique_ptr<ForumDetailScreen> m_screen;
};

void TestForumDetail::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestForumDetail::init()
{
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    QVERIFY(!m_f->signIn().has_value());
    QVERIFY(AuthState::instance().uid());
}

void TestForumDetail::cleanup()
{
    // The page goes first: destroyed after the fixture, its controller would outlive the server it
    // asks.
    m_screen.reset();
    m_f.reset();
}

// Shows a page and returns once its first load has ended, well or badly; callers look at view() to
// tell which. nullptr means that the window was not exposed in time or the load outlasted kWait.
// The default width of 700 gives the narrow view, 1300 the wide one.
ForumDetailScreen* TestForumDetail::open(const QString& forumId, QSize size)
{
    m_screen = std::make_unique<ForumDetailScreen>(ForumDetailScreen::Arguments{forumId, false, std::nullopt});
    m_screen->resize(size);
    m_screen->show();
    if (!QTest::qWaitForWindowExposed(m_screen.get())) return nullptr;
    // Polling the state instead of waiting for a signal also covers a load that ended before this
    // line, as can happen with an id that is refused without a request.
    if (!QTest::qWaitFor([&] { return !m_screen->controller()->isLoading(); }, kWait)) return nullptr;
    QCoreApplication::processEvents();
    return m_screen.get();
}

QStringList TestForumDetail::queriesOf(const QString& path) const
{
    QStringList queries;
    for (const auto& request : m_f->server().requests()) {
        if (request.path == path) queries << request.query;
    }
    return queries;
}

// The list goes past plain letters: a usual number conversion takes a sign or a leading space,
// "1/../2" would name another path once put into a request, and 24 digits do not fit in 64 bits.
void TestForumDetail::idThatIsNoNumberAsksNothing_data()
{
    QTest::addColumn<QString>("forumId");
    QTest::newRow("letters") << "abc";
    QTest::newRow("trailing letter") << "1x";
    QTest::newRow("negative") << "-1";
    QTest::newRow("plus sign") << "+1";
    QTest::newRow("space") << " 1";
    QTest::newRow("path") << "1/../2";
    QTest::newRow("too long") << "123456789012345678901234";
    QTest::newRow("empty") << "";
}

void TestForumDetail::idThatIsNoNumberAsksNothing()
{
    QFETCH(QString, forumId);
    m_f->server().clearRequests();
    ForumDetailScreen* screen = open(forumId);
    QVERIFY(screen);
    QCOMPARE(screen->view(), ForumDetailScreen::View::error);
    QCOMPARE(screen->errorLabel()->text(), QStringLiteral("Forum not found"));
    QVERIFY(screen->retryButton()->isVisible());
    for (const auto& request : m_f->server().requests())
        QVERIFY2(!request.path.startsWith(u"/forum"), qPrintable(request.path));
}

void TestForumDetail::pinnedPostOnThePageIsKeptOutOfTheList()
{
    // The seeded forum: "Welcome aboard" (pinned) and "Release notes".
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    QCOMPARE(screen->view(), ForumDetailScreen::View::narrow);
    QCOMPARE(screen->controller()->forum()->name, QStringLiteral("Orvane lounge"));
    QCOMPARE(idsOf(screen->controller()->pinnedPosts()), QStringList{"1"});
    QCOMPARE(idsOf(screen->controller()->posts()), QStringList{"2"});
    QCOMPARE(screen->pinnedCards().size(), 1);
    QCOMPARE(screen->postCards().size(), 1);
    QCOMPARE(screen->postCards().first()->post().title, QStringLiteral("Release notes"));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/get_post/1/1")), 0);
    QVERIFY(!screen->controller()->hasMore());
    QVERIFY(screen->controller()->isMember()); // the seed makes the first account the owner
    QCOMPARE(screen->controller()->role(), 100);
}

void TestForumDetail::pinnedPostBeyondThePageIsFetchedByItself()
{
    // The seeded posts have ids 1 and 2, the new ones 3 to 37. A page of 30 ends at 8, which
    // leaves the pinned post 1 outside it.
    ovtest::addForumPosts(m_f->server(), 1, m_f->aliceUid, 35, QStringLiteral("Post "));
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    QCOMPARE(screen->controller()->posts().size(), 30);
    QVERIFY(screen->controller()->hasMore());
    QCOMPARE(screen->controller()->nextBeforePid(), std::optional<qint64>(8)); // posts 37 .. 8 on the first page
    QCOMPARE(idsOf(screen->controller()->pinnedPosts()), QStringList{"1"});
    QVERIFY(screen->controller()->pinnedPosts().first().isPinned);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/get_post/1/1")), 1);
    QCOMPARE(screen->controller()->posts().first().id, QStringLiteral("37")); // newest first

    // A change elsewhere reloads the posts; the pinned card stays, not fetched again.
    QSignalSpy changed(screen, &ForumDetailScreen::postsChanged);
    ForumDataBus::instance().notifyPostsChanged();
    QVERIFY(changed.wait(kWait));
    QCOMPARE(idsOf(screen->controller()->pinnedPosts()), QStringList{"1"});
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/get_post/1/1")), 1);
}

void TestForumDetail::scrollBurstAsksOncePerCursor()
{
    ovtest::addForumPosts(m_f->server(), 1, m_f->aliceUid, 35, QStringLiteral("Post "));
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    QScrollBar* bar = screen->postScroll()->verticalScrollBar();
    // Without a real scroll range the bar's value could not change and the burst would ask for
    // nothing.
    QTRY_VERIFY(bar->maximum() > 200);
    ovtest::TestServer::Fault slow;
    // The delay keeps the next page's request open during the burst, so the later arrivals at the
    // bottom meet a load already running. It is injected after open(), otherwise the first page
    // would take it.
    slow.delayMs = 400;
    m_f->server().injectFault(QStringLiteral("/forum/get_post_list/1"), slow);
    const QString path = QStringLiteral("/forum/get_post_list/1");
    for (int i = 0; i < 6; ++i) {
        // A scroll bar reports a value only when it changes, so the trip to the top makes the next
        // arrival at the bottom count again.
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    QVERIFY(screen->controller()->isLoadingMore());
    QTRY_VERIFY_WITH_TIMEOUT(!screen->controller()->isLoadingMore(), kWait);
    for (int i = 0; i < 4; ++i) {
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    QCOMPARE(queriesOf(path).filter(QStringLiteral("before_pid=8")).size(), 1);
    QCOMPARE(queriesOf(path).filter(QStringLiteral("before_pid")).size(), 1); // nothing more to ask for
    QVERIFY(!screen->controller()->hasMore());
    QCOMPARE(screen->controller()->posts().size(), 36); // 37 posts without the pinned one
    const QStringList ids = idsOf(screen->controller()->posts());
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
    QVERIFY(!ids.contains(QStringLiteral("1")));
    QCOMPARE(screen->postCards().size(), 36);
}

void TestForumDetail::laterPagesDropDuplicatesAndThePinnedPost()
{
    ovtest::addForumPosts(m_f->server(), 1, m_f->aliceUid, 35, QStringLiteral("Post "));
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    ovtest::TestServer::Fault page;
    // One row for each reason to drop: 37 is already shown, 1 is the pinned post and 7 comes twice
    // within the page itself. A single new post remains, 30 + 1 = 31.
    page.rawBody =
        rowsPage({{37, "Again the newest"}, {1, "Pinned again"}, {7, "Older"}, {7, "Older twice"}}, true, 7, 1);
    m_f->server().injectFault(QStringLiteral("/forum/get_post_list/1"), page);
    runTask(screen->controller()->loadMorePosts());
    const QStringList ids = idsOf(screen->controller()->posts());
    QCOMPARE(ids.size(), 31);
    QCOMPARE(ids.count(QStringLiteral("37")), 1);
    QCOMPARE(ids.count(QStringLiteral("7")), 1);
    QVERIFY(!ids.contains(QStringLiteral("1")));
    QCOMPARE(idsOf(screen->controller()->pinnedPosts()), QStringList{"1"});
    QCOMPARE(screen->controller()->pinnedPosts().first().title, QStringLiteral("Welcome aboard")); // unchanged
    // The cursor comes from the reply and moves to 7 even though three of its four rows were
    // dropped; otherwise the next request would ask for the same page.
    QCOMPARE(screen->controller()->nextBeforePid(), std::optional<qint64>(7));
}

// The server claims more posts but gives no cursor to ask with. The claim is believed until the
// next page is asked for; then loadMorePosts() clears it without a request, since asking without a
// cursor would fetch the first page again.
void TestForumDetail::hasMoreWithoutCursorStops()
{
    ovtest::TestServer::Fault first;
    first.rawBody = rowsPage({{9, "Nine"}, {8, "Eight"}}, true, std::nullopt, std::nullopt);
    m_f->server().injectFault(QStringLiteral("/forum/get_post_list/1"), first);
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    QVERIFY(screen->controller()->hasMore());
    QVERIFY(screen->findChild<QWidget*>(QStringLiteral("forumDetailLoadingMore")));
    const int before = m_f->server().requestCount(QStringLiteral("/forum/get_post_list/1"));
    runTask(screen->controller()->loadMorePosts());
    QVERIFY(!screen->controller()->hasMore());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/get_post_list/1")), before);
    QTRY_VERIFY(!screen->findChild<QWidget*>(QStringLiteral("forumDetailLoadingMore")));
}

// The body uses the other page form, "posts" with named fields instead of "post_rows". It carries
// no cursor and no pinned id, so missing keys are accepted as well.
void TestForumDetail::entriesWithoutDecimalIdsAreSkipped()
{
    OvJson posts = OvJson::array();
    // Here the ids are strings, which lets "x7" and "3/../4" in at all; a negative number is
    // refused too. One bad entry costs that entry, not the page.
    for (const char* id : {"12", "x7", "3/../4", "-5", "13"}) {
        OvJson post = OvJson::object();
        post["pid"] = id;
        post["fid"] = 1;
        post["creater"] = 1;
        post["title"] = std::string("Title ") + id;
        post["content"] = "body";
        post["send_time"] = 1700000000;
        posts.push_back(std::move(post));
    }
    OvJson body = OvJson::object();
    body["posts"] = std::move(posts);
    body["has_more"] = false;
    ovtest::TestServer::Fault first;
    first.rawBody = QByteArray::fromStdString(body.dump());
    m_f->server().injectFault(QStringLiteral("/forum/get_post_list/1"), first);
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    QStringList ids = idsOf(screen->controller()->posts());
    // Both posts carry the same send_time, so their order is left open and the ids are sorted
    // before comparing.
    ids.sort();
    QCOMPARE(ids, (QStringList{"12", "13"}));
    QCOMPARE(screen->postCards().size(), 2);
}

// The pinned post does not count towards the five: "Release notes" and mallory's two give 3, and
// two more of the account's own give exactly 5, which enables the chips.
void TestForumDetail::filtersNeedFivePosts()
{
    const qint64 other = m_f->server().addUser(QStringLiteral("mallory"), QStringLiteral("mallory-pass"));
    ovtest::addForumPosts(m_f->server(), 1, other, 2, QStringLiteral("Theirs "));
    ForumDetailScreen* screen = open(QStringLiteral("1"), QSize(1300, 900)); // the wide view has the filter bar
    QVERIFY(screen);
    QCOMPARE(screen->view(), ForumDetailScreen::View::wide);
    QCOMPARE(screen->controller()->posts().size(), 3); // "Release notes" (with a file) and two of mallory's
    QCOMPARE(screen->filterChips().size(), 2);
    for (TriStateFilterChip* chip : screen->filterChips())
        QVERIFY(!chip->isEnabled());

    ovtest::addForumPosts(m_f->server(), 1, m_f->aliceUid, 2, QStringLiteral("Mine "));
    runTask(screen->controller()->refresh());
    QCOMPARE(screen->controller()->posts().size(), 5);
    for (TriStateFilterChip* chip : screen->filterChips())
        QVERIFY(chip->isEnabled());

    // Each click moves a chip one step on, from unset to yes and then to no.
    QTest::mouseClick(screen->filterChips().at(1), Qt::LeftButton); // posted by me: yes
    QCOMPARE(screen->controller()->ownPostsFilter(), TriStateFilter::yes);
    QCOMPARE(screen->controller()->visiblePosts().size(), 3); // two "Mine" and the seeded "Release notes"
    QCOMPARE(screen->postCards().size(), 3);
    QTest::mouseClick(screen->filterChips().at(1), Qt::LeftButton); // no
    QCOMPARE(screen->controller()->visiblePosts().size(), 2);
    QTest::mouseClick(screen->filterChips().at(0), Qt::LeftButton); // with attachments: yes
    // The two filters are joined by "and": the one post with a file is the account's own, which
    // the other chip excludes, so nothing is left.
    QCOMPARE(screen->controller()->visiblePosts().size(), 0);
    QVERIFY(screen->findChild<QWidget*>(QStringLiteral("forumDetailNoMatch")));
    QCOMPARE(screen->pinnedCards().size(), 1); // the pinned card stays
}

// The values sit at the edges: 49 and 50 around editing and pinning, 99 and 100 around deleting.
// At 100 leaving gives way to deleting, in the menu as in the server's answer.
void TestForumDetail::rankDecidesTheMenuAndTheServerAgrees_data()
{
    QTest::addColumn<qint64>("rank");
    QTest::addColumn<QList<Item>>("items");
    QTest::addColumn<bool>("mayPin");
    QTest::addColumn<bool>("mayDelete");
    QTest::addColumn<bool>("mayLeave");
    QTest::newRow("member 49") << qint64(49) << QList<Item>{Item::leave} << false << false << true;
    QTest::newRow("admin 50") << qint64(50) << QList<Item>{Item::edit, Item::pin, Item::leave} << true << false << true;
    QTest::newRow("admin 99") << qint64(99) << QList<Item>{Item::edit, Item::pin, Item::leave} << true << false << true;
    QTest::newRow("owner 100") << qint64(100) << QList<Item>{Item::edit, Item::pin, Item::deleteForum} << true << true
                               << false;
}

// The same rank is checked twice: first through the menu, then by calls straight to the server
// that pass by the menu, so what is offered and what is accepted cannot drift apart.
void TestForumDetail::rankDecidesTheMenuAndTheServerAgrees()
{
    QFETCH(qint64, rank);
    QFETCH(QList<Item>, items);
    QFETCH(bool, mayPin);
    QFETCH(bool, mayDelete);
    QFETCH(bool, mayLeave);
    const qint64 uid = m_f->aliceUid;
    ovtest::setForumRank(m_f->server(), 1, uid, rank);
    // Forum 2 is there to be deleted. Removing forum 1 instead would leave the later leave request
    // nothing to act on.
    ovtest::setForumRank(m_f->server(), 2, uid, rank);
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    QCOMPARE(screen->controller()->role(), rank);
    QVERIFY(screen->actionMenu());
    QCOMPARE(screen->actionMenu()->items(), items);
    std::unique_ptr<QMenu> menu(screen->actionMenu()->buildMenu());
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), items.size());

    const QString password = QString::fromLatin1(SessionFixture::kAlicePassword);
    OvApiClient& api = OvApiClient::instance();
    // Pinning comes before leaving, since both act on forum 1 and a former member could no longer
    // pin there.
    QCOMPARE(runTask(api.forums().pinPost(uid, password, 1, 2)), mayPin);
    QCOMPARE(runTask(api.forums().removeForum(uid, password, 2)), mayDelete);
    QCOMPARE(runTask(api.forums().leaveForumApi(uid, password, 1)), mayLeave);
}

// Three notices 100 ms apart, of which the first names another forum, end in one reload of the
// posts.
void TestForumDetail::busBurstReloadsPostsOnce()
{
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    ovtest::addForumPosts(m_f->server(), 1, m_f->aliceUid, 1, QStringLiteral("Fresh "));
    const QString posts = QStringLiteral("/forum/get_post_list/1");
    const int postsBefore = m_f->server().requestCount(posts);
    const int forumsBefore = m_f->server().requestCount(QStringLiteral("/forum/get_forum_list"));
    QSignalSpy changed(screen, &ForumDetailScreen::postsChanged);
    ForumDataBus::instance().notifyPostsChanged(QStringLiteral("2"));
    QTest::qWait(100);
    ForumDataBus::instance().notifyPostsChanged();
    QTest::qWait(100);
    ForumDataBus::instance().notifyPostsChanged(QStringLiteral("1"));
    QCOMPARE(m_f->server().requestCount(posts), postsBefore); // nothing before the quiet 300 ms
    QVERIFY(changed.wait(kWait));
    // A second reload, from a timer still running, would show within this time and spoil the count
    // below.
    QTest::qWait(2 * ForumDetailScreen::kRefreshDelayMs);
    QCOMPARE(m_f->server().requestCount(posts), postsBefore + 1);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/get_forum_list")), forumsBefore);
    QCOMPARE(queriesOf(posts).last(), QStringLiteral("limit=30"));
    QCOMPARE(screen->controller()->posts().first().title, QStringLiteral("Fresh 1"));
}

// Two reads of the posts overlap, and the one sent first is answered last. Its old list must not
// replace the newer one.
void TestForumDetail::slowOlderReplyChangesNothing()
{
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    ovtest::addForumPosts(m_f->server(), 1, m_f->aliceUid, 1, QStringLiteral("Fresh "));
    ovtest::TestServer::Fault stale;
    stale.delayMs = 600;
    stale.rawBody = rowsPage({{2, "Stale"}}, false, std::nullopt, std::nullopt);
    m_f->server().injectFault(QStringLiteral("/forum/get_post_list/1"), stale);
    QSignalSpy finished(screen, &ForumDetailScreen::loadFinished);
    screen->controller()->refresh(); // the slow, older request
    // The first request was the one made by open(). Waiting for the second makes sure the slow
    // fault is taken by the older request; sent too early, the newer one might take it instead.
    QTRY_COMPARE(m_f->server().requestCount(QStringLiteral("/forum/get_post_list/1")), 2);
    runTask(screen->controller()->refreshPostsOnly()); // newer, and answered first
    QCOMPARE(screen->controller()->posts().first().title, QStringLiteral("Fresh 1"));
    // This loadFinished comes from the slow refresh, so from here on its reply has arrived and
    // been judged.
    QVERIFY(finished.wait(kWait));
    QCOMPARE(screen->controller()->posts().first().title, QStringLiteral("Fresh 1"));
    QVERIFY(!idsOf(screen->controller()->posts()).isEmpty());
    for (const ForumPost& post : screen->controller()->posts())
        QVERIFY(post.title != u"Stale");
    QCOMPARE(screen->view(), ForumDetailScreen::View::narrow);
}

void TestForumDetail::pageOfTheOldForumIsDropped()
{
    ovtest::addForumPosts(m_f->server(), 1, m_f->aliceUid, 35, QStringLiteral("Post "));
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    ovtest::TestServer::Fault slow;
    slow.delayMs = 500;
    m_f->server().injectFault(QStringLiteral("/forum/get_post_list/1"), slow);
    screen->controller()->loadMorePosts();
    QVERIFY(screen->controller()->isLoadingMore());
    screen->updateArguments({QStringLiteral("2"), false, std::nullopt});
    QTRY_VERIFY_WITH_TIMEOUT(!screen->controller()->isLoading(), kWait);
    QCOMPARE(screen->controller()->forum()->name, QStringLiteral("Night shift"));
    // Wait for the old forum's page to come back, then give it a turn to land.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // A replyStatus of -1 marks a request not yet answered. The lambda runs anew at every
            // try, so it sees the log as it is then.
            for (const auto& request : m_f->server().requests()) {
                if (request.query.contains(u"before_pid") && request.replyStatus == -1) return false;
            }
            return true;
        }(),
        kWait);
    QTest::qWait(100);
    // Forum 2 has no posts of its own, so a single entry here would have come from forum 1.
    QVERIFY(screen->controller()->posts().isEmpty());
    QVERIFY(screen->controller()->pinnedPosts().isEmpty());
    // The flag was raised for forum 1 and is down although that page was thrown away; left up, it
    // would hold back later pages of the new forum.
    QVERIFY(!screen->controller()->isLoadingMore());
    QVERIFY(screen->findChild<QLabel*>(QStringLiteral("forumDetailNoPosts")));
}

void TestForumDetail::joiningShowsLeave()
{
    ovtest::setForumRank(m_f->server(), 1, m_f->aliceUid, -1);
    ForumDetailScreen* screen = open(QStringLiteral("1"));
    QVERIFY(screen);
    QVERIFY(!screen->controller()->isMember());
    QVERIFY(screen->actionMenu()->items().isEmpty());
    QVERIFY(!screen->actionMenu()->buildMenu()); // pressing the button opens nothing
    QVERIFY(screen->joinButton());
    const int forumLoads = m_f->server().requestCount(QStringLiteral("/forum/get_forum_list"));
    QTest::mouseClick(screen->joinButton(), Qt::LeftButton);
    // The click returns before the server has answered, so membership is waited for; the message
    // and the menu are read after that.
    QTRY_VERIFY_WITH_TIMEOUT(screen->controller()->isMember(), kWait);
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
             QStringLiteral("Successfully joined the forum"));
    QVERIFY(!screen->joinButton());
    QCOMPARE(screen->actionMenu()->items(), QList<Item>{Item::leave});
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/get_forum_list")), forumLoads); // no reload
}

// The class is declared with Q_OBJECT in this .cpp, so moc's output has to be included here;
// without it the program does not link.
ORVANE_TEST_MAIN(TestForumDetail)
#include "tst_features_forum_detail.moc"
