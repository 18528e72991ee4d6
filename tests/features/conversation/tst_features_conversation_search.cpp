// The search screens against the test server and a real message store: the
// universal search's pause, minimum length, placeholders, the note under a
// full page of users, the groups tab behind its feature switch, server
// failures beside local hits, paging one request at a time and dropping a page
// of an older search; the all-conversations search's pause, placeholder and
// titles, and the hit it hands back.
#include "support/conversation_test_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/conversation/conversation_navigation.h"
#include "features/conversation/global_chat_search_screen.h"
#include "features/conversation/universal_search_screen.h"
#include "shell/feature_flags.h"
#include "ui/animated_progress_bar.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/load_more_footer.h"
#include "ui/ov_search_field.h"
#include "ui/text_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using convtest::Fixture;
using Tab = UniversalSearchScreen::Tab;

namespace {

// The three result views that one query fills. Tests loop over it to show that a placeholder
// change reaches every view, including those behind the tab that is showing.
const QList<Tab> kAllTabs{Tab::users, Tab::groups, Tab::messages};

// Needs a Fixture that is already online, since the screen's config has to load within ten
// seconds. On a timeout it returns null, as QVERIFY works only in functions that return void, so
// callers check the pointer before using it. They also declare the screen after the Fixture, so
// that it is destroyed first.
std::unique_ptr<UniversalSearchScreen> openSearch()
{
    auto screen = std::make_unique<UniversalSearchScreen>();
    screen->resize(480, 700);
    screen->show();
    if (!QTest::qWaitFor([&] { return screen->isConfigLoaded(); }, 10000)) return nullptr;
    return screen;
}

// Tells what stands in a tab in place of rows. An error comes back as its message behind "error:
// ", so a failed search can't pass for an expected placeholder and the test log shows the reason.
// An empty string means the tab has neither placeholder nor error.
QString placeholderTitle(const UniversalSearchScreen& screen, Tab tab)
{
    if (EmptyState* empty = screen.emptyState(tab)) return empty->titleLabel()->text();
    if (ErrorState* error = screen.errorState(tab)) return QStringLiteral("error: ") + error->messageLabel()->text();
    return QString();
}

// Types text into the field and waits until the search it starts has settled.
bool typeAndSettle(UniversalSearchScreen& screen, const QString& text)
{
    // The keys go on to the end of whatever the field holds, so a second call extends the query:
    // "club" followed by " 1" searches "club 1".
    QSignalSpy settled(&screen, &UniversalSearchScreen::searchSettled);
    QTest::keyClicks(screen.searchField()->lineEdit(), text);
    // wait() counts only signals that arrive after it starts, so this relies on the search
    // settling later, from the event loop. The result is false on a timeout and also when the
    // screen still reports loading after the signal.
    return settled.wait(5000) && !screen.isLoading();
}

// A message from bob kept on this device.
void storeFromBob(Fixture& f, const QString& text)
{
    // Dated a minute back, which makes it older than the messages of storeInGroupFromBob.
    // waitFor() runs the event loop until the refresh is done, so a search typed afterwards can
    // find the text.
    f.addFromBob(text, double(QDateTime::currentSecsSinceEpoch()) - 60);
    QCoro::waitFor(f.model().history().refreshMessagesForContact(f.bobRoom()));
}

// The first member becomes the owner, so the list must not be empty. Most tests pass bob alone,
// which leaves the signed-in user outside the group. Tests that store a message of the group pass
// f.uid() too. Returns the new group's id.
qint64 addGroupWith(Fixture& f, const QString& name, const QList<qint64>& members)
{
    ovtest::TestGroup group;
    group.groupname = name;
    group.ownerUid = members.first();
    group.members = members;
    return f.server().data().addGroup(group);
}

// Bob's message in the group's conversation, stored on this device; the room's id.
QString storeInGroupFromBob(Fixture& f, qint64 gid, const QString& text)
{
    // A group's room id is "G" followed by its number: group 7 has the room "G7".
    const QString room = QStringLiteral("G") + QString::number(gid);
    ovtest::TestMessage message;
    message.room = room;
    message.senderUid = f.bob;
    message.content = text;
    message.time = double(QDateTime::currentSecsSinceEpoch()) - 30;
    f.server().data().addMessage(message);
    QCoro::waitFor(f.model().history().refreshMessagesForContact(room));
    return room;
}

// Reads the text kept for accessibility on each item, top to bottom. Every item of the list is
// read, so a footer below the rows would add an entry of its own.
QStringList rowTitles(const QListWidget* list)
{
    QStringList titles;
    for (int i = 0; i < list->count(); ++i)
        titles << list->item(i)->data(Qt::AccessibleTextRole).toString();
    return titles;
}

// Scrolls first because visualItemRect() gives viewport coordinates, and the centre of a row out
// of view would lie outside the widget. The click goes to the viewport, which is the part of an
// item view that receives the mouse. The row must exist and its list must be showing.
void clickRow(QListWidget* list, int row)
{
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

} // namespace

// Each test builds its own Fixture and compares total request counts, so a test must not lean on
// what an earlier one sent or stored. State held in singletons outlives the Fixture and has to be
// put back separately, as cleanup() does for the feature switches.
class TestFeaturesConversationSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void shortQuerySendsNothingAndTypingSendsOnce();
    void clearingBeforeThePauseDropsTheResults();
    void serverMinimumOfZeroSearchesOneCharacter();
    void userNoteUnderAFullPage_data();
    void userNoteUnderAFullPage();
    void groupsTabFollowsItsSwitch();
    void serverFailureShowsBesideLocalHits();
    void pagingRunsOneRequestAtATime();
    void pageOfAnOlderSearchIsDropped();
    void failedPageKeepsTheGroups_data();
    void failedPageKeepsTheGroups();
    void messageHitsAreTitledWithTheConversationsName();
    void rowsOpenTheirPages();
    void allConversationsSearchWaitsForThePause();
    void allConversationsHitInAnUnknownRoomShowsItsId();
    void allConversationsSearchHandsBackTheHit();
    void userTextIsNeverQuerySyntax_data();
    void userTextIsNeverQuerySyntax();
};

