// The forum section's frame against the local test server: how a location is
// read, which pages stand in which pane on a wide and a narrow window and
// under the layout settings, the post's full-screen switch and its reset when
// another post opens, and the forum page that survives switching posts.
#include "support/session_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/forums/forum_detail_screen.h"
#include "features/forums/forum_list_screen.h"
#include "features/forums/forum_post_detail_screen.h"
#include "features/forums/forum_post_pane_button.h"
#include "features/forums/forum_post_pane_scope.h"
#include "features/forums/forum_section_shell.h"
#include "shell/route_placeholder_page.h"
#include "shell/section_two_pane_shell.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Location = ForumSectionShell::Location;

// What a pane holds, in a word.
QString kindOf(ForumSectionShell& shell, QWidget* widget)
{
    // The routed widget is told by identity before the type checks, so a real
    // ForumPostDetailScreen handed to the shell also reads "route". Once the post sits in a pane,
    // the pane holds the scope around it, and the answer is "scope". The null check comes first
    // because a null pointer would pass through the casts and end as "other".
    if (!widget) return QStringLiteral("none");
    if (widget == shell.child()) return QStringLiteral("route");
    if (qobject_cast<ForumPostPaneScope*>(widget)) return QStringLiteral("scope");
    // The same list class serves both layouts. Its compact form is told apart because the list is
    // compact when it stands beside another pane.
    if (auto* list = qobject_cast<ForumScreen*>(widget))
        return list->isCompact() ? QStringLiteral("listCompact") : QStringLiteral("list");
    if (qobject_cast<ForumDetailScreen*>(widget)) return QStringLiteral("forum");
    if (qobject_cast<RoutePlaceholderPage*>(widget)) return QStringLiteral("placeholder");
    return QStringLiteral("other");
}

// The panes on screen: "left|right" side by side, or the one page shown alone.
QString shownPanes(ForumSectionShell& shell)
{
    // The frame keeps its single page in different places: on the right when the layout is not
    // expanded, on the left when it is expanded without a split. Reading the wrong side would name
    // a page that is not the one shown. With a split both sides are joined, so "/forum/7/post/9"
    // on a wide window gives "forum|scope".
    SectionTwoPaneShell* frame = shell.frame();
    if (!frame->isExpandedLayout()) return kindOf(shell, shell.rightWidget());
    if (!frame->split()) return kindOf(shell, shell.leftWidget());
    return kindOf(shell, shell.leftWidget()) + u'|' + kindOf(shell, shell.rightWidget());
}

} // namespace

// Qt Test runs the private slots as tests, takes rows from the slots ending in _data, and calls
// init() and cleanup() around each row. No shell or server fixture is therefore carried from one
// row to the next.
class TestForumSectionShell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void parseLocation_data();
    void parseLocation();
    void layout_data();
    void layout();
    void fullScreenTogglesAndResetsForAnotherPost();
    void switchingPostsKeepsTheForumPage();
    void reflowsOnSettingsAndWidth();

private:
    // Returns a borrowed pointer, since m_shell keeps ownership, or null when the window was not
    // exposed in time. Callers check it before use. The default width of 1400 is the wide case of
    // the layout table; 800 is the narrow one.
    ForumSectionShell* open(QWidget* child, const QString& location, int width = 1400);

    // Declared before the shell, so that member destruction also takes the shell down first, the
    // same order cleanup() follows.
    std::unique_ptr<SessionFixture> m_f;
    std::unique_ptr<ForumSectionShell> m_shell;
};

void TestForumSectionShell::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Tooltips and the placeholder text are compared with English strings, so the language is
    // fixed whatever the system's locale is.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestForumSectionShell::init()
{
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    // signIn() answers with an optional that stays empty on success, so a value here means the
    // sign-in failed.
    QVERIFY(!m_f->signIn().has_value());
}

void TestForumSectionShell::cleanup()
{
    // The order matters. Destroying the shell may leave pages queued with deleteLater(), and
    // sending the deferred deletes at once removes them while the fixture still exists. Resetting
    // the fixture first would let pages outlive the server they were opened against.
    m_shell.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_f.reset();
}

// Size and location are set before the window is shown, so the first visible layout is already the
// one under test. The child is handed over to the shell; the tests never delete it themselves.
ForumSectionShell* TestForumSectionShell::open(QWidget* child, const QString& location, int width)
{
    m_shell = std::make_unique<ForumSectionShell>(child, holderWithoutSession());
    m_shell->resize(width, 800);
    m_shell->setLocation(location);
    m_shell->show();
    // A window that never appears gives null, so the caller's QVERIFY stops the test before
    // visibility is checked on a hidden window.
    if (!QTest::qWaitForWindowExposed(m_shell.get())) return nullptr;
    return m_shell.get();
}

