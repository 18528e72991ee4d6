// Searching a long conversation in the composed program: alice's window on a
// room with bob whose history runs more than three pages back. The device
// holds the whole history, the view only its newest page. Ctrl+F opens the
// search over the conversation, a word of an old message finds it, and
// choosing the hit returns to the conversation with that message loaded,
// in view and flashing. Esc leaves the search without a jump; in Chinese
// the page speaks Chinese. With ORVANE_SHOT_DIR set the frames are saved there.
#include "support/conversation_road.h"
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_jumps.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_search_messages_screen.h"
#include "features/conversation/chat_selection_controller.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/empty_state.h"
#include "ui/ov_search_field.h"
#include "ui/text_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QTest>

namespace {

// With pages of fifty the newest one covers messages 210 to 259. The message at kOldIndex, 12,
// lies in 10 to 59, four pages further back.
constexpr int kStoredMessages = 260; // five pages of fifty and a bit
// Must stay well below 210, or the message would be in view from the start and no jump would have
// to load anything.
constexpr int kOldIndex = 12;

} // namespace

// The slots run in declaration order on one window and one seeded room. Setup leaves the app with
// the full history stored and the newest page in view. The first test needs exactly that, because
// its jump loads older pages and so changes the view for the tests after it. Each test closes the
// search it opened, so the next one starts from the plain conversation.
class TestRoomSearchRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ctrlFFindsAnOldMessageAndJumpsToIt();
    void escLeavesTheSearchWithoutAJump();
    void chineseSearchPage();
    void escClosesTheSearchBeforeTheSelection();

private:
    // Searches the window's widget tree and does not ask the router, so it depends on the
    // conversation page staying alive under the search.
    ChatDetailScreen* chat() const { return m_app->findChild<ChatDetailScreen*>(); }
    ChatSearchMessagesScreen* openSearch();
    void shot(const QString& name) const { ovtest::saveShot(*m_app, name); }

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    // A message's position here is its seeding number, so at(kOldIndex) is the id of the one to
    // find.
    QList<qint64> m_mids; // oldest first
};

void TestRoomSearchRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    // Puts the first message 260 * 60 + 3600 = 19200 seconds back. With one message a minute the
    // last is 259 * 60 = 15540 seconds later, so it is still 3660 seconds old and none lies in the
    // future.
    const double start = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kStoredMessages * 60.0 - 3600;
    for (int i = 0; i < kStoredMessages; ++i) {
        QString text = QStringLiteral("Message %1").arg(i);
        // The sole text with "lighthouse" or "fish" in it, which is why the searches below can
        // expect this one message.
        if (i == kOldIndex) text = QStringLiteral("Remember the lighthouse keeper's recipe for fish soup?");
        // Every fourth message is alice's own: 0, 4, 8, 12 and so on. The one to find is number
        // 12, so it is hers.
        if (i % 4 == 0) {
            ovtest::TestMessage own;
            own.room = m_f->bobRoom();
            own.senderUid = m_f->uid();
            own.content = text;
            own.time = start + i * 60.0;
            m_mids << m_f->server().data().addMessage(own);
        } else {
            m_mids << m_f->addFromBob(text, start + i * 60.0);
        }
    }
    // Read back once on this device: every page is stored, the cache holds the newest.
    ChatDataService& data = ChatDataService::instance();
    const QString room = m_f->bobRoom();
    QCoro::waitFor(data.history().refreshMessagesForContact(room));
    // Kept as a copy, because loading older pages makes the cached list grow.
    const QList<ChatMessage> newest = data.history().getMessages(room);
    QVERIFY(!newest.isEmpty());
    // Stops as soon as no older messages are left. After the newest fifty, 210 remain, which is
    // five more loads, so the limit of ten just guards against an endless loop.
    for (int page = 0; page < 10; ++page) {
        if (!QCoro::waitFor(data.history().loadOlderMessages(room)).hasMore) break;
    }
    // Proves that the whole history came through before the cache is cut back.
    QVERIFY(data.history().getMessages(room).size() >= kStoredMessages);
    // Shrinks the cache to the newest page. Without this the old message would already be loaded,
    // and the jump would have nothing to fetch.
    data.history().setMessages(room, newest);

    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    QVERIFY(scenario::openConversation(*m_app, room));
}

