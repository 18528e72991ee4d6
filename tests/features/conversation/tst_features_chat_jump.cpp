// Jumping to a message against the test server: a message pages back through
// older history until it is loaded and lands aligned and highlighted; the walk
// stops at the end of the history with a message, after thirty pages without
// one, and when the conversation closes; a tapped quote scrolls only to what is
// already loaded.
#include "support/conversation_test_fixture.h"
#include "support/signed_in_session.h"
#include "support/test_registry.h"

#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_jumps.h"
#include "features/conversation/conversation_screens.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "support/ui_probes.h"

#include <QScrollBar>
#include <QTest>

using convtest::Fixture;

namespace {

constexpr int kPage = 50;

int historyRequests(Fixture& f)
{
    return f.server().requestCount(QStringLiteral("/message/history"));
}

// count messages from bob, oldest first; their server ids in the same order.
QList<qint64> seed(Fixture& f, int count)
{
    const double start = static_cast<double>(QDateTime::currentSecsSinceEpoch()) - 10.0 * count - 1000;
    QList<qint64> mids;
    for (int i = 0; i < count; ++i)
        mids << f.addFromBob(QStringLiteral("message %1").arg(i), start + i * 10);
    return mids;
}

std::unique_ptr<ChatDetailScreen> open(Fixture& f)
{
    auto screen = std::make_unique<ChatDetailScreen>(f.bobRoom(), chatDetailServices(f.sessions));
    screen->resize(800, 600);
    screen->show();
    const bool ready = QTest::qWaitFor(
        [&] {
            // The sync and loading lines fold away above the list; a fold after the
            // jump would change the list's height under the landed row.
            return screen->controller()->room().has_value() && screen->controller()->newestPageLoaded() &&
                   !screen->controller()->isLoading() && screen->messageList()->listModel()->rowCount() > 0 &&
                   screen->banners()->height() == 0;
        },
        10000);
    return ready ? std::move(screen) : nullptr;
}

ChatMessage found(qint64 mid)
{
    ChatMessage message;
    message.id = QStringLiteral("found-%1").arg(mid);
    message.mid = mid;
    return message;
}

using uiprobe::snackbar;

// The row's top lies where 35 % of the free space is below the row.
bool aligned(MessageListView* list, int row)
{
    const QRect rect = list->visualRect(list->listModel()->index(row));
    const int free = list->viewport()->height() - rect.height();
    const int expected = static_cast<int>(std::lround(0.65 * free));
    if (std::abs(rect.top() - expected) <= 2) return true;
    qWarning().noquote() << QStringLiteral("row top %1, expected %2").arg(rect.top()).arg(expected);
    return false;
}

} // namespace

class TestFeaturesChatJump : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jumpPagesBackUntilTheMessageIsLoaded_data();
    void jumpPagesBackUntilTheMessageIsLoaded();
    void jumpEndsWithNotFound_data();
    void jumpEndsWithNotFound();
    void jumpStopsQuietlyAfterThirtyPages();
    void closingTheViewEndsTheWalk();
    void quoteTapScrollsOnlyToLoadedMessages();
};

void TestFeaturesChatJump::jumpPagesBackUntilTheMessageIsLoaded_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("pages");
    // 300 messages; the newest page holds 250..299.
    QTest::newRow("loaded") << 270 << 0;
    QTest::newRow("three pages back") << 120 << 3;
    QTest::newRow("four pages back") << 80 << 4;
}

void TestFeaturesChatJump::jumpPagesBackUntilTheMessageIsLoaded()
{
    QFETCH(int, target);
    QFETCH(int, pages);
    Fixture f;
    QVERIFY(f.startOnline());
    const QList<qint64> mids = seed(f, 300);
    auto screen = open(f);
    QVERIFY(screen);
    MessageListView* list = screen->messageList();
    QCOMPARE(list->listModel()->rowCount(), kPage);
    QTest::qWait(50);
    const int before = historyRequests(f);

    screen->jumps()->jumpToMessage(found(mids.at(target)));
    QTRY_VERIFY_WITH_TIMEOUT(
        !screen->controller()->isJumpingToMessage() && screen->jumps()->flashMid() == mids.at(target), 15000);
    QCOMPARE(historyRequests(f) - before, pages);
    const int row = screen->jumps()->indexOfMessage(found(mids.at(target)));
    QVERIFY(row >= 0);
    QCOMPARE(list->listModel()->messageAt(row).text, QStringLiteral("message %1").arg(target));
    QVERIFY(!list->followBottom());
    QVERIFY(aligned(list, row));
    QCOMPARE(snackbar(), QString());

    // The layout settles without pulling the list elsewhere; the highlight ends after 1.6 s.
    QTest::qWait(200);
    QVERIFY(aligned(list, screen->jumps()->indexOfMessage(found(mids.at(target)))));
    QTRY_COMPARE_WITH_TIMEOUT(screen->jumps()->flashMid(), std::nullopt, 3000);
}

