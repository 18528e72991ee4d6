// The group pages over the composed program, alice signed in, bob owning the
// groups: a non-member preview with public messages and paging, a join by
// reviewed request that bob's "/group/join_requests" lists, a direct join
// that opens the conversation, the search by number, by 0x number and by name,
// and the creation page with its name bounds. With ORVANE_SHOT_DIR set the
// pages are saved as "group-preview", "group-profile-member", "group-search"
// and "group-create".
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_list_screen.h"
#include "features/people/group_create_screen.h"
#include "features/people/group_profile_screen.h"
#include "features/people/group_search_screen.h"
#include "features/people/group_values.h"
#include "route_families.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/empty_state.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/kit_switch.h"
#include "ui/ov_search_field.h"
#include "ui/pull_to_refresh.h"
#include "ui/text_controller.h"
#include "ui/text_entry_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

// Drives the group pages with synthetic clicks and keys, then checks both what the widgets show
// and what the fixture's test server holds. One fixture, one app window and three groups owned by
// bob serve the whole run, so effects carry over from one test to the next. Qt Test runs the slots
// in declaration order, and that order matters: the preview test needs alice outside the review
// group, the next one leaves a pending request, and approvedMemberSeesNoPreview uses up that
// request. The open helpers return a visible page or null, which the tests check before they go
// on.
class TestGroupRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void looseValues_data();
    void looseValues();
    void queryNumbers_data();
    void queryNumbers();
    void previewPagesThroughPublicMessages();
    void requestToJoinIsPendingForTheOwner();
    void directJoinMakesAMemberWhoOpensTheChat();
    void approvedMemberSeesNoPreview();
    void searchFindsByNumberHexAndName();
    void searchRowOpensTheProfile();
    void createRefusesLongNamesAndListsTheNewGroup();
    void serverRefusesNamesOutsideItsBounds();
    void notANumberNeverAsksTheServer();

private:
    GroupProfileScreen* openProfile(qint64 gid);
    GroupSearchScreen* openSearch();
    void searchFor(GroupSearchScreen* page, const QString& text);

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    qint64 m_review = -1; // reviewed requests, public messages
    qint64 m_open = -1;   // direct join
    // Fixed at 31 so that the search test can look for the same group as "0x1F": 1 * 16 + 15 = 31.
    // The other two groups take whatever id the server gives them.
    static constexpr qint64 kHarbour = 31;
    // More than one preview page, which holds 50, so that exactly 5 messages are left for the
    // older button. A value of 50 or less would leave the paging untested.
    static constexpr int kMessages = 55;
};

// Fills the server first, then composes the program and signs in, so the app finds all three
// groups from its first request. The English texts are set before any page is built because the
// tests compare labels word for word.
void TestGroupRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    ovtest::TestServer& server = m_f->server();

    // Bob is the sole member here, which makes alice a stranger to the group. The member count of
    // 1 and the single chip "bob" in the preview test come from this list.
    ovtest::TestGroup circle;
    circle.groupname = QStringLiteral("Reading circle");
    circle.ownerUid = m_f->bob;
    circle.members = {m_f->bob};
    circle.introduction = QStringLiteral("We read **one book** a month.");
    m_review = server.data().addGroup(circle);
    QVERIFY(m_review > 0);
    // The pages read this policy back as requests being reviewed and messages being public. The
    // open group below gets false for the last two, and its page reports neither.
    ovtest::setGroupJoinPolicy(server, m_review, true, true, true);
    // Ten hours back, with the messages one minute apart: note 55 lands 54 * 60 = 3240 seconds
    // after the start, still well in the past. The distinct, rising times give newest-first a
    // definite order.
    const double start = double(QDateTime::currentSecsSinceEpoch()) - 36000;
    for (int i = 0; i < kMessages; ++i) {
        ovtest::TestMessage message;
        message.room = QStringLiteral("G") + QString::number(m_review);
        message.senderUid = m_f->bob;
        // The tags are there to prove that message text is shown literally; the preview rows are
        // later compared with the markup characters still in them.
        message.content = QStringLiteral("Chapter note %1 <b>not bold</b>").arg(i + 1);
        message.time = start + i * 60;
        QVERIFY(server.data().addMessage(message) > 0);
    }

    ovtest::TestGroup kitchen;
    kitchen.groupname = QStringLiteral("Open kitchen");
    kitchen.ownerUid = m_f->bob;
    kitchen.members = {m_f->bob};
    m_open = server.data().addGroup(kitchen);
    QVERIFY(m_open > 0);
    ovtest::setGroupJoinPolicy(server, m_open, true, false, false);

    ovtest::TestGroup harbour;
    harbour.gid = kHarbour;
    harbour.groupname = QStringLiteral("Harbour watch");
    harbour.ownerUid = m_f->bob;
    harbour.members = {m_f->bob};
    // Confirms that the server kept the requested id instead of assigning its own; the searches
    // and the profile test depend on it. No join policy is set for this group, so it shows the
    // server's defaults.
    QCOMPARE(server.data().addGroup(harbour), kHarbour);

    scenario::quietFirstRunPrompts();
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
}

