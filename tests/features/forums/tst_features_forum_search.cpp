// The forum search against the local test server: one request per pause in
// typing, the hint when the field is emptied, replies that come back too late,
// replies with a list missing or odd entries, and a failed search.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/forums/forum_search_screen.h"
#include "route_families.h"
#include "support/ui_probes.h"
#include "test_server.h"
#include "ui/animated_progress_bar.h"
#include "ui/empty_state.h"
#include "ui/ov_search_field.h"
#include "ui/text_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using uiprobe::kWait;
// Request counts, the look into the request log and the injected faults all go by this one path.
const QString kSearchPath = QStringLiteral("/forum/search");

// Keeps the order of the hits, so a comparison with a list of titles checks number and order as
// well as text.
QStringList titlesOf(const QList<ForumSearchScreen::Hit>& hits)
{
    QStringList titles;
    for (const ForumSearchScreen::Hit& hit : hits)
        titles << hit.title;
    return titles;
}

} // namespace

// Every test function, and every data row, runs between init() and cleanup() with its own server
// fixture, so request counts start from zero and an injected fault cannot leak into the next test.
// The screen is not made in init(): a test calls open() itself, after the sign-in.
class TestForumSearch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void typingWithinThePauseSendsOneRequest();
    void clearingShowsTheHint();
    void lateReplyIsDropped_data();
    void lateReplyIsDropped();
    void replyWithoutForumsShowsOnlyPosts();
    void failedSearchKeepsTheResults();

private:
    // Returns a pointer that m_screen keeps owning, or null if the window is not exposed in time.
    // Callers check it with QVERIFY in their own body, because QVERIFY inside a helper would leave
    // only the helper.
    ForumSearchScreen* open();

    std::unique_ptr<SessionFixture> m_f;
    std::unique_ptr<ForumSearchScreen> m_screen;
};

void TestForumSearch::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // The tests compare literal English labels such as "Posts" and "No results found", so the
    // language is fixed here.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestForumSearch::init()
{
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    // signIn() hands back an optional error; an empty one means success.
    QVERIFY(!m_f->signIn().has_value());
}

void TestForumSearch::cleanup()
{
    // The screen goes before the fixture whose session and server it uses.
    m_screen.reset();
    m_f.reset();
}

ForumSearchScreen* TestForumSearch::open()
{
    m_screen = std::make_unique<ForumSearchScreen>();
    m_screen->resize(600, 700);
    m_screen->show();
    if (!QTest::qWaitForWindowExposed(m_screen.get())) return nullptr;
    return m_screen.get();
}

void TestForumSearch::typingWithinThePauseSendsOneRequest()
{
    ForumSearchScreen* screen = open();
    QVERIFY(screen);
    QVERIFY(screen->emptyView());
    QCOMPARE(screen->emptyView()->titleLabel()->text(), QStringLiteral("Search forums or posts"));
    // Focus may arrive only after the window is exposed, hence the retry.
    QTRY_VERIFY(screen->searchField()->lineEdit()->hasFocus());
    QSignalSpy finished(screen, &ForumSearchScreen::searchFinished);
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("Re"));
    QTest::qWait(100);
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("l"));
    // The "l" restarted the pause. Had "Re" already been sent during the 100 ms wait, the count
    // below would be 2 instead of 1.
    QVERIFY(screen->debouncePending());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWait);
    QTest::qWait(ForumSearchScreen::kDebounceMs + 100); // nothing else is on its way
    QCOMPARE(m_f->server().requestCount(kSearchPath), 1);
    const auto requests = m_f->server().requests();
    const auto sent =
        std::find_if(requests.cbegin(), requests.cend(), [](const auto& r) { return r.path == kSearchPath; });
    // Safe to dereference without an end check, since the count of 1 above means a match exists.
    QCOMPARE(sent->query, QStringLiteral("query=Rel&offset=0&limit=30"));
    QCOMPARE(titlesOf(screen->postResults()), QStringList({"Release notes"}));
    QCOMPARE(screen->postRows().size(), 1);
    QVERIFY(!screen->isSearching());
}

void TestForumSearch::clearingShowsTheHint()
{
    ForumSearchScreen* screen = open();
    QVERIFY(screen);
    // search() is called directly and awaited, which skips the typing pause.
    runTask(screen->search(QStringLiteral("Night")));
    QCOMPARE(titlesOf(screen->forumResults()), QStringList({"Night shift"}));
    QVERIFY(!screen->emptyView());
    const int sent = m_f->server().requestCount(kSearchPath);
    // Created after the first search, so it counts from zero: the blank text makes 1, "zzzz" makes
    // 2.
    QSignalSpy finished(screen, &ForumSearchScreen::searchFinished);
    // Blanks alone count as an empty field: searchFinished is still emitted, but no request
    // leaves.
    screen->queryController()->setText(QStringLiteral("   "));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWait);
    QVERIFY(screen->forumResults().isEmpty());
    QVERIFY(screen->postResults().isEmpty());
    QVERIFY(screen->emptyView());
    QCOMPARE(screen->emptyView()->titleLabel()->text(), QStringLiteral("Search forums or posts"));
    QCOMPARE(m_f->server().requestCount(kSearchPath), sent);

    // A text that finds nothing says so.
    screen->queryController()->setText(QStringLiteral("zzzz"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWait);
    QVERIFY(screen->emptyView());
    QCOMPARE(screen->emptyView()->titleLabel()->text(), QStringLiteral("No results found"));
}

