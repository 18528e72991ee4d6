// The in-conversation search page: which messages match and in what order,
// the hit's time text, and the page against the real chat data and test
// server: the debounce, clearing, a search overtaken by a newer one, a room
// known only to the server, the sender fallback and the way back.
#include "support/conversation_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/conversation/chat_search_messages_screen.h"
#include "ui/animated_progress_bar.h"
#include "ui/empty_state.h"
#include "ui/highlighted_text.h"
#include "ui/ov_search_field.h"
#include "ui/text_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// The offset gives both the id and the time, so a larger one is a newer message: 30 becomes "m30"
// at second 1700000030. Two messages with the same offset would share an id.
ChatMessage searchMsg(const QString& text, qint64 secondsAfter, std::optional<QString> sender = std::nullopt)
{
    ChatMessage m;
    m.id = QStringLiteral("m%1").arg(secondsAfter);
    m.text = text;
    m.timestamp = QDateTime::fromSecsSinceEpoch(1700000000 + secondsAfter, Qt::UTC);
    m.senderName = std::move(sender);
    return m;
}

} // namespace

// Qt Test runs the slots in the order declared here, all on one fixture and one host window. What
// a slot adds stays for the later ones: the nine-day-old message remains on the server and the
// narwhal message is put into the cached history, so a new text should not contain a word that
// another test counts.
class TestRoomSearch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void matching_data();
    void matching();
    void timeText_data();
    void timeText();
    void typingSearchesOnceAfterThePause();
    void clearingShowsThePromptAtOnce();
    void clearedSearchKeepsItsHitsAway();
    void senderWithoutNameIsOther();
    void backClosesWithoutAHit();

private:
    ChatSearchMessagesScreen* openScreen();
    void typeInto(ChatSearchMessagesScreen* screen, const QString& text);

    // Members are destroyed in reverse order, so the host window and the widgets it still owns go
    // before the fixture whose data they show.
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<QWidget> m_host;
};

void TestRoomSearch::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    // Set before a page is opened, because the tests compare English texts such as "1h ago" and
    // "Other".
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    // Only the server has these: the device holds nothing of the room.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    m_f->addFromBob(QStringLiteral("The walrus sang at dawn"), now - 3 * 3600);
    m_f->addFromBob(QStringLiteral("nothing to see"), now - 2 * 3600);
    // One hour old now and a little older when its row is read. The time text counts whole hours,
    // so "1h ago" holds until 7200 seconds have passed.
    m_f->addFromBob(QStringLiteral("A WALRUS again"), now - 3600);
    m_host = std::make_unique<QWidget>();
    m_host->resize(480, 640);
    m_host->show();
    // A child widget counts as visible only when its window is shown, and the progress bar checks
    // depend on that.
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestRoomSearch::matching_data()
{
    QTest::addColumn<QList<ChatMessage>>("messages");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    // The offsets 10, 20, 30, 5 are out of order on purpose. The three hits come back as 30, 10,
    // 5, which neither the list order nor its reverse would give.
    const QList<ChatMessage> room{searchMsg(QStringLiteral("Hello World"), 10), searchMsg(QStringLiteral("bye"), 20),
                                  searchMsg(QStringLiteral("hello again"), 30),
                                  searchMsg(QStringLiteral("say HELLO"), 5)};
    QTest::newRow("upper-case input finds lower-case text, newest first")
        << room << QStringLiteral("HELLO")
        << QStringList{QStringLiteral("hello again"), QStringLiteral("Hello World"), QStringLiteral("say HELLO")};
    QTest::newRow("the query is trimmed") << room << QStringLiteral("  bye  ") << QStringList{QStringLiteral("bye")};
    // An empty string is contained in every text, so a query that is blank after trimming needs
    // its own case; plain matching would return all four messages.
    QTest::newRow("blank query finds nothing") << room << QStringLiteral("   ") << QStringList{};
    QTest::newRow("no match") << room << QStringLiteral("walrus") << QStringList{};
    // The text is empty and only the type is set, so there is nothing for the query to be found
    // in.
    ChatMessage image = searchMsg(QString(), 40);
    image.type = MessageType::image;
    QTest::newRow("media match only through their text")
        << QList<ChatMessage>{image} << QStringLiteral("hello") << QStringList{};
}

void TestRoomSearch::matching()
{
    QFETCH(QList<ChatMessage>, messages);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QStringList texts;
    // The matching is static and takes its messages as an argument, so these rows need neither a
    // page nor the server.
    for (const ChatMessage& hit : ChatSearchMessagesScreen::matchingMessages(messages, query))
        texts << hit.text;
    QCOMPARE(texts, expected);
}

