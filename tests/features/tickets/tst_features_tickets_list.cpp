// The ticket list in both modes against the test server: the user's own
// tickets with their unread replies, the staff queue's scope, sort and
// filters (the creator by user id or by name), what a row shows, and what a
// failed or missing load leaves on the screen.
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "chat/session.h"
#include "features/tickets/ticket_detail_screen.h"
#include "features/tickets/ticket_filter_sheet.h"
#include "features/tickets/ticket_list_tile.h"
#include "features/tickets/tickets_screen.h"
#include "session/auth_state.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_snackbar_service.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using ovtest::TestServer;

namespace {

const QString kTicketListPath = QStringLiteral("/ticket/list");
const QString kQueuePath = QStringLiteral("/ticket/queue");
const QString kListBobPassword = QStringLiteral("bob-password");
const QString kListStaffPassword = QStringLiteral("staff-password");

using uiprobe::snackbarMessage;

// Counts GET requests by the start of their path, because the name look-ups end in the name or id
// asked for. With the prefix /auth/username/ a look-up of bob and one of nobody both count.
int plainGets(const TestServer& server, const QString& prefix)
{
    int count = 0;
    for (const auto& request : server.requests()) {
        if (request.method == "GET" && request.path.startsWith(prefix)) ++count;
    }
    return count;
}

// A ticket built without the server, for the row test. The spaces around the creator's name are
// there to show that the row uses the name function it is given, which trims them.
SupportTicket sampleTicket(const QString& title, const QString& content, qint64 unread)
{
    SupportTicket ticket;
    ticket.id = 9;
    ticket.uid = 77;
    ticket.creatorName = QStringLiteral("  carol  ");
    ticket.type = TicketType::report;
    ticket.status = TicketStatus::processing;
    ticket.priority = TicketPriority::urgent;
    ticket.title = title;
    ticket.content = content;
    ticket.userUnread = unread;
    ticket.updatedAt = QDateTime::currentDateTimeUtc();
    return ticket;
}

} // namespace

// The tests drive the list in two modes through the same steps: file tickets through the API, open
// the screen, wait until isLoading is false, then compare the tiles with the last request body.
// Requests are checked as well as tiles, since a wrong filter or sort can still give the right
// rows by chance. The filter sheet is tested both on its own and through the screen that opens it.
class TestTicketsList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }
    void init();
    void cleanup();

    void rowShows_data();
    void rowShows();
    void ownTicketsWithUnreadBadge();
    void signedOutShowsEmptyListWithoutRequest();
    void onlyTheFirstThirtyAreShown();
    void queueScopeAndSortRequests();
    void queueNeedsAdministratorAccess();
    void filterSheetSetsTheQueueFilters();
    void creatorField_data();
    void creatorField();
    void chipsToggleAndResetKeepsCreatorText();
    void failedLoadKeepsTheList();
    void missingNamesAreLookedUpOnce();
    void closingTheThreadReloadsSilently();
    void periodicReloadWaitsForVisibleLoad();
    void aLateOlderAnswerIsDropped();

private:
    TicketsScreen* openScreen(bool queueMode);
    qint64 file(qint64 uid, const QString& password, const QString& title,
                TicketPriority priority = TicketPriority::normal, TicketType type = TicketType::consult);
    TicketFilterSheet* openFilterSheet(TicketsScreen* screen);

    std::unique_ptr<SessionFixture> f;
    SessionHolder m_sessions; // no session: the list loads on its own
    // Declared after the fixture and m_sessions, so even without cleanup it is destroyed before
    // them, and the screen inside it does not outlive what it was built with.
    std::unique_ptr<QWidget> m_window;
    qint64 m_bob = 0;
    qint64 m_staff = 0;
};