// Runs once before the first test. The tests compare English texts word for word, so the language
// must not depend on the machine.
void TestFeaturesConversationSearch::initTestCase()
{
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

// Qt runs this after each test, also after one that stopped at a failed check, so the switch
// turned off by groupsTabFollowsItsSwitch doesn't reach the tests that follow.
void TestFeaturesConversationSearch::cleanup()
{
    FeatureFlags::instance().resetForTests();
}

void TestFeaturesConversationSearch::shortQuerySendsNothingAndTypingSendsOnce()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openSearch();
    QVERIFY(screen);
    // The steps below rest on this value: "b" is one character short of it and "bob" is long
    // enough.
    QCOMPARE(screen->minQueryLength(), 2);
    for (Tab tab : kAllTabs)
        QCOMPARE(placeholderTitle(*screen, tab), QStringLiteral("Enter keywords to start searching"));

    // One character: nothing is sent, every view asks for two.
    QVERIFY(typeAndSettle(*screen, QStringLiteral("b")));
    // The short query has settled already, but a request sent by mistake could still be waiting
    // for the pause to end. Counting only after the pause has run out catches it.
    QTest::qWait(UniversalSearchScreen::kDebounceMs + 100);
    QCOMPARE(f.server().requestCount(QStringLiteral("/user/search")), 0);
    for (Tab tab : kAllTabs)
        QCOMPARE(placeholderTitle(*screen, tab), QStringLiteral("Enter at least 2 characters"));
    ovtest::saveShot(*screen, QStringLiteral("search-short-query"));

    // Three quick keys: nothing before the pause, then one request.
    QSignalSpy settled(screen.get(), &UniversalSearchScreen::searchSettled);
    // Typed behind the "b" still in the field, which makes the query "bob".
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("ob"));
    QCOMPARE(f.server().requestCount(QStringLiteral("/user/search")), 0);
    QVERIFY(settled.wait(5000));
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->query(), QStringLiteral("bob"));
    // Sits out one more pause, so that a second request started by one of the earlier keys would
    // be counted as well.
    QTest::qWait(UniversalSearchScreen::kDebounceMs + 100);
    QCOMPARE(f.server().requestCount(QStringLiteral("/user/search")), 1);
    QCOMPARE(rowTitles(screen->list(Tab::users)), QStringList{QStringLiteral("bob")});

    // Clearing shows the first placeholder everywhere at once.
    QTest::mouseClick(screen->searchField()->clearButton(), Qt::LeftButton);
    QCOMPARE(screen->query(), QString());
    for (Tab tab : kAllTabs)
        QCOMPARE(placeholderTitle(*screen, tab), QStringLiteral("Enter keywords to start searching"));
}