void TestRoomSearch::timeText_data()
{
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("expected");

    QTest::newRow("under a minute") << qint64(59) << true << QStringLiteral("刚刚");
    // A negative age puts the message two minutes after now. It reads as just now instead of
    // giving a negative count.
    QTest::newRow("in the future") << qint64(-120) << true << QStringLiteral("刚刚");
    // 359 seconds are five full minutes and 59 seconds; the count is cut off, not rounded up to 6.
    QTest::newRow("minutes") << qint64(5 * 60 + 59) << true << QStringLiteral("5分钟前");
    QTest::newRow("hours") << qint64(3 * 3600 + 10) << true << QStringLiteral("3小时前");
    QTest::newRow("a day") << qint64(86400) << true << QStringLiteral("1天前");
    // Seven days and one hour still count as 7 days. The switch to a date is checked with a
    // nine-day-old message in typingSearchesOnceAfterThePause.
    QTest::newRow("seven days") << qint64(7 * 86400 + 3600) << true << QStringLiteral("7天前");
    QTest::newRow("english minutes") << qint64(5 * 60) << false << QStringLiteral("5m ago");
    QTest::newRow("english just now") << qint64(1) << false << QStringLiteral("Just now");
}

void TestRoomSearch::timeText()
{
    QFETCH(qint64, secondsAgo);
    QFETCH(bool, chinese);
    QFETCH(QString, expected);
    // The formatter gets its present moment as an argument, so the expected texts do not depend on
    // when the test runs.
    const QDateTime now = QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::LocalTime);
    const AppLocalizations& l10n =
        AppLocalizations::forKind(chinese ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En);
    QCOMPARE(ChatSearchMessagesScreen::formatTime(now.addSecs(-secondsAgo), now, l10n), expected);
}

// The caller must not delete the page, which goes away by itself once dismissed. The tests
// therefore hold it in a QPointer, which turns null at that point.
ChatSearchMessagesScreen* TestRoomSearch::openScreen()
{
    ChatSearchMessagesScreen* screen = ChatSearchMessagesScreen::openOver(m_host.get(), m_f->bobRoom());
    return screen;
}

// Sends one key per character, so "wal" changes the field three times, as real typing would.
void TestRoomSearch::typeInto(ChatSearchMessagesScreen* screen, const QString& text)
{
    QTest::keyClicks(screen->searchField()->lineEdit(), text);
}

void TestRoomSearch::typingSearchesOnceAfterThePause()
{
    // Also: a hit older than seven days shows its month and day.
    const QDateTime nineDays = QDateTime::currentDateTime().addDays(-9);
    // Sent last but the oldest by its timestamp, so its place at the end of the hits shows that
    // they are sorted by time and not by arrival.
    m_f->addFromBob(QStringLiteral("walrus of old"), double(nineDays.toMSecsSinceEpoch()) / 1000.0);
    QPointer<ChatSearchMessagesScreen> screen = openScreen();
    QCOMPARE(screen->bodyPage(), QStringLiteral("prompt"));
    const int before = m_f->server().requestCount(QStringLiteral("/message/history"));
    typeInto(screen, QStringLiteral("wal"));
    // Searching from the first key on, and nothing loaded before the pause.
    QVERIFY(screen->isSearching());
    QVERIFY(screen->progressBar()->isVisible());
    QVERIFY(screen->hasPendingDebounce());
    QCOMPARE(screen->bodyPage(), QStringLiteral("list"));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/message/history")), before);
    // The searching state spans the typing pause and the load, so this one wait covers both.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isSearching(), 10000);
    // Three keys led to one request: each key within the pause put the search off instead of
    // adding another.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/message/history")) - before, 1);
    QVERIFY(!screen->progressBar()->isVisible());
    QStringList texts;
    for (const ChatMessage& hit : screen->results())
        texts << hit.text;
    // Found through the server's newest page; newest first.
    QCOMPARE(texts, (QStringList{QStringLiteral("A WALRUS again"), QStringLiteral("The walrus sang at dawn"),
                                 QStringLiteral("walrus of old")}));
    QCOMPARE(screen->resultList()->count(), 3);
    auto* first = screen->resultList()->itemWidget(screen->resultList()->item(0));
    QCOMPARE(first->findChild<QLabel*>(QStringLiteral("chatSearchHitTime"))->text(), QStringLiteral("1h ago"));
    const auto* excerpt = first->findChild<HighlightedText*>(QStringLiteral("chatSearchHitExcerpt"));
    QCOMPARE(excerpt->excerpt().text, QStringLiteral("A WALRUS again"));
    // In "A WALRUS again" the match begins at index 2, after "A" and the space, and is as long as
    // the query "wal". The excerpt keeps the capitals of the message.
    QCOMPARE(excerpt->excerpt().matchStart, 2);
    QCOMPARE(excerpt->excerpt().matchLength, 3);
    auto* last = screen->resultList()->itemWidget(screen->resultList()->item(2));
    // Month and day carry no leading zero, so 5 March reads "3/5".
    QCOMPARE(last->findChild<QLabel*>(QStringLiteral("chatSearchHitTime"))->text(),
             QStringLiteral("%1/%2").arg(nineDays.date().month()).arg(nineDays.date().day()));
    screen->dismiss();
}