void TestFeaturesChatJump::jumpEndsWithNotFound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("pages");
    // 120 messages: the newest page and two older ones (the last says there is no more).
    QTest::newRow("history ends without it") << "absent" << 2;
    QTest::newRow("recalled and not loaded") << "recalled" << 0;
    QTest::newRow("no server id and not loaded") << "pending" << 0;
}

void TestFeaturesChatJump::jumpEndsWithNotFound()
{
    QFETCH(QString, kind);
    QFETCH(int, pages);
    Fixture f;
    QVERIFY(f.startOnline());
    seed(f, 120);
    auto screen = open(f);
    QVERIFY(screen);
    QTest::qWait(50);
    const int before = historyRequests(f);

    ChatMessage message = found(987654321);
    if (kind == u"recalled") message.isDeleted = true;
    if (kind == u"pending") message.mid.reset();
    screen->jumps()->jumpToMessage(message);
    QTRY_COMPARE_WITH_TIMEOUT(snackbar(), QStringLiteral("No matching messages found"), 15000);
    QVERIFY(!screen->controller()->isJumpingToMessage());
    QCOMPARE(historyRequests(f) - before, pages);
    QCOMPARE(screen->jumps()->flashMid(), std::nullopt);
}

void TestFeaturesChatJump::jumpStopsQuietlyAfterThirtyPages()
{
    Fixture f;
    QVERIFY(f.startOnline());
    // The target lies 32 pages above the newest one.
    const QList<qint64> mids = seed(f, 33 * kPage);
    auto screen = open(f);
    QVERIFY(screen);
    QTest::qWait(50);
    const int before = historyRequests(f);

    screen->jumps()->jumpToMessage(found(mids.first()));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->controller()->isJumpingToMessage(), 60000);
    QTest::qWait(200);
    QCOMPARE(historyRequests(f) - before, ChatDetailJumps::kJumpMaxPages);
    QCOMPARE(snackbar(), QString());
    QCOMPARE(screen->jumps()->indexOfMessage(found(mids.first())), -1);
    // The loaded pages stay.
    QCOMPARE(screen->messageList()->listModel()->rowCount(), (ChatDetailJumps::kJumpMaxPages + 1) * kPage);
    QVERIFY(screen->controller()->hasMore());
}

void TestFeaturesChatJump::closingTheViewEndsTheWalk()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const QList<qint64> mids = seed(f, 600);
    auto screen = open(f);
    QVERIFY(screen);
    QTest::qWait(50);
    const int before = historyRequests(f);
    screen->jumps()->jumpToMessage(found(mids.first()));
    QTRY_VERIFY(historyRequests(f) > before);
    screen.reset();
    const int atClose = historyRequests(f);
    QTest::qWait(500);
    // At most the page in flight when the view closed; no other follows.
    QVERIFY(historyRequests(f) - atClose <= 1);
    QCOMPARE(snackbar(), QString());
}

void TestFeaturesChatJump::quoteTapScrollsOnlyToLoadedMessages()
{
    Fixture f;
    QVERIFY(f.startOnline());
    const QList<qint64> mids = seed(f, 120);
    auto screen = open(f);
    QVERIFY(screen);
    MessageListView* list = screen->messageList();
    QTest::qWait(50);
    const int before = historyRequests(f);
    QScrollBar* bar = list->verticalScrollBar();
    // Rows 70..119 are loaded; 90 lies far above the newest.

    // Not loaded: the highlight starts, nothing scrolls or loads.
    const int value = bar->value();
    screen->jumps()->scrollToQuotedMessage(mids.at(10));
    QCOMPARE(screen->jumps()->flashMid(), mids.at(10));
    QTest::qWait(400);
    QCOMPARE(bar->value(), value);
    QCOMPARE(historyRequests(f) - before, 0);

    // Loaded and far above: the list moves there (250 ms) and aligns the row.
    screen->jumps()->scrollToQuotedMessage(mids.at(90));
    QCOMPARE(screen->jumps()->flashMid(), mids.at(90));
    QTRY_VERIFY(!list->isAligning());
    const int row = screen->jumps()->indexOfMessage(found(mids.at(90)));
    QVERIFY(row >= 0);
    QVERIFY(aligned(list, row));
    QCOMPARE(historyRequests(f) - before, 0);
}

ORVANE_TEST_MAIN(TestFeaturesChatJump)
#include "tst_features_chat_jump.moc"