// Starts from a fresh server with two extra accounts, after clearing the navigation lookup and the
// snackbar that tests share. The ids are checked because tickets are later filed and answered in
// these users' names.
void TestTicketsList::init()
{
    KitNavigation::setRootOverlayLookupForTests({});
    OrvaneSnackbarService::instance().resetForTests();
    f = std::make_unique<SessionFixture>();
    QVERIFY(f->start());
    m_bob = f->server().addUser(QStringLiteral("bob"), kListBobPassword);
    m_staff = f->server().addUser(QStringLiteral("staff"), kListStaffPassword, QStringLiteral("admin"));
    QVERIFY(m_bob > 0 && m_staff > 0);
}

// The window is destroyed first, so its screen and timer stop before the server and session behind
// them end.
void TestTicketsList::cleanup()
{
    m_window.reset();
    f.reset();
}

// For a signed-in user the first load is already under way when this returns, so callers wait for
// isLoading to turn false before looking at tiles. A signal spy attached right afterwards still
// catches the end of that load.
TicketsScreen* TestTicketsList::openScreen(bool queueMode)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 700);
    auto* screen = new TicketsScreen(m_sessions, queueMode, m_window.get());
    screen->resize(900, 700);
    m_window->show();
    return screen;
}

// Files a ticket for another account (the session signs in with its password,
// so each request names its own user).
qint64 TestTicketsList::file(qint64 uid, const QString& password, const QString& title, TicketPriority priority,
                             TicketType type)
{
    // The content is made from the title, so it is not blank. Without an id from the server the
    // result is -1, which is why callers check for a value above 0.
    const auto id = runTask(OvApiClient::instance().tickets().createTicket(
        uid, password, type, title, QStringLiteral("Details of ") + title, priority, std::nullopt, std::nullopt, {}));
    return id.value_or(-1);
}

// Clicks the filter button and looks for the sheet among the window's children until it is
// visible, for 5 seconds at most. Being found is not enough, since a sheet can exist before it is
// shown.
TicketFilterSheet* TestTicketsList::openFilterSheet(TicketsScreen* screen)
{
    QTest::mouseClick(screen->filterButton(), Qt::LeftButton);
    TicketFilterSheet* sheet = nullptr;
    // Callers check the answer: nullptr when no sheet showed up in time.
    const bool shown = QTest::qWaitFor(
        [&] { return (sheet = m_window->findChild<TicketFilterSheet*>()) && sheet->isVisible(); }, 5000);
    return shown ? sheet : nullptr;
}

// An empty badge or preview text means that the row shows none. The last two rows use the same 3
// unread replies, once as an own ticket and once in the queue, so the mode is the one thing that
// decides whether the badge appears.
void TestTicketsList::rowShows_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<qint64>("unread");
    QTest::addColumn<bool>("queue");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("badge");

    QTest::newRow("title and content") << "Login loop"
                                       << "  It keeps asking  " << qint64(0) << false << "Login loop"
                                       << "It keeps asking"
                                       << "";
    QTest::newRow("empty title shows the content") << ""
                                                   << "Only words" << qint64(0) << false << "Only words"
                                                   << ""
                                                   << "";
    QTest::newRow("blank content, no preview") << "Short"
                                               << "   " << qint64(0) << false << "Short"
                                               << ""
                                               << "";
    QTest::newRow("unread replies of an own ticket") << "Mine"
                                                     << "x" << qint64(3) << false << "Mine"
                                                     << "x"
                                                     << "3";
    QTest::newRow("the queue never shows the badge") << "Theirs"
                                                     << "x" << qint64(3) << true << "Theirs"
                                                     << "x"
                                                     << "";
}