void TestForumSectionShell::parseLocation_data()
{
    QTest::addColumn<QString>("location");
    // The dash stands for an absent value because an empty string is a result of its own:
    // "/forum/12/post" has no post id, while "/forum/12/post/" has an empty one.
    QTest::addColumn<QString>("forumId"); // "-": none
    QTest::addColumn<bool>("isSearch");
    QTest::addColumn<QString>("postId"); // "-": none
    QTest::newRow("the list") << "/forum"
                              << "-" << false << "-";
    // The empty segment after the slash does not count as a forum id, unlike the empty post id
    // further down.
    QTest::newRow("trailing slash") << "/forum/"
                                    << "-" << false << "-";
    QTest::newRow("a forum") << "/forum/12"
                             << "12" << false << "-";
    QTest::newRow("a forum, trailing slash") << "/forum/12/"
                                             << "12" << false << "-";
    QTest::newRow("a post") << "/forum/12/post/34"
                            << "12" << false << "34";
    QTest::newRow("post without id") << "/forum/12/post"
                                     << "12" << false << "-";
    QTest::newRow("post, empty id") << "/forum/12/post/"
                                    << "12" << false << "";
    QTest::newRow("after the post ignored") << "/forum/12/post/34/x/y"
                                            << "12" << false << "34";
    // A third segment other than "post" leaves the forum id standing and the rest unread, so 34
    // does not become a post id.
    QTest::newRow("other child") << "/forum/12/comment/34"
                                 << "12" << false << "-";
    QTest::newRow("search") << "/forum/search"
                            << "-" << true << "-";
    // The word "search" stands where a forum id would, and what follows is dropped: neither 12 nor
    // 3 comes out as an id.
    QTest::newRow("search, more after") << "/forum/search/12/post/3"
                                        << "-" << true << "-";
    QTest::newRow("query dropped") << "/forum/12/post/34?from=list"
                                   << "12" << false << "34";
    // Parsing does not ask for digits. The layout is where an id that is no number is turned away,
    // as the last row of layout_data() shows.
    QTest::newRow("any text as forum id") << "/forum/abc"
                                          << "abc" << false << "-";
    // Segments come back percent-decoded, so "a%20b" is compared as "a b".
    QTest::newRow("escaped segment") << "/forum/a%20b/post/7"
                                     << "a b" << false << "7";
    QTest::newRow("another section") << "/chat/12"
                                     << "-" << false << "-";
    // "forum" has to be the first segment; the same word deeper in the path opens nothing here.
    QTest::newRow("forum deeper down") << "/x/forum/12"
                                       << "-" << false << "-";
    QTest::newRow("empty") << ""
                           << "-" << false << "-";
    QTest::newRow("root") << "/"
                          << "-" << false << "-";
}

void TestForumSectionShell::parseLocation()
{
    QFETCH(QString, location);
    QFETCH(QString, forumId);
    QFETCH(bool, isSearch);
    QFETCH(QString, postId);
    // Turns the table's dash back into an empty optional and any other text, the empty one
    // included, into a present value. The comparisons below then tell absent from empty.
    const auto optional = [](const QString& text) {
        return text == u"-" ? std::nullopt : std::optional<QString>(text);
    };
    const Location parsed = ForumSectionShell::parseLocation(location);
    QCOMPARE(parsed.forumId, optional(forumId));
    QCOMPARE(parsed.isSearch, isSearch);
    QCOMPARE(parsed.postId, optional(postId));
}

// Thirteen cases run at both widths, 26 rows in all. Each row lists location, width,
// hideEmptyPane, singlePage and the panes expected from shownPanes(). On the narrow window the
// answer is "route" in every case.
void TestForumSectionShell::layout_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("hideEmptyPane");
    QTest::addColumn<bool>("singlePage");
    QTest::addColumn<QString>("shown");
    const QString post = QStringLiteral("/forum/7/post/9");
    for (int width : {1400, 800}) {
        const bool wide = width == 1400;
        // The width goes into the row name, as in "1400, post", so that the two passes do not
        // produce equal names. The returned reference is what the values are streamed into.
        const auto row = [width](const char* name) -> QTestData& { return QTest::addRow("%d, %s", width, name); };
        // With the empty pane hidden, a wide "/forum" shows the full list alone and the routed
        // widget stays out of sight.
        row("/forum") << "/forum" << width << true << false << (wide ? "list" : "route");
        row("/forum/7") << "/forum/7" << width << true << false << (wide ? "forum" : "route");
        // A post fills the right pane, so hideEmptyPane makes no difference here: the "keep pane,
        // post" row expects the same panes.
        row("post") << post << width << true << false << (wide ? "forum|scope" : "route");
        row("search") << "/forum/search" << width << true << false << "route";
        // When the pane is kept, the routed widget itself stands on the right and the list turns
        // compact. For "/forum/7" a placeholder takes that place instead.
        row("keep pane, /forum") << "/forum" << width << false << false << (wide ? "listCompact|route" : "route");
        row("keep pane, /forum/7") << "/forum/7" << width << false << false << (wide ? "forum|placeholder" : "route");
        row("keep pane, post") << post << width << false << false << (wide ? "forum|scope" : "route");
        row("keep pane, search") << "/forum/search" << width << false << false << "route";
        // The single page style wins over the width. The post row also passes false for
        // hideEmptyPane, which shows that it wins over the kept pane too.
        row("single page, /forum") << "/forum" << width << true << true << "route";
        row("single page, /forum/7") << "/forum/7" << width << true << true << "route";
        row("single page, post") << post << width << false << true << "route";
        row("single page, search") << "/forum/search" << width << true << true << "route";
        // The parser accepts "abc" as a forum id, yet even a wide window with the pane kept falls
        // back to the routed page and builds no forum page.
        row("forum id not a number") << "/forum/abc/post/9" << width << false << false << "route";
    }
}