void TestForumSearch::lateReplyIsDropped_data()
{
    QTest::addColumn<bool>("clearInstead");
    QTest::newRow("a newer search started") << false;
    QTest::newRow("the field was emptied") << true;
}

void TestForumSearch::lateReplyIsDropped()
{
    QFETCH(bool, clearInstead);
    ForumSearchScreen* screen = open();
    QVERIFY(screen);
    ovtest::TestServer::Fault slow;
    slow.delayMs = 700;
    // The fault is used up by one request, so whichever search reaches the server first is the
    // slow one.
    m_f->server().injectFault(kSearchPath, slow);
    // The field needs a text first, so that emptying it below is a real change.
    if (clearInstead) screen->queryController()->setText(QStringLiteral("Welcome"));
    auto first = screen->search(QStringLiteral("Welcome")); // the slow one
    // The task runs up to its first wait as soon as it is called, so the state is already set
    // here.
    QVERIFY(screen->isSearching());
    if (clearInstead) {
        screen->queryController()->setText(QString());
        // Emptying the field ends the search at once, without waiting for the 700 ms reply.
        QVERIFY(!screen->isSearching());
        QTRY_COMPARE_WITH_TIMEOUT(m_f->server().requestCount(kSearchPath), 1, kWait);
    } else {
        // The slow request must have reached the server before the next search starts, or "Night"
        // would take the delay instead.
        QTRY_COMPARE_WITH_TIMEOUT(m_f->server().requestCount(kSearchPath), 1, kWait);
        runTask(screen->search(QStringLiteral("Night")));
        QCOMPARE(titlesOf(screen->forumResults()), QStringList({"Night shift"}));
    }
    // Runs the slow search to its end, so its reply has been handled before the results are
    // checked.
    runTask(std::move(first));
    // A pause still running from setText() could change the results later, so it is waited out
    // too.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->debouncePending(), kWait);
    QTest::qWait(50);
    if (clearInstead) {
        QVERIFY(screen->forumResults().isEmpty());
        QVERIFY(screen->postResults().isEmpty());
        QCOMPARE(screen->emptyView()->titleLabel()->text(), QStringLiteral("Search forums or posts"));
    } else {
        QCOMPARE(titlesOf(screen->forumResults()), QStringList({"Night shift"}));
        QVERIFY(screen->postResults().isEmpty()); // "Welcome aboard" never shows
    }
    QVERIFY(!screen->isSearching());
}

void TestForumSearch::replyWithoutForumsShowsOnlyPosts()
{
    ForumSearchScreen* screen = open();
    QVERIFY(screen);
    ovtest::TestServer::Fault reply;
    // There is no "forums" key at all. Of the five posts two survive: ids may be numbers or
    // strings, and the title 404 becomes "404". The bare 5 is no object, and the ids "../admin"
    // and "1/../2" are refused because they contain path parts.
    reply.rawBody = QByteArray(R"({"posts": [
        {"fid": 1, "pid": 7, "title": "Tides", "content": "high at six\nlow at noon\r\nagain at six"},
        {"fid": "2", "pid": 9, "title": 404, "content": "numbers are shown as text"},
        5,
        {"fid": "../admin", "pid": 1, "title": "no route", "content": ""},
        {"fid": 1, "pid": "1/../2", "title": "no route either", "content": ""}
    ], "extra": true})");
    m_f->server().injectFault(kSearchPath, reply);
    runTask(screen->search(QStringLiteral("tide")));
    QVERIFY(screen->forumResults().isEmpty());
    QCOMPARE(titlesOf(screen->postResults()), QStringList({"Tides", "404"}));
    // Both kinds of line break, \n and \r\n, become a single space.
    QCOMPARE(screen->postResults().at(0).text, QStringLiteral("high at six low at noon again at six"));
    QCOMPARE(screen->postResults().at(1).fid, QStringLiteral("2"));
    // An empty section gets no header, so only the one for posts is there.
    QCOMPARE(screen->headers().size(), 1);
    QCOMPARE(qobject_cast<QLabel*>(screen->headers().first())->text(), QStringLiteral("Posts"));
    QVERIFY(screen->forumRows().isEmpty());
    QCOMPARE(screen->postRows().size(), 2);
}

void TestForumSearch::failedSearchKeepsTheResults()
{
    ForumSearchScreen* screen = open();
    QVERIFY(screen);
    runTask(screen->search(QStringLiteral("lounge")));
    QCOMPARE(titlesOf(screen->forumResults()), QStringList({"Orvane lounge"}));
    ovtest::TestServer::Fault failure;
    failure.status = 500;
    // Injected after the first search, so that "lounge" succeeds and only "night" gets the 500.
    m_f->server().injectFault(kSearchPath, failure);
    runTask(screen->search(QStringLiteral("night")));
    // A failure has to end the busy state as well, or the progress bar would stay on screen.
    QVERIFY(!screen->isSearching());
    QVERIFY(!screen->progressBar()->isVisible());
    QCOMPARE(titlesOf(screen->forumResults()), QStringList({"Orvane lounge"}));
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
ORVANE_TEST_MAIN(TestForumSearch)
#include "tst_features_forum_search.moc"