void TestGroupRoad::cleanupTestCase()
{
    // The app goes first, while the server it talks to still exists.
    m_app.reset();
    m_f.reset();
}

// Each row gives a raw value and its three-way reading. An unknown word such as "no" counts as a
// definite false, while an object or a missing value has no reading at all.
void TestGroupRoad::looseValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("loose"); // -1 nothing, 0 false, 1 true
    QTest::newRow("true") << QVariant(true) << 1;
    QTest::newRow("1") << QVariant(qlonglong(1)) << 1;
    QTest::newRow("\"1\"") << QVariant(QStringLiteral("1")) << 1;
    QTest::newRow("\"TRUE\"") << QVariant(QStringLiteral("TRUE")) << 1;
    QTest::newRow("0") << QVariant(qlonglong(0)) << 0;
    QTest::newRow("\"0\"") << QVariant(QStringLiteral("0")) << 0;
    QTest::newRow("\"no\"") << QVariant(QStringLiteral("no")) << 0;
    QTest::newRow("object") << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << -1;
    QTest::newRow("missing") << QVariant() << -1;
}

void TestGroupRoad::looseValues()
{
    QFETCH(QVariant, value);
    QFETCH(int, loose);
    const std::optional<bool> read = GroupValues::looseBool(value);
    // Folds the optional into one number so that "nothing" and "false" stay apart: an empty result
    // becomes -1, false becomes 0 and true becomes 1.
    QCOMPARE(read.has_value() ? int(*read) : -1, loose);
    // truthy drops that distinction: for both 0 and -1 it must answer false.
    QCOMPARE(GroupValues::truthy(value), loose == 1);
}

// A query counts as an id only if the whole text is a number, so "12a" is searched by name and not
// as 12. A leading plus sign and the 0x prefix are part of a number.
void TestGroupRoad::queryNumbers_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<qlonglong>("id"); // -999: searched by name
    QTest::newRow("decimal") << QStringLiteral("123") << qlonglong(123);
    QTest::newRow("signed") << QStringLiteral("+7") << qlonglong(7);
    QTest::newRow("hex") << QStringLiteral("0x1F") << qlonglong(31);
    QTest::newRow("letters after digits") << QStringLiteral("12a") << qlonglong(-999);
    QTest::newRow("name") << QStringLiteral("Harbour") << qlonglong(-999);
}

void TestGroupRoad::queryNumbers()
{
    QFETCH(QString, query);
    QFETCH(qlonglong, id);
    // The -999 stands in for an empty optional, so no row may use it as a real id.
    QCOMPARE(GroupSearchScreen::queryAsId(query).value_or(-999), id);
}

// Goes to the chat list and pushes the profile on top, so that closing the page has somewhere to
// return to. Waits up to ten seconds for the content state; a page that ends in the error state
// gives null just as a page that never appears.
GroupProfileScreen* TestGroupRoad::openProfile(qint64 gid)
{
    m_app->router()->go(QStringLiteral("/chat"));
    m_app->router()->push(QStringLiteral("/group/") + QString::number(gid));
    GroupProfileScreen* page = nullptr;
    // Looks through every profile page under the app and matches both id and visibility, since a
    // page from an earlier step may still exist. The search is repeated on each poll.
    const auto current = [&] {
        for (GroupProfileScreen* screen : m_app->findChildren<GroupProfileScreen*>()) {
            if (screen->numericGid() == gid && screen->isVisible()) return screen;
        }
        // The cast gives both returns the same type; with a bare nullptr the lambda's return type
        // could not be deduced.
        return static_cast<GroupProfileScreen*>(nullptr);
    };
    // Null when the page does not open or load (the caller checks).
    (void)QTest::qWaitFor([&] { return (page = current()) && page->state() == GroupProfileScreen::State::content; },
                          10000);
    // The state is checked again because the wait can run out with page already pointing at a
    // screen that is still loading or has failed.
    return page && page->state() == GroupProfileScreen::State::content ? page : nullptr;
}