void TestForumSectionShell::layout()
{
    QFETCH(QString, location);
    QFETCH(int, width);
    QFETCH(bool, hideEmptyPane);
    QFETCH(bool, singlePage);
    QFETCH(QString, shown);
    // Both settings are stored before the shell is built, so this test sees the first layout.
    // Changes under a living shell are covered by reflowsOnSettingsAndWidth().
    SettingsService::instance().setValue(QStringLiteral("forumHideEmptyPane"), hideEmptyPane);
    SettingsService::instance().setValue(QStringLiteral("singlePageStyle"), singlePage);
    auto* route = new QWidget();
    ForumSectionShell* shell = open(route, location, width);
    QVERIFY(shell);
    QCOMPARE(shownPanes(*shell), shown);
    // The routed widget is on screen when it is shown alone, when it is the right pane, or when
    // the scope wraps it. For "list", "forum" and "forum|placeholder" it must be hidden, though it
    // still exists.
    QVERIFY(route->isVisibleTo(shell) == (shown == u"route" || shown.endsWith(u"route") || shown.endsWith(u"scope")));
    // The post pane scope frames the routed page exactly when the post sits in a pane.
    QCOMPARE(ForumPostPaneScope::maybeOf(route) != nullptr, shown.contains(u"scope"));
    // Covers "forum", "forum|scope" and "forum|placeholder"; "listCompact|route" does not start
    // this way. The rows that reach this block all use forum 7, hence the fixed id and key.
    if (shown.startsWith(u"forum")) {
        const ForumDetailScreen::Arguments& args = shell->forumPage()->arguments();
        QCOMPARE(args.forumId, QStringLiteral("7"));
        QCOMPARE(args.besidePane, shown.contains(u'|'));
        // The forum page is told which post is open: "9" for the post location and an empty
        // optional for "/forum/7".
        QCOMPARE(args.selectedPostId, ForumSectionShell::parseLocation(location).postId);
        QCOMPARE(shell->forumPage()->property("forumPageKey").toString(), QStringLiteral("forum-7"));
    } else {
        QVERIFY(!shell->forumPage()); // none for a forum id that is no number either
    }
}

void TestForumSectionShell::fullScreenTogglesAndResetsForAnotherPost()
{
    // A real post page is needed here instead of a plain widget, because the full-screen button is
    // found among its children.
    auto* post = new ForumPostDetailScreen(QStringLiteral("7"), QStringLiteral("9"));
    ForumSectionShell* shell = open(post, QStringLiteral("/forum/7/post/9"));
    QVERIFY(shell);
    auto* button = post->findChild<ForumPostPaneButton*>();
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QCOMPARE(button->toolTip(), QStringLiteral("View full screen"));
    // The spy counts notifications for the rest of the test: one for entering full screen, none
    // for a changed query, a second for leaving.
    QSignalSpy told(shell->scope(), &ForumPostPaneScope::fullScreenChanged);
    // A QPointer turns null when its object is deleted, so the comparison further down cannot be
    // fooled by a new page at the old address.
    QPointer<ForumDetailScreen> forum = shell->forumPage();
    QVERIFY(forum);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(shownPanes(*shell), QStringLiteral("scope"));
    QVERIFY(shell->scope()->isFullScreen());
    QCOMPARE(button->toolTip(), QStringLiteral("Restore split view"));
    QCOMPARE(told.size(), 1);

    // The same post again (a query changed): the flag survives, nobody is told anything.
    shell->setLocation(QStringLiteral("/forum/7/post/9?from=list"));
    QCOMPARE(shownPanes(*shell), QStringLiteral("scope"));
    QCOMPARE(told.size(), 1);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(shownPanes(*shell), QStringLiteral("forum|scope"));
    QCOMPARE(button->toolTip(), QStringLiteral("View full screen"));
    QCOMPARE(told.size(), 2);
    // A forum page merely queued for deletion would still compare equal. Carrying out the deferred
    // deletes first makes the next line prove that the page was kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(shell->forumPage(), forum.data()); // kept, with its scroll, while the post filled the section

    // Full screen again, then another post opens: back in the split view.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(shownPanes(*shell), QStringLiteral("scope"));
    shell->setLocation(QStringLiteral("/forum/7/post/10"));
    QCOMPARE(shownPanes(*shell), QStringLiteral("forum|scope"));
    QVERIFY(!shell->postFullScreen());
    QCOMPARE(shell->fullScreenPostId(), std::nullopt);
    QCOMPARE(button->toolTip(), QStringLiteral("View full screen"));

    // A flag left set for another post does not count.
    shell->toggleFullScreen(QStringLiteral("9"));
    QCOMPARE(shownPanes(*shell), QStringLiteral("forum|scope"));
    QTest::mouseClick(button, Qt::LeftButton); // for post 10
    QCOMPARE(shownPanes(*shell), QStringLiteral("scope"));

    // Narrow window: no scope, no switch.
    shell->resize(800, 800);
    QCOMPARE(shownPanes(*shell), QStringLiteral("route"));
    QVERIFY(!ForumPostPaneScope::maybeOf(post));
    QVERIFY(!button->isVisible());
}