void TestRoomSearchRoad::cleanupTestCase()
{
    // The window goes first, while the server it uses is still running.
    m_app.reset();
    m_f.reset();
}

// Opens the search with the shortcut, pressed in the message input where a user would be typing.
// Returns null if the page did not open or its field did not get the focus within two seconds, so
// callers check the result before typing.
ChatSearchMessagesScreen* TestRoomSearchRoad::openSearch()
{
    QLineEdit* input = nullptr;
    chat()->inputBar()->field()->setFocus();
    QTest::keyClick(chat()->inputBar()->field(), Qt::Key_F, Qt::ControlModifier);
    ChatSearchMessagesScreen* search = chat()->messageSearch();
    if (!search || !search->isVisible()) return nullptr;
    input = search->searchField()->lineEdit();
    (void)QTest::qWaitFor([input] { return input->hasFocus(); }, 2000);
    // Checks the focus itself, which is why the result of the wait above can be dropped.
    return input->hasFocus() ? search : nullptr;
}

void TestRoomSearchRoad::ctrlFFindsAnOldMessageAndJumpsToIt()
{
    const qint64 target = m_mids.at(kOldIndex);
    // Looking up a row needs just the server id, so the rest of the message stays empty.
    ChatMessage wanted;
    wanted.mid = target;
    // The old message is not in the view: it lies pages back.
    QCOMPARE(chat()->jumps()->indexOfMessage(wanted), -1);

    // The guarded pointer turns null when the page is destroyed, so waiting for !search means the
    // page is really gone and not merely hidden.
    QPointer<ChatSearchMessagesScreen> search = openSearch();
    QVERIFY(search);
    // The search covers the whole conversation page.
    QCOMPARE(search->geometry(), chat()->rect());
    QCOMPARE(search->bodyPage(), QStringLiteral("prompt"));
    QCOMPARE(search->promptState()->titleLabel()->text(), QStringLiteral("Enter keywords to search messages"));
    shot(QStringLiteral("room-search-1-open"));

    // Typed in capitals while the message has small letters, so a hit shows that case is ignored.
    QTest::keyClicks(search->searchField()->lineEdit(), QStringLiteral("LIGHTHOUSE"));
    // Not searching is also true before the search has begun, so the wait asks for results as
    // well.
    QTRY_VERIFY_WITH_TIMEOUT(!search->isSearching() && !search->results().isEmpty(), 10000);
    QCOMPARE(search->results().size(), 1);
    QCOMPARE(search->results().first().mid, std::optional<qint64>(target));
    QListWidget* list = search->resultList();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->itemWidget(list->item(0))->findChild<QLabel*>(QStringLiteral("chatSearchHitSender"))->text(),
             search->results().first().senderName.value_or(QStringLiteral("Other")));
    shot(QStringLiteral("room-search-2-hits-en"));

    // Taken just before the click, so the difference further down counts the history requests of
    // the jump alone.
    const int requests = m_f->server().requestCount(QStringLiteral("/message/history"));
    // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not to
    // the list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0)).center());
    QTRY_VERIFY(!search);
    QVERIFY(!chat()->messageSearch());
    QVERIFY(m_app->router()->currentLocation().startsWith(QStringLiteral("/chat/U")));
    // Older pages came in until the message was there; it is in view and flashing.
    QTRY_VERIFY_WITH_TIMEOUT(!chat()->controller()->isJumpingToMessage() && chat()->jumps()->flashMid() == target,
                             15000);
    // Shows that the jump went to the server for older pages. The bound is lower than the four
    // pages worked out above, so the exact paging is not fixed here.
    QVERIFY(m_f->server().requestCount(QStringLiteral("/message/history")) - requests >= 3);
    const int row = chat()->jumps()->indexOfMessage(wanted);
    QVERIFY(row >= 0);
    MessageListView* view = chat()->messageList();
    const QRect rect = view->visualRect(view->listModel()->index(row));
    // It is enough for part of the row to be in the viewport. On failure the row's top position is
    // printed.
    QVERIFY2(view->viewport()->rect().intersects(rect), qPrintable(QStringLiteral("row at %1").arg(rect.top())));
    shot(QStringLiteral("room-search-3-jumped"));
}