// Must run while alice is outside the group: once she is a member the page shows neither chips nor
// preview rows. The 55 seeded notes arrive as 50 and then 5.
void TestGroupRoad::previewPagesThroughPublicMessages()
{
    GroupProfileScreen* page = openProfile(m_review);
    QVERIFY(page);
    QVERIFY(!page->isMember());
    QCOMPARE(page->displayName(), QStringLiteral("Reading circle"));
    QCOMPARE(page->ownerName(), QStringLiteral("bob"));
    QCOMPARE(page->memberCount(), std::optional<qint64>(1));
    QCOMPARE(page->shownMemberChips(), QStringList{QStringLiteral("bob")});
    QCOMPARE(page->actionButton()->text(), QStringLiteral("Join Group"));
    QVERIFY(page->actionButton()->isEnabled());

    // The first page holds the 50 newest, listed newest first; the earlier ones come on request.
    QTRY_VERIFY_WITH_TIMEOUT(page->previewMessages() && page->previewMessages()->size() == 50, 10000);
    QVERIFY(page->hasOlderPreview());
    QVERIFY(!page->pinnedBand()->isVisible());
    // The rows are waited for separately from the messages, as the widgets may follow the data a
    // moment later.
    QTRY_COMPARE(page->shownPreviewRows().size(), 50);
    QCOMPARE(page->shownPreviewRows().first(), QStringLiteral("bob\nChapter note 55 <b>not bold</b>"));
    QVERIFY(page->olderButton() && page->olderButton()->isEnabled());
    QTest::qWait(300); // the page transition
    ovtest::saveShot(*m_app, QStringLiteral("group-preview"));

    // The id is copied as shown.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(page->copyButton(), Qt::LeftButton);
    // The clipboard was emptied just before the click, so text left there earlier cannot satisfy
    // this check.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString::number(m_review));

    // The band was hidden while the page stood at its top. Bringing the preview card into view
    // scrolls the header away, and that makes the band appear.
    if (auto* card = page->findChild<QWidget*>(QStringLiteral("groupProfilePreviewCard"))) {
        if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(card, 0, 0);
        // Scrolled past the header, the band stays pinned with the close button on it.
        QTRY_VERIFY(page->pinnedBand()->isVisible());
        QVERIFY(page->closeButton()->isVisible());
        QTest::qWait(50);
        ovtest::saveShot(*m_app, QStringLiteral("group-preview-messages"));
    }

    QTest::mouseClick(page->olderButton(), Qt::LeftButton);
    // The older page is added to what is already there, 50 + 5 = 55. Note 55 therefore stays first
    // and note 1 ends up last.
    QTRY_COMPARE(page->previewMessages()->size(), qsizetype(kMessages));
    QVERIFY(!page->hasOlderPreview());
    // With nothing older left the button is gone altogether, not merely disabled.
    QVERIFY(!page->olderButton());
    QCOMPARE(page->shownPreviewRows().size(), kMessages);
    QCOMPARE(page->shownPreviewRows().first(), QStringLiteral("bob\nChapter note 55 <b>not bold</b>"));
    QCOMPARE(page->shownPreviewRows().last(), QStringLiteral("bob\nChapter note 1 <b>not bold</b>"));
}