void TestFeaturesConversationSearch::clearingBeforeThePauseDropsTheResults()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openSearch();
    QVERIFY(screen);
    // The server answers slowly enough for the progress to be seen.
    ovtest::TestServer::Fault slow;
    slow.delayMs = 500;
    f.server().injectFault(QStringLiteral("/user/search"), slow);
    QSignalSpy settled(screen.get(), &UniversalSearchScreen::searchSettled);
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("bob"));
    // Comes before the pause is over, so the search for "bob" is still pending when the field is
    // emptied.
    QTest::mouseClick(screen->searchField()->clearButton(), Qt::LeftButton);
    QCOMPARE(settled.count(), 1); // the clear itself
    // The pending search still runs and shows its progress, then leaves the cleared views alone.
    QTRY_VERIFY(screen->isLoading());
    QVERIFY(screen->progressBar()->isVisible());
    // The spy already holds the signal of the clear, and wait() returns true only for a further
    // one. This second signal therefore marks the end of the pending search.
    QVERIFY(settled.wait(5000));
    QVERIFY(!screen->isLoading());
    QVERIFY(!screen->progressBar()->isVisible());
    // The request did go out although the field was empty by then. Its answer is what must not
    // appear: bob exists on the server, yet the users stay empty.
    QCOMPARE(f.server().requestCount(QStringLiteral("/user/search")), 1);
    QVERIFY(screen->users().isEmpty());
    QCOMPARE(screen->query(), QString());
    for (Tab tab : kAllTabs)
        QCOMPARE(placeholderTitle(*screen, tab), QStringLiteral("Enter keywords to start searching"));
}

// A minimum of 0 from the server is raised to 1, so "b", too short under the usual minimum of two,
// now sends a request.
void TestFeaturesConversationSearch::serverMinimumOfZeroSearchesOneCharacter()
{
    Fixture f;
    QVERIFY(f.startOnline());
    f.server().info()["min_search_length"] = 0;
    // The program holds the server's document for the session: it reads the changed one again.
    QCoro::waitFor(OvApiClient::instance().server().refreshServerInfo());
    auto screen = openSearch();
    QVERIFY(screen);
    QCOMPARE(screen->minQueryLength(), 1);
    QVERIFY(typeAndSettle(*screen, QStringLiteral("b")));
    QCOMPARE(f.server().requestCount(QStringLiteral("/user/search")), 1);
    // Checks for bob among the rows rather than the exact list, because a single letter may match
    // other users too.
    QVERIFY(rowTitles(screen->list(Tab::users)).contains(QStringLiteral("bob")));
}

// The two rows lie on either side of a full page of 20. With exactly 20 matches nothing has been
// cut off, yet the note is expected: a full page triggers it, not the knowledge that more users
// exist.
void TestFeaturesConversationSearch::userNoteUnderAFullPage_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("note");
    QTest::newRow("19 users: no note") << 19 << false;
    QTest::newRow("20 users: the note") << 20 << true;
}