void TestTicketsList::rowShows()
{
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(qint64, unread);
    QFETCH(bool, queue);
    QFETCH(QString, shownTitle);
    QFETCH(QString, preview);
    QFETCH(QString, badge);
    // Takes the place of the screen's name look-up, so the row can be tested without a server. It
    // trims the name it gets, which turns the padded sample name into carol, and has a fallback
    // for a missing one.
    const TicketListTile::DisplayName names = [](qint64, const std::optional<QString>& name) {
        return name ? name->trimmed() : QStringLiteral("Unknown user");
    };
    TicketListTile tile(sampleTicket(title, content, unread), queue, names, {});
    QCOMPARE(tile.titleText(), shownTitle);
    QCOMPARE(tile.previewText(), preview);
    QCOMPARE(tile.badgeText(), badge);
    QCOMPARE(tile.tagLabels(), (QStringList{"Report", "Processing", "Urgent"}));
    // Covers both modes in one comparison: the creator's name must be there in the queue and must
    // be absent from the user's own list, where it would be the same on all rows.
    QCOMPARE(tile.metaText().contains(QStringLiteral(" · carol")), queue);
    QVERIFY(!tile.showsAttachmentMark());
}

void TestTicketsList::ownTicketsWithUnreadBadge()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 first = file(f->aliceUid, QString::fromLatin1(SessionFixture::kAlicePassword), "Cannot upload");
    const qint64 second = file(f->aliceUid, QString::fromLatin1(SessionFixture::kAlicePassword), "Dark mode idea");
    QVERIFY(first > 0 && second > 0);
    // The reply comes from the staff account, so it is unread for alice. It goes to the first
    // ticket alone; that row must show 1 and the other no badge.
    QCOMPARE(runTask(OvApiClient::instance().tickets().sendTicketMessage(m_staff, kListStaffPassword, first,
                                                                         QStringLiteral("Which file?"), {})),
             std::nullopt);

    TicketsScreen* screen = openScreen(false);
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->tiles().size(), 2);
    QCOMPARE(screen->tileFor(first)->badgeText(), QStringLiteral("1"));
    QCOMPARE(screen->tileFor(second)->badgeText(), QString());
    QVERIFY(screen->composeButton() && screen->composeButton()->isVisible());
    QCOMPARE(screen->composeButton()->toolTip(), QStringLiteral("Help & feedback"));
    // The filter button does not exist in this mode, just as the compose button does not exist in
    // the queue, so the accessors give null and callers have to check.
    QVERIFY(!screen->filterButton());
    QCOMPARE(f->bodiesOf(kTicketListPath).size(), 1);
    const OvJson body = f->bodiesOf(kTicketListPath).constLast();
    // The fallback of -1 is neither expected value, so a body without offset or take fails here
    // instead of passing as 0.
    QCOMPARE(body.value("offset", -1), 0);
    QCOMPARE(body.value("take", -1), 30);
    ovtest::saveShot(*m_window, QStringLiteral("tickets-own"));
}

// No sign-in takes place, so the empty state must be there at once, without waiting. The refresh
// button and the periodic tick are both tried, since either could start a load by its own route.
void TestTicketsList::signedOutShowsEmptyListWithoutRequest()
{
    TicketsScreen* screen = openScreen(false);
    QVERIFY(!screen->isLoading());
    QVERIFY(screen->showsEmptyState());
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
    screen->refreshTick();
    QTest::qWait(50);
    QCOMPARE(f->server().requestCount(kTicketListPath), 0);
    QVERIFY(screen->showsEmptyState());
}

void TestTicketsList::onlyTheFirstThirtyAreShown()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    // Files 31 tickets, numbered 0 to 30, which is one more than a load asks for.
    for (int i = 0; i < 31; ++i)
        QVERIFY(file(f->aliceUid, QString::fromLatin1(SessionFixture::kAlicePassword),
                     QStringLiteral("Question %1").arg(i)) > 0);
    TicketsScreen* screen = openScreen(false);
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->tiles().size(), 30);
    QCOMPARE(screen->tiles().first()->titleText(), QStringLiteral("Question 30")); // newest first
}