// Covers both ways out of the note dialog. The request sent at the end stays pending on the
// server, and approvedMemberSeesNoPreview expects to find exactly that one.
void TestGroupRoad::requestToJoinIsPendingForTheOwner()
{
    GroupProfileScreen* page = openProfile(m_review);
    QVERIFY(page);
    QCOMPARE(page->requireReview(), std::optional<bool>(true));
    // joinFinished is emitted for a cancelled attempt too. The spy counts across the whole test: 1
    // after the cancel, 2 after the request is sent.
    QSignalSpy settled(page, &GroupProfileScreen::joinFinished);

    // Cancelling the note sends nothing.
    QTest::mouseClick(page->actionButton(), Qt::LeftButton);
    TextEntryDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = m_app->findChild<TextEntryDialog*>()) != nullptr && dialog->isVisible());
    QCOMPARE(dialog->params().title, QStringLiteral("Join Request Message"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_COMPARE(settled.size(), 1);
    QVERIFY(!page->requestPending());
    // Asks the server as bob, because the page alone could not show that nothing was sent. An
    // empty list means the cancelled note left no request behind.
    QVERIFY(ovtest::callGroupRouteAs(m_f->server(), QStringLiteral("/group/join_requests"), m_f->bob,
                                     OvJson{{"gid", m_review}})
                .empty());

    // With a note the request waits for bob.
    QTest::mouseClick(page->actionButton(), Qt::LeftButton);
    // The dialog is looked up afresh, since the cancelled one need not exist any longer; the
    // visibility check passes over one that is only hidden.
    QTRY_VERIFY((dialog = m_app->findChild<TextEntryDialog*>()) != nullptr && dialog->isVisible());
    QVERIFY(dialog->textEdit());
    QTest::keyClicks(dialog->textEdit(), QStringLiteral("I loved the last one"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(settled.size(), 2);
    QVERIFY(page->requestPending());
    QVERIFY(!page->isMember());
    QCOMPARE(page->actionButton()->text(), QStringLiteral("Application submitted, pending admin approval"));
    QVERIFY(!page->actionButton()->isEnabled());

    const OvJson requests = ovtest::callGroupRouteAs(m_f->server(), QStringLiteral("/group/join_requests"), m_f->bob,
                                                     OvJson{{"gid", m_review}});
    QVERIFY(requests.is_array());
    QCOMPARE(requests.size(), size_t(1));
    // The request must carry alice's uid, so bob sees who is asking as well as her note.
    QVERIFY(requests[0]["uid"] == OvJson(m_f->uid()));
    QCOMPARE(fromStd(requests[0]["message"].get<std::string>()), QStringLiteral("I loved the last one"));
    // Alice is no member yet: she cannot read the member list.
    QVERIFY(
        ovtest::callGroupRouteAs(m_f->server(), QStringLiteral("/group/members"), m_f->uid(), OvJson{{"gid", m_review}})
            .contains("error"));
}

void TestGroupRoad::directJoinMakesAMemberWhoOpensTheChat()
{
    GroupProfileScreen* page = openProfile(m_open);
    QVERIFY(page);
    QCOMPARE(page->requireReview(), std::optional<bool>(false));
    QVERIFY(!page->publicMessages());
    QSignalSpy settled(page, &GroupProfileScreen::joinFinished);
    QTest::mouseClick(page->actionButton(), Qt::LeftButton);
    QTRY_COMPARE(settled.size(), 1);
    // A dialog object may linger hidden from the earlier request test, so either its absence or
    // its being hidden proves that no note was asked for.
    QVERIFY(!m_app->findChild<TextEntryDialog*>() || !m_app->findChild<TextEntryDialog*>()->isVisible());
    // The page loads again as a member's.
    QTRY_VERIFY(page->isMember() && page->state() == GroupProfileScreen::State::content);
    QTRY_COMPARE(page->actionButton()->text(), QStringLiteral("Send Message"));
    QCOMPARE(page->memberCount(), std::optional<qint64>(2));
    QVERIFY(page->shownMemberChips().isEmpty());
    QVERIFY(page->shownPreviewRows().isEmpty());
    // The same route that answered alice with an error for the review group now gives her the
    // list, with bob and herself in it. The server therefore counts her as a member, not just the
    // page.
    const OvJson members =
        ovtest::callGroupRouteAs(m_f->server(), QStringLiteral("/group/members"), m_f->uid(), OvJson{{"gid", m_open}});
    QCOMPARE(members["members"].size(), size_t(2));
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("group-profile-member"));

    QTest::mouseClick(page->actionButton(), Qt::LeftButton);
    // The one action button changes its job with membership: the click that joined before now
    // leads to the conversation, whose address is "G" followed by the group id.
    QTRY_COMPARE(m_app->router()->currentLocation(), QStringLiteral("/chat/G") + QString::number(m_open));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->findChild<ChatDetailScreen*>(), 10000);
}

void TestGroupRoad::approvedMemberSeesNoPreview()
{
    // Bob lets alice in; her page of the group with public messages is now a member's.
    const OvJson requests = ovtest::callGroupRouteAs(m_f->server(), QStringLiteral("/group/join_requests"), m_f->bob,
                                                     OvJson{{"gid", m_review}});
    // Holds only if the earlier request test ran and left its single request; its rid is what the
    // approval below refers to.
    QCOMPARE(requests.size(), size_t(1));
    ovtest::callGroupRouteAs(m_f->server(), QStringLiteral("/group/handle_join_request"), m_f->bob,
                             OvJson{{"rid", requests[0]["rid"]}, {"approved", true}});
    // The approval notice reaches her client, which lists the group.
    const QString roomId = QStringLiteral("G%1").arg(m_review);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(ChatDataService::instance().list().rooms().cbegin(),
                                         ChatDataService::instance().list().rooms().cend(),
                                         [&](const ChatRoom& room) { return room.id == roomId; }),
                             10000);
    // Opened only after the room is listed, so the page check does not race the approval notice.
    GroupProfileScreen* page = openProfile(m_review);
    QVERIFY(page);
    QVERIFY(page->isMember());
    QVERIFY(page->publicMessages());
    QCOMPARE(page->memberCount(), std::optional<qint64>(2));
    QCOMPARE(page->actionButton()->text(), QStringLiteral("Send Message"));
    QVERIFY(page->shownMemberChips().isEmpty());
    QVERIFY(page->shownPreviewRows().isEmpty());
    // Public messages are still on for this group, yet the card is not even created: membership
    // decides, not the setting.
    QVERIFY(!page->findChild<QWidget*>(QStringLiteral("groupProfilePreviewCard")));
}