void TestForumSectionShell::switchingPostsKeepsTheForumPage()
{
    ForumSectionShell* shell = open(new QWidget(), QStringLiteral("/forum/1/post/1"));
    QVERIFY(shell);
    QPointer<ForumDetailScreen> first = shell->forumPage();
    QVERIFY(first);
    // The wait keeps processing events for up to ten seconds, until the first forum's load is
    // over. The post is then switched on a settled page.
    QVERIFY(QTest::qWaitFor([&] { return !first->controller()->isLoading(); }, 10000));
    QCOMPARE(first->arguments().selectedPostId, std::optional<QString>(QStringLiteral("1")));

    shell->setLocation(QStringLiteral("/forum/1/post/2"));
    // The page object stays the same and only its arguments change, so a switch of posts does not
    // rebuild the forum beside it.
    QCOMPARE(shell->forumPage(), first.data());
    QCOMPARE(first->arguments().selectedPostId, std::optional<QString>(QStringLiteral("2")));
    QVERIFY(first->arguments().besidePane);

    // The forum alone keeps it too, no longer beside a pane.
    shell->setLocation(QStringLiteral("/forum/1"));
    QCOMPARE(shell->forumPage(), first.data());
    QVERIFY(!first->arguments().besidePane);

    // Another forum starts afresh.
    shell->setLocation(QStringLiteral("/forum/2/post/5"));
    // The forum id decides whether the page is kept. Going from forum 1 to forum 2 needs a new
    // object, even though the location has the same shape.
    QVERIFY(shell->forumPage() != first.data());
    QCOMPARE(shell->forumPage()->arguments().forumId, QStringLiteral("2"));
    // The old page may be deleted a little later through the event loop, so the test polls for it.
    QTRY_VERIFY(first.isNull());
}

void TestForumSectionShell::reflowsOnSettingsAndWidth()
{
    ForumSectionShell* shell = open(new QWidget(), QStringLiteral("/forum/7"));
    QVERIFY(shell);
    // This row-less test begins with the empty pane hidden and single page off, without storing
    // either value itself.
    QCOMPARE(shownPanes(*shell), QStringLiteral("forum"));
    SettingsService::instance().setValue(QStringLiteral("forumHideEmptyPane"), false);
    // Compared directly after setValue(), with no event loop turn between, so the shell has to
    // rebuild its panes during the call.
    QCOMPARE(shownPanes(*shell), QStringLiteral("forum|placeholder"));
    QCOMPARE(qobject_cast<RoutePlaceholderPage*>(shell->placeholder())->text(),
             QStringLiteral("Select a post to read it"));
    SettingsService::instance().setValue(QStringLiteral("singlePageStyle"), true);
    QCOMPARE(shownPanes(*shell), QStringLiteral("route"));
    // forumHideEmptyPane is still false from above, so leaving the single page style brings the
    // placeholder back and not the forum alone.
    SettingsService::instance().setValue(QStringLiteral("singlePageStyle"), false);
    QCOMPARE(shownPanes(*shell), QStringLiteral("forum|placeholder"));
    shell->resize(800, 800);
    QCOMPARE(shownPanes(*shell), QStringLiteral("route"));
    // Going narrow and wide again must restore the same split: the location and settings did not
    // change, only the width.
    shell->resize(1400, 800);
    QCOMPARE(shownPanes(*shell), QStringLiteral("forum|placeholder"));
}

ORVANE_TEST_MAIN(TestForumSectionShell)
#include "tst_features_forum_section_shell.moc"