// Three tickets with different priorities, one of them finished, let the row count tell the scopes
// apart: 2 rows in the default scope and 3 in the wide one. The same test checks that changing the
// sort keeps the scope and that returning to the default scope drops it from the request.
void TestTicketsList::queueScopeAndSortRequests()
{
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 low = file(m_bob, kListBobPassword, "Typo on the about page", TicketPriority::low);
    const qint64 urgent = file(m_bob, kListBobPassword, "Account hacked", TicketPriority::urgent, TicketType::appeal);
    const qint64 done = file(m_bob, kListBobPassword, "Already solved", TicketPriority::high);
    QVERIFY(low > 0 && urgent > 0 && done > 0);
    // Finished by the staff account before the screen opens, so the very first load already has a
    // ticket to leave out.
    QCOMPARE(runTask(OvApiClient::instance().tickets().handleTicket(m_staff, kListStaffPassword, done,
                                                                    QStringLiteral("resolved"))),
             std::nullopt);

    TicketsScreen* screen = openScreen(true);
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(!screen->composeButton());
    QVERIFY(screen->scopeButton(false)->isChecked());
    QVERIFY(screen->sortButton(QStringLiteral("priority"))->isChecked());
    QCOMPARE(screen->filterBadgeText(), QString());
    QCOMPARE(screen->tiles().size(), 2); // the queue leaves finished tickets out
    QCOMPARE(screen->tiles().first()->ticket().id, urgent);
    QVERIFY(screen->tiles().first()->metaText().endsWith(QStringLiteral(" · bob")));
    OvJson body = f->bodiesOf(kQueuePath).constLast();
    // The default scope is expressed by leaving the key out, whereas the sort is sent even when it
    // is the default one.
    QVERIFY(!body.contains("scope"));
    QCOMPARE(body.value("sort", std::string()), "priority");
    ovtest::saveShot(*m_window, QStringLiteral("tickets-queue"));

    QTest::mouseClick(screen->scopeButton(true), Qt::LeftButton);
    QTRY_COMPARE(screen->tiles().size(), 3);
    body = f->bodiesOf(kQueuePath).constLast();
    QCOMPARE(body.value("scope", std::string()), "all");

    QTest::mouseClick(screen->sortButton(QStringLiteral("time")), Qt::LeftButton);
    QTRY_COMPARE(f->bodiesOf(kQueuePath).constLast().value("sort", std::string()), "time");
    QVERIFY(f->bodiesOf(kQueuePath).constLast().contains("scope"));

    // Counted because the body alone cannot show that the new request has arrived. Until it does,
    // the last body is still that of the time sort, which does contain a scope.
    const int before = f->server().requestCount(kQueuePath);
    QTest::mouseClick(screen->scopeButton(false), Qt::LeftButton);
    QTRY_COMPARE(f->server().requestCount(kQueuePath), before + 1);
    QVERIFY(!f->bodiesOf(kQueuePath).constLast().contains("scope"));
    QTRY_COMPARE(screen->tiles().size(), 2);
}

void TestTicketsList::queueNeedsAdministratorAccess()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    QVERIFY(!AuthState::instance().isAdmin());
    TicketsScreen* screen = openScreen(true);
    // Checked without waiting, as the screen decides from the signed-in profile and asks the
    // server nothing. The tick below makes sure that the timer does not get round this either.
    QVERIFY(screen->showsNoAccess());
    screen->refreshTick();
    QTest::qWait(50);
    QCOMPARE(f->server().requestCount(kQueuePath), 0);
}