GroupSearchScreen* TestGroupRoad::openSearch()
{
    m_app->router()->go(QStringLiteral("/chat"));
    m_app->router()->push(QStringLiteral("/group/search"));
    GroupSearchScreen* page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = m_app->findChild<GroupSearchScreen*>()) && page->isVisible(); }, 10000);
    return page && page->isVisible() ? page : nullptr;
}

// Replaces the field's text, presses Enter and waits until the search has settled. The spy is set
// up before any key is sent, so even a search that finishes at once is noticed. Blank text must
// settle too, since the caller also passes three spaces.
void TestGroupRoad::searchFor(GroupSearchScreen* page, const QString& text)
{
    QSignalSpy settled(page, &GroupSearchScreen::searchSettled);
    QLineEdit* edit = page->searchField()->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    // Typing an empty string sends no keys and would leave the old, merely selected text in place,
    // so it is cleared by hand.
    if (text.isEmpty()) edit->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!settled.isEmpty());
}

void TestGroupRoad::searchFindsByNumberHexAndName()
{
    GroupSearchScreen* page = openSearch();
    QVERIFY(page);
    QCOMPARE(page->emptyState()->titleLabel()->text(), QStringLiteral("Start searching for groups"));

    searchFor(page, QString::number(m_review));
    QCOMPARE(page->results().size(), 1);
    QCOMPARE(page->results().first().value(QStringLiteral("groupname")).toString(), QStringLiteral("Reading circle"));
    QCOMPARE(GroupSearchScreen::joinLabel(page->results().first()), QStringLiteral("Open to join"));

    searchFor(page, QStringLiteral("0x1F"));
    QCOMPARE(page->results().size(), 1);
    QCOMPARE(GroupValues::wholeNumber(page->results().first().value(QStringLiteral("gid"))),
             std::optional<qint64>(kHarbour));
    // This group has no policy set and reads "Approval required", while the review group, with its
    // policy switched on, reads "Open to join" although it reviews requests.
    QCOMPARE(GroupSearchScreen::joinLabel(page->results().first()), QStringLiteral("Approval required"));

    // Matches a word inside "Open kitchen", so names are found by part and need not be typed from
    // the start.
    searchFor(page, QStringLiteral("kitchen"));
    QCOMPARE(page->results().size(), 1);
    QCOMPARE(page->rows().size(), 1);
    QCOMPARE(page->results().first().value(QStringLiteral("groupname")).toString(), QStringLiteral("Open kitchen"));

    // An id nobody holds, and a name nobody has.
    searchFor(page, QStringLiteral("99999"));
    QVERIFY(page->results().isEmpty());
    QCOMPARE(page->emptyState()->titleLabel()->text(), QStringLiteral("No groups found"));
    searchFor(page, QStringLiteral("   "));
    QCOMPARE(page->emptyState()->titleLabel()->text(), QStringLiteral("Start searching for groups"));
    // A blank query brings back the starting state and forgets the previous search, so the page
    // does not claim that no groups were found.
    QVERIFY(!page->hasSearched());

    // The arrow button runs the field's text as Enter does.
    page->searchField()->lineEdit()->selectAll();
    QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("a"));
    QSignalSpy settled(page, &GroupSearchScreen::searchSettled);
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(!settled.isEmpty());
    // The letter "a" occurs in both of these names but not in "Open kitchen", so the count also
    // shows that the third group was filtered out.
    QCOMPARE(page->results().size(), 2); // "Reading circle" and "Harbour watch"
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("group-search"));
}