void TestFeaturesConversationSearch::userNoteUnderAFullPage()
{
    QFETCH(int, count);
    QFETCH(bool, note);
    Fixture f;
    QVERIFY(f.startOnline());
    // Names run from capuser00 up to capuser18 or capuser19, so the word typed below matches each
    // of them. A user that could not be added stops the test here rather than showing up later as
    // a wrong count.
    for (int i = 0; i < count; ++i)
        QVERIFY(f.server().addUser(QStringLiteral("capuser%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("pw")) >
                0);
    auto screen = openSearch();
    QVERIFY(screen);
    QVERIFY(typeAndSettle(*screen, QStringLiteral("capuser")));
    QCOMPARE(screen->users().size(), count);
    // The note is a null pointer when it isn't shown, so one comparison covers both data rows.
    QCOMPARE(screen->userCapNote() != nullptr, note);
    if (note) {
        auto* label = qobject_cast<QLabel*>(screen->userCapNote());
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Showing the first 20 matches. Refine your keyword to narrow it down."));
    }
}

void TestFeaturesConversationSearch::groupsTabFollowsItsSwitch()
{
    Fixture f;
    QVERIFY(f.startOnline());
    auto screen = openSearch();
    QVERIFY(screen);
    QCOMPARE(screen->tabBar()->count(), 3);
    QCOMPARE(screen->tabBar()->tabText(1), QStringLiteral("Groups"));

    // Changes one switch in a copy of the current flags and applies it while the screen is open.
    // The tab bar must follow without reopening: Messages moves from position 2 to position 1, so
    // a position in the bar can't be taken for a Tab value.
    OvFeatureFlags off = FeatureFlags::instance().flags();
    off.groupChat = false;
    FeatureFlags::instance().apply(off);
    QCOMPARE(screen->tabBar()->count(), 2);
    QCOMPARE(screen->tabBar()->tabText(0), QStringLiteral("Users"));
    QCOMPARE(screen->tabBar()->tabText(1), QStringLiteral("Messages"));
    QVERIFY(typeAndSettle(*screen, QStringLiteral("bob")));
    QCOMPARE(f.server().requestCount(QStringLiteral("/user/search")), 1);
    // The switch removes more than the tab: the same typing that asks for users must send no group
    // search.
    QCOMPARE(f.server().requestCount(QStringLiteral("/group/search")), 0);
}

void TestFeaturesConversationSearch::serverFailureShowsBesideLocalHits()
{
    Fixture f;
    QVERIFY(f.startOnline());
    storeFromBob(f, QStringLiteral("hello from bob"));
    // Only the user search is made to fail, yet the loop below expects the error in Groups as
    // well, so one refused server search marks both server tabs. The message hit comes from the
    // local store and is still shown.
    f.server().onEnvelope(QStringLiteral("/user/search"), [](const ovtest::TestServer::EnvelopeRequest&) {
        return ovtest::TestServer::EnvelopeReply::error(QStringLiteral("RATE_LIMITED"), QStringLiteral("slow down"));
    });
    auto screen = openSearch();
    QVERIFY(screen);
    QVERIFY(typeAndSettle(*screen, QStringLiteral("hello")));
    for (Tab tab : {Tab::users, Tab::groups}) {
        ErrorState* error = screen->errorState(tab);
        QVERIFY(error);
        QCOMPARE(error->titleLabel()->text(), QStringLiteral("Failed to load"));
        // The text belongs to the code RATE_LIMITED. The server's own words, "slow down", are not
        // shown.
        QCOMPARE(error->messageLabel()->text(), QStringLiteral("Too many requests"));
        QCOMPARE(error->retryButton()->text(), QStringLiteral("Retry"));
    }
    QCOMPARE(screen->list(Tab::messages)->count(), 1);
    QVERIFY(!screen->emptyState(Tab::messages) && !screen->errorState(Tab::messages));
    ovtest::saveShot(*screen, QStringLiteral("search-users-failed"));

    // Retry searches again.
    QSignalSpy settled(screen.get(), &UniversalSearchScreen::searchSettled);
    // The handler is still in place, so the retry fails again. What counts is that the click
    // alone, without any typing, raises the requests from 1 to 2.
    QTest::mouseClick(screen->errorState(Tab::users)->retryButton(), Qt::LeftButton);
    QVERIFY(settled.wait(5000));
    QCOMPARE(f.server().requestCount(QStringLiteral("/user/search")), 2);
}

void TestFeaturesConversationSearch::pagingRunsOneRequestAtATime()
{
    Fixture f;
    QVERIFY(f.startOnline());
    // 45 groups in pages of 20 leave 25 after the first page and 5 after the second, so more
    // remains at both points where groupsHasMore() is checked.
    for (int i = 0; i < 45; ++i)
        addGroupWith(f, QStringLiteral("Club %1").arg(i), {f.bob});
    auto screen = openSearch();
    QVERIFY(screen);
    // The groups list has to be the one showing, since the test pages by scrolling and needs a
    // scroll bar with a range.
    screen->selectTab(Tab::groups);
    QVERIFY(typeAndSettle(*screen, QStringLiteral("club")));
    QCOMPARE(screen->groups().size(), 20);
    QVERIFY(screen->groupsHasMore());
    QVERIFY(screen->groupsFooter());

    // Set up after the first page has arrived, so that the delay falls on the further page and
    // keeps it under way during the scrolling below.
    ovtest::TestServer::Fault slow;
    slow.delayMs = 600;
    f.server().injectFault(QStringLiteral("/group/search"), slow);
    QScrollBar* scroll = screen->list(Tab::groups)->verticalScrollBar();
    QTRY_VERIFY(scroll->maximum() > 0);
    // Reaching the end starts the next page at once: the two checks that follow run without
    // returning to the event loop.
    scroll->setValue(scroll->maximum());
    QVERIFY(screen->isLoadingMoreGroups());
    QVERIFY(screen->groupsFooter()->showsSpinner());
    // Scrolling on while the page loads asks for nothing more.
    scroll->setValue(scroll->maximum() - 10);
    scroll->setValue(scroll->maximum());
    screen->loadMoreGroups();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoadingMoreGroups(), 5000);
    QCOMPARE(f.server().requestCount(QStringLiteral("/group/search")), 2);
    QCOMPARE(screen->groups().size(), 40);
    // Index 20 is the first entry of the second page. Finding "Club 20" there shows that the page
    // was added behind the first one with no overlap or gap.
    QCOMPARE(screen->groups().at(20).groupName, QStringLiteral("Club 20"));
    QVERIFY(screen->groupsHasMore());
}

void TestFeaturesConversationSearch::pageOfAnOlderSearchIsDropped()
{
    Fixture f;
    QVERIFY(f.startOnline());
    for (int i = 0; i < 45; ++i)
        addGroupWith(f, QStringLiteral("Club %1").arg(i), {f.bob});
    auto screen = openSearch();
    QVERIFY(screen);
    QVERIFY(typeAndSettle(*screen, QStringLiteral("club")));
    QVERIFY(screen->groupsHasMore());

    // The further page of "club" is slow; meanwhile "club 1" replaces the results.
    ovtest::TestServer::Fault slow;
    slow.delayMs = 800;
    f.server().injectFault(QStringLiteral("/group/search"), slow);
    // Called directly, so the groups tab needn't be showing and no scrolling is involved.
    screen->loadMoreGroups();
    QVERIFY(screen->isLoadingMoreGroups());
    QVERIFY(typeAndSettle(*screen, QStringLiteral(" 1")));
    QCOMPARE(screen->query(), QStringLiteral("club 1"));
    QCOMPARE(screen->groups().size(), 11); // Club 1, Club 10 ... Club 19
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoadingMoreGroups(), 5000);
    // Had the late page of "club" been added, there would be up to 20 more entries, among them
    // names such as "Club 20" that the loop below rejects.
    QCOMPARE(screen->groups().size(), 11);
    for (const GroupSearchEntry& group : screen->groups())
        QVERIFY2(group.groupName.startsWith(QStringLiteral("Club 1")), qPrintable(group.groupName));
    // Eleven matches fit in one page, so the list holds rows alone, without a footer item.
    QCOMPARE(screen->list(Tab::groups)->count(), 11);
}