void TestTicketsList::filterSheetSetsTheQueueFilters()
{
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 report = file(m_bob, kListBobPassword, "Spam in the lobby", TicketPriority::high, TicketType::report);
    QVERIFY(report > 0);
    // This ticket has the same type as bob's. Filtering by type alone would leave both rows, so
    // the drop from 2 to 1 further down proves that the creator filter works as well.
    QVERIFY(file(f->aliceUid, QString::fromLatin1(SessionFixture::kAlicePassword), "My own", TicketPriority::high,
                 TicketType::report) > 0);
    TicketsScreen* screen = openScreen(true);
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->tiles().size(), 2);

    // A type and a creator found by name.
    TicketFilterSheet* sheet = openFilterSheet(screen);
    QVERIFY(sheet);
    QTest::mouseClick(sheet->typeChip(TicketType::report), Qt::LeftButton);
    sheet->creatorField()->setText(QStringLiteral(" bob "));
    ovtest::saveShot(*m_window, QStringLiteral("tickets-filter-sheet"));
    // Other steps, signing in among them, look up names too. Taking the count here lets the later
    // checks speak of the look-ups made by the sheet alone.
    const int lookupsBefore = plainGets(f->server(), QStringLiteral("/auth/username/"));
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    // The badge counts active filters, here the type and the creator. It also serves as the sign
    // that the name has been resolved and the sheet's choice has reached the screen.
    QTRY_COMPARE(screen->filterBadgeText(), QStringLiteral("2"));
    QCOMPARE(plainGets(f->server(), QStringLiteral("/auth/username/")) - lookupsBefore, 1);
    QTRY_COMPARE(screen->tiles().size(), 1);
    OvJson body = f->bodiesOf(kQueuePath).constLast();
    QCOMPARE(body.value("type", std::string()), "report");
    // The request carries the id found for the name, not the text that was typed. The name is kept
    // beside it as the label, so the sheet can show it again next time.
    QCOMPARE(body.value("creator_uid", qint64(0)), m_bob);
    QCOMPARE(screen->filters().creatorLabel, std::optional(QStringLiteral("bob")));

    // The same creator again: no second look-up.
    sheet = openFilterSheet(screen);
    QVERIFY(sheet);
    QCOMPARE(sheet->creatorField()->text(), QStringLiteral("bob"));
    QVERIFY(sheet->typeChip(TicketType::report)->isChecked());
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    // The filters are the same as before, so the badge would read 2 whether or not the sheet had
    // finished. The sheet going away is the one change there is to wait for.
    QTRY_VERIFY(!m_window->findChild<TicketFilterSheet*>());
    QCOMPARE(plainGets(f->server(), QStringLiteral("/auth/username/")) - lookupsBefore, 1); // the creator in force
    QCOMPARE(screen->filterBadgeText(), QStringLiteral("2"));

    // Reset with the creator text left in place: the creator stays.
    sheet = openFilterSheet(screen);
    QVERIFY(sheet);
    QTest::mouseClick(sheet->resetButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    // What is left is the creator alone. Reset clears the draft but not the text field, and Apply
    // reads that field again, so bob comes back as a filter while the type does not.
    QTRY_COMPARE(screen->filterBadgeText(), QStringLiteral("1"));

    // Reset and an empty creator field: no filter at all.
    sheet = openFilterSheet(screen);
    QVERIFY(sheet);
    QTest::mouseClick(sheet->resetButton(), Qt::LeftButton);
    sheet->creatorField()->clear();
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    QTRY_COMPARE(screen->filterBadgeText(), QString());
    QTRY_COMPARE(screen->tiles().size(), 2);
    body = f->bodiesOf(kQueuePath).constLast();
    // Filters that are off are left out of the request altogether; no empty or zero values are
    // sent in their place.
    QVERIFY(!body.contains("type") && !body.contains("creator_uid") && !body.contains("priority"));

    // Closed without Apply: nothing changes and nothing is loaded.
    const int loads = f->server().requestCount(kQueuePath);
    sheet = openFilterSheet(screen);
    QVERIFY(sheet);
    // Gives the sheet a change that could be lost. Without it, closing with Escape would leave the
    // filters as they were even if closing applied the draft.
    QTest::mouseClick(sheet->typeChip(TicketType::appeal), Qt::LeftButton);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!m_window->findChild<TicketFilterSheet*>());
    QTest::qWait(50);
    QCOMPARE(f->server().requestCount(kQueuePath), loads);
    QCOMPARE(screen->filters(), TicketFilters());
}

