// Searching over the composed program: alice and bob exchange messages about
// a hike, then alice opens search from the conversation list, types one word
// and finds a user, a public group and bob's message in the three tabs; the
// message opens its conversation. The same search in Chinese. With
// ORVANE_SHOT_DIR set the tabs are saved as frames.
#include "support/conversation_road.h"
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/global_chat_search_screen.h"
#include "features/conversation/mention_text_field.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/universal_search_screen.h"
#include "models/settings_service.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/ui_probes.h"
#include "ui/ov_search_field.h"
#include "ui/text_controller.h"

#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

namespace {

using uiprobe::shownWidget;

} // namespace

// Drives a running app against a test server with simulated keys and clicks, in slots that Qt Test
// runs in the order they are declared. The order matters: initTestCase seeds a user, a group and a
// first message and opens bob's conversation, aliceAndBobTalk adds the two messages that the later
// searches must find, and chineseFrames searches the same data again in a new app. The slots share
// m_f, m_app and m_bob. Waits keep the event loop running until a widget or result shows up, since
// pages and network replies arrive later than the input.
class TestSearchRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void aliceAndBobTalk();
    void searchFindsUserGroupAndMessage();
    void allConversationsSearchOverTheWindow();
    void chineseFrames();

private:
    ChatDetailScreen* chat() const { return scenario::visibleChat(*m_app); }
    bool chatShows(const QString& text) const;
    UniversalSearchScreen* openSearchFromList();
    void searchAndSaveTabs(UniversalSearchScreen* search, const QString& suffix);

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    wspeer::Peer m_bob;
    qint64 m_runner = -1;
};

void TestSearchRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));
    scenario::quietFirstRunPrompts();
    m_runner = m_f->server().addUser(QStringLiteral("trailrunner"), QStringLiteral("runner-password"));
    QVERIFY(m_runner > 0);
    // The runner owns the crew and bob is in it, but alice is not, so the search has to find a
    // group she has not joined. The capital T in the name also means that the lower-case query
    // must match regardless of case.
    ovtest::TestGroup crew;
    crew.groupname = QStringLiteral("Trail crew");
    crew.introduction = QStringLiteral("Weekend hikes around the lakes");
    crew.ownerUid = m_runner;
    crew.members = {m_runner, m_f->bob};
    QVERIFY(m_f->server().data().addGroup(crew) > 0);
    // A first word from bob, so the conversation is on alice's list.
    m_f->addFromBob(QStringLiteral("Hi alice"), double(QDateTime::currentSecsSinceEpoch()) - 300);
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());

    composeApplication();
    m_app = scenario::openConnectedApp(QSize(1100, 760));
    QVERIFY(m_app);
    QVERIFY(scenario::openConversation(*m_app, m_f->bobRoom()));
}

void TestSearchRoad::cleanupTestCase()
{
    // The app goes first, while the server it talks to is still there.
    m_app.reset();
    m_f.reset();
}

// Looks for an exact text match in the rows the model holds, whether or not they are scrolled into
// view. Returns false when no conversation is visible, so it can be polled while a page is still
// opening.
bool TestSearchRoad::chatShows(const QString& text) const
{
    if (!chat()) return false;
    const MessageListModel* model = chat()->messageList()->listModel();
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (model->messageAt(row).text == text) return true;
    }
    return false;
}

void TestSearchRoad::aliceAndBobTalk()
{
    ChatInputBar* bar = chat()->inputBar();
    bar->field()->setFocus();
    QTest::keyClicks(bar->field(), QStringLiteral("Are we hiking tomorrow?"));
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    // Bob's own connection must receive the question, which shows that it went through the server
    // and fixes the order before he answers.
    QVERIFY(m_bob.waitForMessage(QStringLiteral("Are we hiking tomorrow?")));

    // A direct message is addressed by U and the user's id, so for uid 7 the target is U7.
    m_bob.sendText(QStringLiteral("U") + QString::number(m_f->uid()), QStringLiteral("Yes, meet at the trail at nine"),
                   QStringLiteral("bob-trail-1"));
    QTRY_VERIFY_WITH_TIMEOUT(chatShows(QStringLiteral("Yes, meet at the trail at nine")), 10000);
}

// Returns null on a timeout and leaves the check to the caller: QVERIFY returns without a value,
// so it cannot be used in a function that returns a pointer.
UniversalSearchScreen* TestSearchRoad::openSearchFromList()
{
    QToolButton* button = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (button = shownWidget<QToolButton>(QStringLiteral("searchButton"))) != nullptr; }, 10000);
    if (!button) return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    UniversalSearchScreen* search = nullptr;
    (void)QTest::qWaitFor([&] { return (search = shownWidget<UniversalSearchScreen>()) != nullptr; }, 5000);
    return search;
}