// A refusal with a known code gets its own text, while a lost connection gets the general one.
// Both must leave the loaded groups as they were.
void TestFeaturesConversationSearch::failedPageKeepsTheGroups_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("snackbar");
    QTest::newRow("refused by the server") << true << QStringLiteral("Too many requests");
    QTest::newRow("connection lost") << false << QStringLiteral("Operation failed, please retry");
}

void TestFeaturesConversationSearch::failedPageKeepsTheGroups()
{
    QFETCH(bool, refused);
    QFETCH(QString, snackbar);
    Fixture f;
    QVERIFY(f.startOnline());
    // 25 groups give a full first page and leave 5, so there is a further page to fail.
    for (int i = 0; i < 25; ++i)
        addGroupWith(f, QStringLiteral("Club %1").arg(i), {f.bob});
    auto screen = openSearch();
    QVERIFY(screen);
    QVERIFY(typeAndSettle(*screen, QStringLiteral("club")));
    QVERIFY(screen->groupsHasMore());
    // Either failure is put in place only after the first page has loaded, so it strikes the
    // further page alone.
    if (refused) {
        f.server().onEnvelope(QStringLiteral("/group/search"), [](const ovtest::TestServer::EnvelopeRequest&) {
            return ovtest::TestServer::EnvelopeReply::error(QStringLiteral("RATE_LIMITED"), QStringLiteral("slow"));
        });
    } else {
        ovtest::TestServer::Fault drop;
        drop.dropConnection = true;
        drop.times = 5; // the client's retries too
        f.server().injectFault(QStringLiteral("/group/search"), drop);
    }
    screen->loadMoreGroups();
    // Allows 20 seconds instead of the 5 used elsewhere, because with a dropped connection the
    // client's repeated attempts have to run out first.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoadingMoreGroups(), 20000);
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), snackbar);
    QCOMPARE(OrvaneSnackbarService::instance().type(), SnackbarType::error);
    QCOMPARE(screen->groups().size(), 20);
    QCOMPARE(screen->list(Tab::groups)->count(), 21); // the rows and the footer
    // The failed page doesn't count as the end of the list: more is still reported and the footer
    // stays, so the page can be asked for again.
    QVERIFY(screen->groupsHasMore());
}