// The data function runs before init has made the fixture, so bob's real id is not known yet. The
// rows use -1 for it and the test swaps in the id. For the unknown name the expected id and label
// do not matter, since the sheet stays open and hands nothing over.
void TestTicketsList::creatorField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("startWithBob");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<std::optional<qint64>>("uid"); // -1: bob's id
    QTest::addColumn<std::optional<QString>>("label");
    QTest::addColumn<int>("lookups");

    QTest::newRow("a user id, no look-up")
        << "42" << false << true << std::optional<qint64>(42) << std::optional(QStringLiteral("42")) << 0;
    QTest::newRow("a name is looked up") << "bob" << false << true << std::optional<qint64>(-1)
                                         << std::optional(QStringLiteral("bob")) << 1;
    QTest::newRow("an unknown name keeps the sheet")
        << "nobody" << false << false << std::optional<qint64>() << std::optional<QString>() << 1;
    QTest::newRow("the creator in force, no look-up")
        << "bob" << true << true << std::optional<qint64>(-1) << std::optional(QStringLiteral("bob")) << 0;
    QTest::newRow("an empty field clears the creator")
        << "  " << true << true << std::optional<qint64>() << std::optional<QString>() << 0;
}

void TestTicketsList::creatorField()
{
    QFETCH(QString, typed);
    QFETCH(bool, startWithBob);
    QFETCH(bool, closes);
    QFETCH(std::optional<qint64>, uid);
    QFETCH(std::optional<QString>, label);
    QFETCH(int, lookups);
    QCOMPARE(f->signIn(true), std::nullopt);
    // Signing in looks up the user's own name; count only the sheet's look-ups.
    const int lookupsBefore = plainGets(f->server(), QStringLiteral("/auth/username/"));
    // A row that expects no creator holds an empty optional, which is not equal to -1 and so stays
    // empty.
    if (uid == -1) uid = m_bob;
    TicketFilters start;
    // Not touched by any row. It is there to show that settling the creator leaves the other
    // filters as they were.
    start.type = TicketType::appeal;
    if (startWithBob) {
        start.creatorUid = m_bob;
        start.creatorLabel = QStringLiteral("bob");
    }
    TicketFilterSheet sheet(start, true);
    QSignalSpy applied(&sheet, &TicketFilterSheet::applied);
    sheet.creatorField()->setText(typed);
    // Waits for the whole of apply, including a look-up by name. The counts and the button state
    // below are therefore final and need no further waiting.
    runTask(sheet.apply());
    QCOMPARE(plainGets(f->server(), QStringLiteral("/auth/username/")) - lookupsBefore, lookups);
    QCOMPARE(applied.size(), closes ? 1 : 0);
    QVERIFY(!sheet.isResolving());
    QVERIFY(sheet.applyButton()->isEnabled());
    // An unknown name emits nothing, so the test has to stop here; reading the first entry of an
    // empty spy further down would be invalid.
    if (!closes) {
        QCOMPARE(snackbarMessage(), std::optional(QStringLiteral("No such user")));
        return;
    }
    const auto chosen = applied.first().first().value<TicketFilters>();
    QCOMPARE(chosen.creatorUid, uid);
    QCOMPARE(chosen.creatorLabel, label);
    QCOMPARE(chosen.type, std::optional(TicketType::appeal));
}