void TestGroupRoad::searchRowOpensTheProfile()
{
    GroupSearchScreen* page = openSearch();
    QVERIFY(page);
    searchFor(page, QStringLiteral("Harbour"));
    QCOMPARE(page->rows().size(), 1);
    QTest::mouseClick(page->rows().first(), Qt::LeftButton);
    GroupProfileScreen* profile = nullptr;
    // This wait covers only the page's existence; its name and button are read after the content
    // state is reached below.
    QTRY_VERIFY_WITH_TIMEOUT((profile = m_app->findChild<GroupProfileScreen*>()) != nullptr, 10000);
    QCOMPARE(profile->numericGid(), kHarbour);
    QTRY_VERIFY_WITH_TIMEOUT(profile->state() == GroupProfileScreen::State::content, 10000);
    QCOMPARE(profile->displayName(), QStringLiteral("Harbour watch"));
    // Seed groups take requests but no direct joins: invite only.
    QCOMPARE(profile->actionButton()->text(), QStringLiteral("Invite only"));
    QVERIFY(!profile->actionButton()->isEnabled());
    // Its close button goes back to the search.
    QTest::mouseClick(profile->closeButton(), Qt::LeftButton);
    // The search page stays alive under the profile with its rows, which is why the same page
    // pointer can be clicked again afterwards.
    QTRY_COMPARE(m_app->router()->currentLocation(), QStringLiteral("/group/search"));

    // Esc leaves it as well; a pull runs the field's text again.
    QTest::mouseClick(page->rows().first(), Qt::LeftButton);
    QTRY_COMPARE(m_app->router()->currentLocation(), QStringLiteral("/group/") + QString::number(kHarbour));
    QTRY_VERIFY((profile = m_app->findChild<GroupProfileScreen*>()) != nullptr && profile->isVisible());
    QTest::keyClick(profile, Qt::Key_Escape);
    QTRY_COMPARE(m_app->router()->currentLocation(), QStringLiteral("/group/search"));
    page->searchField()->lineEdit()->selectAll();
    QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("kitchen"));
    // The new text was typed without Enter and the spy starts after that, so the signal awaited
    // below comes from the pull.
    QSignalSpy settled(page, &GroupSearchScreen::searchSettled);
    // A pull: the wheel turned up past the list's top.
    QWidget* viewport = page->pullToRefresh()->scrollArea()->viewport();
    // Three wheel notches upwards, 120 units each. They go straight to the viewport, where the
    // scroll area takes its wheel input.
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(0, 0), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }
    QTRY_VERIFY(!settled.isEmpty());
    // The last search listed only "Harbour watch", so finding the kitchen here proves that the
    // pull read the field's current text and did not repeat the old query.
    QCOMPARE(page->results().size(), 1);
    QCOMPARE(page->results().first().value(QStringLiteral("groupname")).toString(), QStringLiteral("Open kitchen"));
}