void TestFeaturesConversationSearch::messageHitsAreTitledWithTheConversationsName()
{
    Fixture f;
    QVERIFY(f.startOnline());
    // The signed-in user is a member here, so the group's room can be listed and lend its name to
    // the hit.
    const qint64 gid = addGroupWith(f, QStringLiteral("Team"), {f.bob, f.uid()});
    storeInGroupFromBob(f, gid, QStringLiteral("quarterly numbers"));
    storeFromBob(f, QStringLiteral("quarterly report is late"));
    QCoro::waitFor(f.model().roomLoader().loadContactsAndRooms()); // both rooms listed: the group and bob

    auto screen = openSearch();
    QVERIFY(screen);
    QVERIFY(typeAndSettle(*screen, QStringLiteral("quarterly")));
    QStringList titles = rowTitles(screen->list(Tab::messages));
    // Sorted because the order of the hits isn't under test. The sort is by character code, which
    // puts the capital "T" of "Team" before the "b" of "bob".
    titles.sort();
    QCOMPARE(titles, (QStringList{QStringLiteral("Team"), QStringLiteral("bob")}));
    // Each row shows when its message was sent.
    const QList<QLabel*> times = screen->list(Tab::messages)->findChildren<QLabel*>(QStringLiteral("searchRowTime"));
    QCOMPARE(times.size(), 2);
    for (const QLabel* time : times)
        QVERIFY(!time->text().isEmpty());

    // The all-conversations search titles its hits the same way.
    GlobalChatSearchScreen global;
    global.resize(480, 640);
    global.show();
    QSignalSpy settled(&global, &GlobalChatSearchScreen::searchSettled);
    QTest::keyClicks(global.searchField()->lineEdit(), QStringLiteral("quarterly"));
    QVERIFY(settled.wait(5000));
    QStringList globalTitles = rowTitles(global.resultList());
    globalTitles.sort();
    QCOMPARE(globalTitles, titles);
    QCOMPARE(global.resultList()->findChildren<QLabel*>(QStringLiteral("searchRowTime")).size(), 2);
}

void TestFeaturesConversationSearch::rowsOpenTheirPages()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const qint64 gid = addGroupWith(f, QStringLiteral("Lantern makers"), {f.bob});
    storeFromBob(f, QStringLiteral("bring a lantern"));
    // Both handlers write to this one list, so it keeps the order of the clicks. Pages opened
    // without extra data are entered with an empty QVariant.
    QList<QPair<QString, QVariant>> pushed;
    ConversationNavigation::setHandler([&](const QString& location, bool) { pushed.append({location, QVariant()}); });
    ConversationNavigation::setPushWithExtraHandler([&](const QString& location, const QVariant& extra) {
        pushed.append({location, extra});
    });
    // The handlers are static and would outlive this test while holding a reference to the local
    // list. The guard is declared after the list, so it removes them before the list is destroyed,
    // also when a check returns early.
    const auto restore = qScopeGuard([] {
        ConversationNavigation::setHandler({});
        ConversationNavigation::setPushWithExtraHandler({});
    });
    // With this user, "lantern" has a match in each tab: the user lanternfan, the group "Lantern
    // makers" despite its capital, and bob's message. Row 0 is clicked in each.
    f.server().addUser(QStringLiteral("lanternfan"), QStringLiteral("pw"));
    auto screen = openSearch();
    QVERIFY(screen);
    QVERIFY(typeAndSettle(*screen, QStringLiteral("lantern")));

    // Each tab is selected before its row is clicked, because a mouse click needs a list that is
    // showing and laid out.
    screen->selectTab(Tab::users);
    clickRow(screen->list(Tab::users), 0);
    screen->selectTab(Tab::groups);
    clickRow(screen->list(Tab::groups), 0);
    screen->selectTab(Tab::messages);
    clickRow(screen->list(Tab::messages), 0);
    QCOMPARE(pushed.size(), 3);
    QCOMPARE(pushed.at(0).first, QStringLiteral("/user/") + QString::number(screen->users().first().uid));
    QCOMPARE(pushed.at(1).first, QStringLiteral("/group/") + QString::number(gid));
    // The group page is handed the name twice: directly as groupName, and inside initialData under
    // the key "groupname".
    const QVariantMap extra = pushed.at(1).second.toMap();
    QCOMPARE(extra.value(QStringLiteral("groupName")).toString(), QStringLiteral("Lantern makers"));
    QCOMPARE(extra.value(QStringLiteral("initialData")).toMap().value(QStringLiteral("groupname")).toString(),
             QStringLiteral("Lantern makers"));
    QCOMPARE(pushed.at(2).first, QStringLiteral("/chat/") + f.bobRoom());
}