void TestTicketsList::chipsToggleAndResetKeepsCreatorText()
{
    TicketFilters start;
    start.priority = TicketPriority::high;
    start.creatorUid = 42;
    start.creatorLabel = QStringLiteral("42");
    TicketFilterSheet sheet(start, true);
    // The creator's id and label count as one filter, so with the priority the total is 2, not 3.
    QCOMPARE(sheet.draft().activeCount(), 2);
    QVERIFY(sheet.priorityChip(TicketPriority::high)->isChecked());
    sheet.priorityChip(TicketPriority::high)->click(); // the selected chip again clears it
    QCOMPARE(sheet.draft().priority, std::nullopt);
    sheet.typeChip(TicketType::report)->click();
    sheet.typeChip(TicketType::consult)->click(); // one type at most
    QCOMPARE(sheet.draft().type, std::optional(TicketType::consult));
    QVERIFY(!sheet.typeChip(TicketType::report)->isChecked());
    sheet.resetButton()->click();
    // The draft loses the creator while the field keeps its text, and the next check shows that
    // text. The two may differ until Apply, which goes by the text.
    QCOMPARE(sheet.draft(), TicketFilters());
    QCOMPARE(sheet.creatorField()->text(), QStringLiteral("42"));
    QVERIFY(!sheet.typeChip(TicketType::consult)->isChecked());
    // The own mode's sheet has no creator field and never filters by creator.
    TicketFilterSheet own(start, false);
    QVERIFY(!own.creatorField());
}

void TestTicketsList::failedLoadKeepsTheList()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    QVERIFY(file(f->aliceUid, QString::fromLatin1(SessionFixture::kAlicePassword), "Keep me") > 0);
    TicketsScreen* screen = openScreen(false);
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(screen->tiles().size(), 1);

    // A silent reload that fails changes nothing and says nothing.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("secretPost /ticket/list failed")));
    // One load is meant to fail, but two drops are prepared, so that a second try by the client
    // would fail as well and not quietly succeed.
    f->server().injectFault(kTicketListPath, {.dropConnection = true, .times = 2});
    // Attached after the first load has ended, so that load is not counted: 1 is the silent reload
    // and 2 the one started with the button. The signal comes for failed loads too, which is what
    // makes it usable here.
    QSignalSpy finished(screen, &TicketsScreen::loadFinished);
    screen->refreshTick();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(screen->tiles().size(), 1);
    QCOMPARE(snackbarMessage(), std::nullopt);

    // A load the user asked for says so, and the list stays.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("secretPost /ticket/list failed")));
    f->server().injectFault(kTicketListPath, {.dropConnection = true, .times = 2});
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 2);
    QVERIFY(!screen->isLoading());
    QCOMPARE(screen->tiles().size(), 1);
    // An empty state here would tell the user that there are no tickets, when in truth the load
    // failed.
    QVERIFY(!screen->showsEmptyState());
    QCOMPARE(snackbarMessage(), std::optional(QStringLiteral("Could not load the tickets")));
}

void TestTicketsList::missingNamesAreLookedUpOnce()
{
    QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
    QCOMPARE(f->signIn(true), std::nullopt);
    // A queue whose tickets carry no names: bob's, assigned to staff, and one of a user that does not exist.
    const qint64 bob = m_bob;
    const qint64 staff = m_staff;
    // Replaces the server's own answer for the queue, so that names can be missing. A creator name
    // of two spaces is treated like an absent one and leads to a look-up.
    f->server().onEnvelope(kQueuePath, [bob, staff](const TestServer::EnvelopeRequest&) {
        OvJson first = {{"id", 1}, {"uid", bob}, {"title", "One"}, {"assignee_uid", staff}};
        OvJson second = {{"id", 2}, {"uid", 999}, {"title", "Two"}, {"creator_name", "  "}};
        return TestServer::EnvelopeReply::ok({{"tickets", OvJson::array({first, second})}});
    });
    TicketsScreen* screen = openScreen(true);
    QTRY_VERIFY(!screen->isLoading());
    // Takes everything after the first separator, so the check does not depend on the leading part
    // of the line. For the first ticket that leaves the creator and the assignee.
    QTRY_COMPARE(screen->tileFor(1)->metaText().section(QStringLiteral(" · "), 1),
                 QStringLiteral("bob · Assignee staff"));
    // Three different ids need a name: bob, staff and 999. The last finds no user, so its row
    // keeps the fallback text.
    QTRY_COMPARE(plainGets(f->server(), QStringLiteral("/auth/uid/")), 3);
    QCOMPARE(screen->tileFor(2)->metaText().section(QStringLiteral(" · "), 1), QStringLiteral("Unknown user"));
    // The next load asks again only for the user that was not found.
    QSignalSpy finished(screen, &TicketsScreen::loadFinished);
    screen->refreshTick();
    QTRY_COMPARE(finished.size(), 1);
    // One more than before. The names of bob and staff are remembered from the first load, while
    // 999 was not found and is tried again.
    QTRY_COMPARE(plainGets(f->server(), QStringLiteral("/auth/uid/")), 4);
    QTest::qWait(50);
    QCOMPARE(plainGets(f->server(), QStringLiteral("/auth/uid/")), 4);
}