// Types into an open search page, checks the three result sets and saves a frame of each tab. A
// failed check leaves only this helper, not the calling test. When it runs to its end the messages
// tab is selected, which searchFindsUserGroupAndMessage relies on.
void TestSearchRoad::searchAndSaveTabs(UniversalSearchScreen* search, const QString& suffix)
{
    QTRY_VERIFY(search->isConfigLoaded());
    QTest::qWait(400); // the page transition
    // wait() needs a signal that comes after it is called, and the loading flag is then polled as
    // well, so the results are read only when the search is at rest.
    QSignalSpy settled(search, &UniversalSearchScreen::searchSettled);
    QTest::keyClicks(search->searchField()->lineEdit(), QStringLiteral("trail"));
    QVERIFY(settled.wait(5000));
    QTRY_VERIFY(!search->isLoading());
    QCOMPARE(search->users().size(), 1);
    QCOMPARE(search->users().first().username, QStringLiteral("trailrunner"));
    QCOMPARE(search->groups().size(), 1);
    QCOMPARE(search->groups().first().groupName, QStringLiteral("Trail crew"));
    QVERIFY(!search->localResults().isEmpty());
    // Of the messages exchanged only bob's answer contains trail: neither "Hi alice" nor "Are we
    // hiking tomorrow?" does. So every hit must be that text in bob's room.
    for (const LocalMessageSearchResult& hit : search->localResults()) {
        QCOMPARE(hit.roomId, m_f->bobRoom());
        QCOMPARE(hit.message().value().text, QStringLiteral("Yes, meet at the trail at nine"));
    }

    QTabBar* tabs = search->tabBar();
    QCOMPARE(tabs->count(), 3);
    // Follows the tab order; the count of 3 checked above keeps names.at(i) in range. With i = 2
    // and the suffix en the frame is search-road-messages-en.
    const QStringList names{QStringLiteral("users"), QStringLiteral("groups"), QStringLiteral("messages")};
    for (int i = 0; i < tabs->count(); ++i) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
        QCOMPARE(tabs->currentIndex(), i);
        QTest::qWait(200);
        ovtest::saveShot(*m_app, QStringLiteral("search-road-") + names.at(i) + u'-' + suffix);
    }
}

void TestSearchRoad::searchFindsUserGroupAndMessage()
{
    UniversalSearchScreen* search = openSearchFromList();
    QVERIFY(search);
    QCOMPARE(m_app->router()->currentPath(), QStringLiteral("/search"));
    QTRY_VERIFY(search->searchField()->lineEdit()->hasFocus());
    searchAndSaveTabs(search, QStringLiteral("en"));

    // The message row opens its conversation.
    QListWidget* messages = search->list(UniversalSearchScreen::Tab::messages);
    QVERIFY(messages->isVisible());
    // Titled with the conversation's name, not its id.
    QCOMPARE(messages->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("bob"));
    // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
    // list widget.
    QTest::mouseClick(messages->viewport(), Qt::LeftButton, {}, messages->visualItemRect(messages->item(0)).center());
    QTRY_COMPARE(m_app->router()->currentLocation(), QStringLiteral("/chat/") + m_f->bobRoom());
    QTRY_VERIFY(chat() && chatShows(QStringLiteral("Yes, meet at the trail at nine")));
    QTRY_VERIFY(!shownWidget<UniversalSearchScreen>());

    // Search again, and back leaves it.
    search = openSearchFromList();
    QVERIFY(search);
    QTest::qWait(400);
    QTest::mouseClick(search->backButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownWidget<UniversalSearchScreen>());
    QCOMPARE(m_app->router()->currentLocation(), QStringLiteral("/chat/") + m_f->bobRoom());

    // Esc in the field leaves too.
    search = openSearchFromList();
    QVERIFY(search);
    QTest::qWait(400);
    QTRY_VERIFY(search->searchField()->lineEdit()->hasFocus());
    QTest::keyClick(search->searchField()->lineEdit(), Qt::Key_Escape);
    QTRY_VERIFY(!shownWidget<UniversalSearchScreen>());
    QCOMPARE(m_app->router()->currentLocation(), QStringLiteral("/chat/") + m_f->bobRoom());
}

void TestSearchRoad::allConversationsSearchOverTheWindow()
{
    // The coroutine starts as soon as it is called and shows the screen, then finishes once a row
    // is picked. It is kept here and awaited only after the click, as waiting now would block
    // before anything could be picked.
    QCoro::Task<std::optional<LocalMessageSearchResult>> opened = GlobalChatSearchScreen::open(m_app.get());
    GlobalChatSearchScreen* screen = nullptr;
    QTRY_VERIFY((screen = shownWidget<GlobalChatSearchScreen>()) != nullptr);
    QTRY_VERIFY(screen->searchField()->lineEdit()->hasFocus());
    QSignalSpy settled(screen, &GlobalChatSearchScreen::searchSettled);
    QTest::keyClicks(screen->searchField()->lineEdit(), QStringLiteral("hiking"));
    QVERIFY(settled.wait(5000));
    // Only alice's question has the word hiking; bob's greeting and answer do not.
    QCOMPARE(screen->resultList()->count(), 1);
    QTest::qWait(200);
    ovtest::saveShot(*m_app, QStringLiteral("search-road-all-conversations-en"));
    QListWidget* list = screen->resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    const std::optional<LocalMessageSearchResult> hit = QCoro::waitFor(opened);
    QVERIFY(hit);
    QCOMPARE(hit->roomId, m_f->bobRoom());
    QCOMPARE(hit->message().value().text, QStringLiteral("Are we hiking tomorrow?"));
    QTRY_VERIFY(!shownWidget<GlobalChatSearchScreen>());
    // The page under it is as it was.
    QCOMPARE(m_app->router()->currentLocation(), QStringLiteral("/chat/") + m_f->bobRoom());
}

void TestSearchRoad::chineseFrames()
{
    // Closed before the new app is built: a plain assignment would build the second app while the
    // first was still alive. The server and its messages stay in m_f, so nothing has to be sent
    // again.
    m_app.reset();
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("zh"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::Zh));
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    m_app->router()->go(QStringLiteral("/chat"));
    QTest::qWait(400);
    UniversalSearchScreen* search = openSearchFromList();
    QVERIFY(search);
    QCOMPARE(search->tabBar()->tabText(0), QStringLiteral("用户"));
    searchAndSaveTabs(search, QStringLiteral("zh"));
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

ORVANE_TEST_MAIN(TestSearchRoad)
#include "tst_features_search_road.moc"