void TestRoomSearch::clearingShowsThePromptAtOnce()
{
    QPointer<ChatSearchMessagesScreen> screen = openScreen();
    typeInto(screen, QStringLiteral("walrus"));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isSearching(), 10000);
    QCOMPARE(screen->bodyPage(), QStringLiteral("list"));
    QVERIFY(screen->searchField()->isClearButtonShown());
    QTest::mouseClick(screen->searchField()->clearButton(), Qt::LeftButton);
    // Compared directly after the click, without a retrying check: clearing must not wait for the
    // typing pause.
    QCOMPARE(screen->searchField()->lineEdit()->text(), QString());
    QCOMPARE(screen->bodyPage(), QStringLiteral("prompt"));
    QVERIFY(!screen->isSearching());
    QVERIFY(screen->results().isEmpty());

    // No hits: the placeholder that says so.
    typeInto(screen, QStringLiteral("zebra"));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isSearching(), 10000);
    QCOMPARE(screen->bodyPage(), QStringLiteral("empty"));
    QCOMPARE(screen->noHitsState()->titleLabel()->text(), QStringLiteral("No matching messages found"));
    screen->dismiss();
}

void TestRoomSearch::clearedSearchKeepsItsHitsAway()
{
    QPointer<ChatSearchMessagesScreen> screen = openScreen();
    typeInto(screen, QStringLiteral("walrus"));
    // The search starts (its load under way), then the field is cleared.
    QCoro::Task<> running = screen->executeSearch(QStringLiteral("walrus"));
    // Called while the first search is suspended in its load. An empty query has to drop that
    // search as well as the hits.
    screen->performSearch(QString());
    // The overtaken load must be allowed to finish first; the checks below would prove nothing if
    // its late result had not yet had a chance to be written.
    QCoro::waitFor(std::move(running));
    QVERIFY(screen->results().isEmpty());
    QVERIFY(!screen->isSearching());
    // An older search that ends after a newer one does not replace its hits.
    QCoro::Task<> older = screen->executeSearch(QStringLiteral("nothing"));
    // Both searches are started before either is awaited, so the older one is still unfinished
    // when the newer one begins.
    QCoro::Task<> newer = screen->executeSearch(QStringLiteral("dawn"));
    QCoro::waitFor(std::move(newer));
    QCoro::waitFor(std::move(older));
    QCOMPARE(screen->results().size(), 1);
    // The count alone would not tell the searches apart, since "nothing" also fits one of the
    // messages sent in initTestCase. The text shows whose hit stayed.
    QCOMPARE(screen->results().first().text, QStringLiteral("The walrus sang at dawn"));
    screen->dismiss();
}

void TestRoomSearch::senderWithoutNameIsOther()
{
    ChatDataService& data = ChatDataService::instance();
    QList<ChatMessage> cached = data.history().getMessages(m_f->bobRoom());
    ChatMessage anonymous = searchMsg(QStringLiteral("anonymous narwhal"), 50);
    // Replaces the helper's fixed time. At 30 seconds old, and with at most 10 seconds of waiting
    // for the search, the message stays under the minute that "Just now" covers.
    anonymous.timestamp = QDateTime::currentDateTimeUtc().addSecs(-30);
    anonymous.senderName.reset();
    cached << anonymous;
    // The whole list is handed back with the new message appended, so what was already cached for
    // the room is kept.
    data.history().setMessages(m_f->bobRoom(), cached);
    QPointer<ChatSearchMessagesScreen> screen = openScreen();
    typeInto(screen, QStringLiteral("NARWHAL"));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isSearching(), 10000);
    // This message was never given to the server, so the hit can only come from the cached
    // history.
    QCOMPARE(screen->resultList()->count(), 1);
    auto* row = screen->resultList()->itemWidget(screen->resultList()->item(0));
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("chatSearchHitSender"))->text(), QStringLiteral("Other"));
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("chatSearchHitTime"))->text(), QStringLiteral("Just now"));
    screen->dismiss();
}

void TestRoomSearch::backClosesWithoutAHit()
{
    // The back arrow, Esc in the field and Alt+Left each close the page with no hit.
    for (int way = 0; way < 3; ++way) {
        // Each way needs a page of its own, because closing destroys it.
        QPointer<ChatSearchMessagesScreen> screen = openScreen();
        QSignalSpy dismissed(screen.data(), &ChatSearchMessagesScreen::dismissed);
        QSignalSpy chosen(screen.data(), &ChatSearchMessagesScreen::messageChosen);
        QTRY_VERIFY(screen->searchField()->lineEdit()->hasFocus());
        if (way == 0)
            QTest::mouseClick(screen->backButton(), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(screen->searchField()->lineEdit(), Qt::Key_Escape);
        else
            QTest::keyClick(screen->searchField()->lineEdit(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(dismissed.count(), 1);
        QCOMPARE(chosen.count(), 0);
        // The page may already be gone here, so the pointer is tested before it is used. The next
        // line runs the event loop until the deletion has happened.
        QVERIFY(!screen || !screen->isVisible());
        QTRY_VERIFY(!screen);
    }
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated .moc has to be included
// after it.
ORVANE_TEST_MAIN(TestRoomSearch)
#include "tst_features_room_search.moc"