void TestRoomSearchRoad::escLeavesTheSearchWithoutAJump()
{
    // The flash from the previous test's jump has to end first, or it would look like one caused
    // by this search.
    QTRY_VERIFY_WITH_TIMEOUT(!chat()->jumps()->flashMid(), 5000);
    QPointer<ChatSearchMessagesScreen> search = openSearch();
    QVERIFY(search);
    // The text would match several messages. Esc follows at once, without a wait for results, so
    // leaving must work whatever state the search is in.
    QTest::keyClicks(search->searchField()->lineEdit(), QStringLiteral("Message 25"));
    QTest::keyClick(search->searchField()->lineEdit(), Qt::Key_Escape);
    QTRY_VERIFY(!search);
    // Still the conversation, nothing flashing, the input focused again.
    QVERIFY(m_app->router()->currentLocation().startsWith(QStringLiteral("/chat/U")));
    QVERIFY(!chat()->jumps()->flashMid());
    QVERIFY(!chat()->controller()->isJumpingToMessage());
    // Both sides of the comparison need the same pointer type, hence the cast.
    QTRY_COMPARE(m_app->focusWidget(), static_cast<QWidget*>(chat()->inputBar()->field()));
}

// The language is switched while the window is open, and the search page built afterwards must use
// it. It is set back to English at the end for the following test.
void TestRoomSearchRoad::chineseSearchPage()
{
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::Zh));
    QPointer<ChatSearchMessagesScreen> search = openSearch();
    QVERIFY(search);
    QCOMPARE(search->findChild<QLabel*>(QStringLiteral("chatSearchTitle"))->text(), QStringLiteral("搜索消息"));
    QCOMPARE(search->searchField()->lineEdit()->placeholderText(), QStringLiteral("搜索消息内容..."));
    QTest::keyClicks(search->searchField()->lineEdit(), QStringLiteral("fish"));
    QTRY_VERIFY_WITH_TIMEOUT(!search->isSearching() && !search->results().isEmpty(), 10000);
    shot(QStringLiteral("room-search-4-hits-zh"));
    // Selecting everything makes the typing replace the query. Otherwise it would become
    // "fishzebra crossing".
    search->searchField()->lineEdit()->selectAll();
    QTest::keyClicks(search->searchField()->lineEdit(), QStringLiteral("zebra crossing"));
    QTRY_VERIFY_WITH_TIMEOUT(!search->isSearching(), 10000);
    // A search without hits has its own page, distinct from the "prompt" shown before anything is
    // typed.
    QCOMPARE(search->bodyPage(), QStringLiteral("empty"));
    QCOMPARE(search->noHitsState()->titleLabel()->text(), QStringLiteral("未找到相关消息"));
    shot(QStringLiteral("room-search-5-none-zh"));
    // Alt+Left has to close the search as Esc does, and the conversation must stay where it is.
    QTest::keyClick(search->searchField()->lineEdit(), Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY(!search);
    QVERIFY(m_app->router()->currentLocation().startsWith(QStringLiteral("/chat/U")));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

// Both the search and selection mode react to Esc, and the search lies on top, so one key press
// must end the search alone.
void TestRoomSearchRoad::escClosesTheSearchBeforeTheSelection()
{
    const QList<ChatMessage>& rows = chat()->messageList()->listModel()->messages();
    QVERIFY(!rows.isEmpty());
    chat()->controller()->selection()->enterSelection(rows.last());
    QVERIFY(chat()->controller()->selection()->isSelectionMode());
    // Opened by a direct call instead of Ctrl+F, so the focus is not moved to the message input
    // while a message is selected.
    QPointer<ChatSearchMessagesScreen> search = chat()->openMessageSearch();
    QVERIFY(search);
    QTRY_VERIFY(search->searchField()->lineEdit()->hasFocus());
    QTest::keyClick(search->searchField()->lineEdit(), Qt::Key_Escape);
    QTRY_VERIFY(!search);
    // The first Esc closed the search; selection mode waits for its own.
    QVERIFY(chat()->controller()->selection()->isSelectionMode());
    // Ends selection mode by call, so the conversation is left in its normal state.
    chat()->controller()->selection()->exitSelection();
    QVERIFY(!chat()->controller()->selection()->isSelectionMode());
}

ORVANE_TEST_MAIN(TestRoomSearchRoad)
#include "tst_features_room_search_road.moc"