void TestFeaturesConversationSearch::allConversationsSearchWaitsForThePause()
{
    Fixture f;
    QVERIFY(f.startOnline());
    storeFromBob(f, QStringLiteral("hello from bob"));
    GlobalChatSearchScreen screen;
    screen.resize(480, 640);
    screen.show();
    QCOMPARE(screen.emptyState()->titleLabel()->text(), QStringLiteral("Enter keywords to search messages"));

    QSignalSpy settled(&screen, &GlobalChatSearchScreen::searchSettled);
    QTest::keyClicks(screen.searchField()->lineEdit(), QStringLiteral("hel"));
    QVERIFY(!screen.isSearching()); // the spinner waits for the pause
    // The placeholder changes with the first keys, before any search has run, so at this moment
    // the text says nothing about the stored messages.
    QCOMPARE(screen.emptyState()->titleLabel()->text(), QStringLiteral("No matching messages found"));
    QVERIFY(settled.wait(5000));
    // Waits through another pause so that a second search would be noticed: three keys must settle
    // once.
    QTest::qWait(GlobalChatSearchScreen::kDebounceMs + 100);
    QCOMPARE(settled.count(), 1);
    QCOMPARE(screen.results().size(), 1);
    QCOMPARE(screen.resultList()->count(), 1);
    QVERIFY(!screen.spinner()->isVisible());

    QTest::mouseClick(screen.searchField()->clearButton(), Qt::LeftButton);
    QVERIFY(screen.results().isEmpty());
    QVERIFY(screen.emptyState());
    QCOMPARE(screen.emptyState()->titleLabel()->text(), QStringLiteral("Enter keywords to search messages"));
}

void TestFeaturesConversationSearch::allConversationsHitInAnUnknownRoomShowsItsId()
{
    Fixture f;
    QVERIFY(f.startOnline());
    // The signed-in user belongs to the group at first, so that its message can be fetched and
    // stored. The membership is taken away only afterwards.
    const qint64 gid = addGroupWith(f, QStringLiteral("Hidden"), {f.bob, f.uid()});
    const QString room = storeInGroupFromBob(f, gid, QStringLiteral("budget draft"));
    // Alice leaves; the conversation list, loaded again, no longer has the room but its messages stay stored.
    f.server().data().group(gid)->members.removeAll(f.uid());
    // Drops the conversation list held in memory and loads it anew, now without the group. The
    // loop below makes sure of that, as otherwise the hit would be titled "Hidden" and the test
    // would check nothing about the fallback to the room's id.
    f.model().resetForTests();
    QCoro::waitFor(f.model().init());
    for (const ChatRoom& known : f.model().list().rooms())
        QVERIFY(known.id != room);

    GlobalChatSearchScreen screen;
    screen.resize(480, 640);
    screen.show();
    QSignalSpy settled(&screen, &GlobalChatSearchScreen::searchSettled);
    QTest::keyClicks(screen.searchField()->lineEdit(), QStringLiteral("budget"));
    QVERIFY(settled.wait(5000));
    QCOMPARE(rowTitles(screen.resultList()), QStringList{room});
}