void TestGroupRoad::createRefusesLongNamesAndListsTheNewGroup()
{
    m_app->router()->go(QStringLiteral("/chat"));
    ChatListScreen* list = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((list = m_app->findChild<ChatListScreen*>()) != nullptr, 10000);
    const qsizetype groupsBefore = m_f->server().data().groups().size();
    // The result is kept because it becomes ready only when the creation page is done; waiting on
    // it later tells when the server can be examined.
    auto opened = list->createGroup();
    GroupCreateScreen* page = nullptr;
    QTRY_VERIFY((page = m_app->findChild<GroupCreateScreen*>()) != nullptr && page->isVisible());
    QVERIFY(!page->directJoinSwitch()->isChecked());
    QVERIFY(page->reviewSwitch()->isChecked());
    // createSettled is emitted for refused names too, which lets the test wait for each refusal
    // before it looks at the server's group count.
    QSignalSpy settled(page, &GroupCreateScreen::createSettled);

    // Spaces only, then 51 characters: refused here, nothing sent.
    page->nameField()->setText(QStringLiteral("   "));
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    QTRY_COMPARE(settled.size(), 1);
    page->nameField()->setText(QString(51, u'n'));
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    QTRY_COMPARE(settled.size(), 2);
    QCOMPARE(m_f->server().data().groups().size(), groupsBefore);
    QVERIFY(page->isVisible());
    QVERIFY(page->createButton()->isEnabled());

    // 50 characters with spaces around them are accepted, trimmed.
    const QString name = QString(49, u'g') + u'!';
    page->nameField()->setText(QStringLiteral("  ") + name + QStringLiteral(" "));
    page->introductionEdit()->setPlainText(QStringLiteral("  A place for gardeners  "));
    QTest::qWait(200);
    ovtest::saveShot(*m_app, QStringLiteral("group-create"));
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(opened.isReady(), 10000);
    QCOMPARE(m_f->server().data().groups().size(), groupsBefore + 1);
    // The new group is taken from the end of the server's list; the count of one more than before
    // was checked first.
    const ovtest::TestGroup& created = m_f->server().data().groups().last();
    QCOMPARE(created.groupname, name);
    QCOMPARE(created.introduction, QStringLiteral("A place for gardeners"));
    QCOMPARE(created.ownerUid, m_f->uid());
    // The list reloads and shows the new group.
    const QString room = QStringLiteral("G") + QString::number(created.gid);
    // Fetches the rooms again on every call, so that each poll sees the list as it stands after a
    // reload.
    const auto listed = [&room] {
        const QList<ChatRoom>& rooms = ChatDataService::instance().list().rooms();
        return std::any_of(rooms.cbegin(), rooms.cend(), [&](const ChatRoom& r) { return r.id == room; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 10000);
}

void TestGroupRoad::serverRefusesNamesOutsideItsBounds()
{
    // The server checks too: a 51-character name sent past the page is refused.
    m_f->server().info()["max_group_name_length"] = 50;
    // Calls the API client directly, since the page would stop this name itself. A failed call is
    // turned into an empty optional, the same as an answer without an id.
    const std::optional<qint64> refused =
        ApiTestEnvironment::wait(OvApiClient::instance().groups().createGroup(
                                     m_f->uid(), AuthState::instance().password().value_or(QString()),
                                     QString(51, u'x'), QString(), QString(), false, true))
            .valueOr(std::nullopt);
    // Either form counts as a refusal: no id at all, or one that is not positive.
    QVERIFY(!refused || *refused <= 0);
    // The same call with one character fewer, 50 instead of 51, must succeed. This shows that the
    // length caused the refusal and not the credentials or another argument.
    const std::optional<qint64> accepted =
        ApiTestEnvironment::wait(OvApiClient::instance().groups().createGroup(
                                     m_f->uid(), AuthState::instance().password().value_or(QString()),
                                     QString(50, u'x'), QString(), QString(), false, true))
            .valueOr(std::nullopt);
    QVERIFY(accepted && *accepted > 0);
}

// The address begins with digits but is no number, so the page must not open group 12. It goes to
// the error state with the id 0 and still offers its retry button.
void TestGroupRoad::notANumberNeverAsksTheServer()
{
    m_app->router()->go(QStringLiteral("/chat"));
    m_app->router()->push(QStringLiteral("/group/12abc"));
    GroupProfileScreen* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = m_app->findChild<GroupProfileScreen*>()) != nullptr && page->isVisible(), 10000);
    QTRY_VERIFY(page->state() == GroupProfileScreen::State::error);
    QCOMPARE(page->numericGid(), 0);
    QVERIFY(page->retryButton()->isVisible());
}

// The .moc file included after this holds the meta-object code for the test class. It is needed
// here because a Q_OBJECT class is declared in a source file and not in a header.
ORVANE_TEST_MAIN(TestGroupRoad)
#include "tst_features_group_road.moc"