void TestTicketsList::closingTheThreadReloadsSilently()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    const qint64 id = file(f->aliceUid, QString::fromLatin1(SessionFixture::kAlicePassword), "Open me");
    TicketsScreen* screen = openScreen(false);
    QTRY_VERIFY(!screen->isLoading());
    QTest::mouseClick(screen->tileFor(id), Qt::LeftButton);
    QTRY_VERIFY(screen->openThread() && screen->openThread()->isVisible());
    // The thread must belong to the row that was clicked, and in the user's own list it opens
    // without staff mode.
    QCOMPARE(screen->openThread()->controller().ticketId(), id);
    QVERIFY(!screen->openThread()->controller().staffMode());
    // Counted after the thread is open and before it is closed, so the one extra request can be
    // put down to the closing.
    const int loads = f->server().requestCount(kTicketListPath);
    QTest::mouseClick(screen->openThread()->backButton(), Qt::LeftButton);
    QTRY_COMPARE(f->server().requestCount(kTicketListPath), loads + 1);
    QVERIFY(!screen->isLoading()); // silent: no progress indicator
    QTRY_VERIFY(!screen->openThread());
}

// Two ticks with different results: the first falls into the visible load and is dropped, leaving
// the count at 1, and the second comes when nothing is running and raises it to 2. The tick is
// called directly because the timer's interval is 60 seconds.
void TestTicketsList::periodicReloadWaitsForVisibleLoad()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    TicketsScreen* screen = openScreen(false);
    QCOMPARE(screen->refreshTimer().interval(), 60000);
    QVERIFY(screen->refreshTimer().isActive());
    QVERIFY(screen->isLoading()); // the visible first load is under way
    screen->refreshTick();
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(f->server().requestCount(kTicketListPath), 1);
    screen->refreshTick();
    QTRY_COMPARE(f->server().requestCount(kTicketListPath), 2);
}

void TestTicketsList::aLateOlderAnswerIsDropped()
{
    QCOMPARE(f->signIn(true), std::nullopt);
    // The first request (the load on opening) is answered 400 ms late, after
    // the refresh that follows it; each answer says in which turn it was made.
    auto calls = std::make_shared<int>(0);
    f->server().onEnvelope(kTicketListPath, [calls](const TestServer::EnvelopeRequest&) {
        const QString title = QStringLiteral("answered %1").arg(++*calls);
        return TestServer::EnvelopeReply::ok({{"tickets", OvJson::array({{{"id", 1}, {"title", toStd(title)}}})}});
    });
    // Set before the screen opens, so that the delay falls on the opening load. The refresh click
    // then overtakes it.
    f->server().injectFault(kTicketListPath, {.delayMs = 400});
    TicketsScreen* screen = openScreen(false);
    QSignalSpy finished(screen, &TicketsScreen::loadFinished);
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
    // A load whose answer is dropped still reports that it finished, so two signals mean that both
    // answers have come in. Checking earlier would miss the moment when the late one could
    // overwrite the newer list.
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(*calls, 2);
    // The refresh's answer (made first) stays; the older late one is dropped.
    QCOMPARE(screen->tiles().size(), 1);
    QCOMPARE(screen->tiles().first()->titleText(), QStringLiteral("answered 1"));
}

ORVANE_TEST_MAIN(TestTicketsList)
#include "tst_features_tickets_list.moc"