void TestFeaturesConversationSearch::allConversationsSearchHandsBackTheHit()
{
    Fixture f;
    QVERIFY(f.startOnline());
    storeFromBob(f, QStringLiteral("the picnic is on friday"));
    QWidget host;
    host.resize(500, 700);
    host.show();
    // The call returns at its first suspension with the screen already a child of the host, which
    // is why findChild() works on the next line. The task stays pending until the screen is left
    // and must be kept to receive the result.
    QCoro::Task<std::optional<LocalMessageSearchResult>> opened = GlobalChatSearchScreen::open(&host);
    auto* screen = host.findChild<GlobalChatSearchScreen*>();
    QVERIFY(screen);
    QTRY_VERIFY(screen->isVisible());
    // The search covers the whole host widget rather than opening at a size of its own.
    QCOMPARE(screen->geometry(), host.rect());
    QSignalSpy settled(screen, &GlobalChatSearchScreen::searchSettled);
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("picnic"));
    QVERIFY(settled.wait(5000));
    QCOMPARE(screen->resultList()->count(), 1);
    clickRow(screen->resultList(), 0);
    // The click on the row completes the task, and waitFor() runs the event loop until its value
    // is there.
    const std::optional<LocalMessageSearchResult> hit = QCoro::waitFor(opened);
    QVERIFY(hit);
    QCOMPARE(hit->roomId, f.bobRoom());
    QCOMPARE(hit->message().value().text, QStringLiteral("the picnic is on friday"));

    // Esc leaves without a hit.
    QCoro::Task<std::optional<LocalMessageSearchResult>> again = GlobalChatSearchScreen::open(&host);
    // Looks the screen up again at each try instead of using the earlier pointer, which belongs to
    // the first opening.
    QTRY_VERIFY(host.findChild<GlobalChatSearchScreen*>() && host.findChild<GlobalChatSearchScreen*>()->isVisible());
    QTest::keyClick(host.findChild<GlobalChatSearchScreen*>()->searchField()->lineEdit(), Qt::Key_Escape);
    QVERIFY(!QCoro::waitFor(again).has_value());
}

// Each query would give a different result if its special characters had a meaning. As a wildcard,
// "%" or "_" alone would match all four texts instead of the one that contains the character.
void TestFeaturesConversationSearch::userTextIsNeverQuerySyntax_data()
{
    // Stored: "save 50% today", "snake_case name", "he said \"hi\" OR bye", "ok then".
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a percent sign alone") << QStringLiteral("%") << QStringList{QStringLiteral("save 50% today")};
    QTest::newRow("an underscore alone") << QStringLiteral("_") << QStringList{QStringLiteral("snake_case name")};
    QTest::newRow("a percent in the index") << QStringLiteral("50%") << QStringList{QStringLiteral("save 50% today")};
    QTest::newRow("quotes and an operator")
        << QStringLiteral("\"hi\" OR") << QStringList{QStringLiteral("he said \"hi\" OR bye")};
    // As an operator, OR would find both "he said \"hi\" OR bye" and "ok then". Taken as plain
    // words nothing matches, since no stored text has both "hi" and "ok".
    QTest::newRow("an operator between words") << QStringLiteral("hi OR ok") << QStringList{};
    // As a prefix search this would find "save 50% today". No text contains a star, so nothing is
    // expected.
    QTest::newRow("a star") << QStringLiteral("sav*") << QStringList{};
    // A quote without its partner would be a syntax error in many query languages. Here it must
    // still find the text.
    QTest::newRow("an unbalanced quote") << QStringLiteral("said \"")
                                         << QStringList{QStringLiteral("he said \"hi\" OR bye")};
}

void TestFeaturesConversationSearch::userTextIsNeverQuerySyntax()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    Fixture f;
    QVERIFY(f.startOnline());
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const QStringList texts{QStringLiteral("save 50% today"), QStringLiteral("snake_case name"),
                            QStringLiteral("he said \"hi\" OR bye"), QStringLiteral("ok then")};
    // Gives the texts times one second apart, from 100 to 97 seconds ago, so no two share a time.
    // One refresh after the loop stores all four.
    for (int i = 0; i < texts.size(); ++i)
        f.addFromBob(texts.at(i), now - 100 + i);
    QCoro::waitFor(f.model().history().refreshMessagesForContact(f.bobRoom()));

    GlobalChatSearchScreen screen;
    screen.resize(480, 640);
    screen.show();
    QSignalSpy settled(&screen, &GlobalChatSearchScreen::searchSettled);
    QTest::keyClicks(screen.searchField()->lineEdit(), query);
    // The search must settle even when nothing is found, and also for "%" and "_", single
    // characters that the universal search would turn away as too short by default.
    QVERIFY(settled.wait(5000));
    QStringList found;
    for (const LocalMessageSearchResult& hit : screen.results())
        found << hit.message().value().text;
    // Compares the complete list, so a missing hit and an extra one both fail.
    QCOMPARE(found, expected);
}

ORVANE_TEST_MAIN(TestFeaturesConversationSearch)
#include "tst_features_conversation_search.moc"
