// A long conversation in the composed program: alice's window on a room with
// bob that holds thousands of messages on the server. The room opens on its
// newest message having laid out only what fills the screen; reading back
// with the wheel pages older messages in above without moving what is read;
// a message bob sends meanwhile does not pull the list down, the back-to-bottom
// button does; what alice sends becomes sent in its own row. With
// ORVANE_SHOT_DIR set the frames are saved there.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_jumps.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"

#include <QLoggingCategory>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace {

constexpr int kStored = 3000;

// One notch of the wheel upwards over the list.
void wheelUp(MessageListView* list)
{
    QWidget* viewport = list->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &event);
}

} // namespace

class TestLongRoom : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void opensOnTheNewestLayingOutOnlyTheScreen();
    void readingBackPagesOlderMessagesInPlace();
    void liveMessageWaitsBelowWhileReadingAbove();
    void ownMessageIsSentInItsRow();
    void jumpThreePagesBackLandsAligned();

private:
    ChatDetailScreen* chat() const { return m_app->findChild<ChatDetailScreen*>(); }
    MessageListView* list() const { return chat()->messageList(); }
    BubbleRowPainter& painter() const { return dynamic_cast<BubbleRowPainter&>(list()->rowPainter()); }
    // Rows in server order, each server id once.
    bool rowsInOrder() const;
    void shot(const QString& name) const { ovtest::saveShot(*m_app, name); }

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    QList<qint64> m_mids; // server ids of the stored messages, oldest first
};

void TestLongRoom::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    const double start = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kStored * 30.0 - 3600;
    for (int i = 0; i < kStored; ++i) {
        const QString text = i % 7 == 0 ? QStringLiteral("Message %1 says \"a longer thing\"\nover two lines").arg(i)
                                        : QStringLiteral("Message %1").arg(i);
        if (i % 3 == 0) {
            ovtest::TestMessage own;
            own.room = m_f->bobRoom();
            own.senderUid = m_f->uid();
            own.content = text;
            own.time = start + i * 30.0;
            m_mids << m_f->server().data().addMessage(own);
        } else {
            m_mids << m_f->addFromBob(text, start + i * 30.0);
        }
    }
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    m_app->router()->go(QStringLiteral("/chat/") + m_f->bobRoom());
    QTRY_VERIFY_WITH_TIMEOUT(chat(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chat()->controller()->newestPageLoaded() && chat()->isVisible(), 10000);
    QTest::qWait(400); // the page transition
}

void TestLongRoom::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

bool TestLongRoom::rowsInOrder() const
{
    const MessageListModel* model = list()->listModel();
    qint64 previous = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const std::optional<qint64> mid = model->messageAt(row).mid;
        if (!mid || *mid <= previous) return false;
        previous = *mid;
    }
    return true;
}

void TestLongRoom::opensOnTheNewestLayingOutOnlyTheScreen()
{
    const MessageListModel* model = list()->listModel();
    QVERIFY(model->rowCount() > 0);
    QCOMPARE(model->messageAt(model->rowCount() - 1).text, QStringLiteral("Message %1").arg(kStored - 1));
    QTRY_VERIFY(list()->isAtBottom());
    const QRect last = list()->visualRect(model->index(model->rowCount() - 1));
    QVERIFY(list()->viewport()->rect().contains(last));
    // What fills the screen and a margin around it, not the page.
    QVERIFY2(painter().layoutCount() < 60, qPrintable(QString::number(painter().layoutCount())));
    QVERIFY(rowsInOrder());
    shot(QStringLiteral("long-room-1-open"));
}

void TestLongRoom::readingBackPagesOlderMessagesInPlace()
{
    const MessageListModel* model = list()->listModel();
    const int firstRows = model->rowCount();
    // Wheel up until two older pages came in.
    for (int notch = 0; notch < 2000 && model->rowCount() < firstRows * 3; ++notch) {
        const auto anchor = list()->topAnchor();
        const int rowsBefore = model->rowCount();
        wheelUp(list());
        QTest::qWait(5);
        if (model->rowCount() == rowsBefore || !anchor) continue;
        // An older page came in above: the row that was on top has not moved by more than its sender line.
        QTest::qWait(50);
        const int row = model->rowOfKey(anchor->first);
        QVERIFY(row >= model->rowCount() - rowsBefore);
        const int top = list()->visualRect(model->index(row)).top();
        QVERIFY2(std::abs(top - anchor->second) <= 40,
                 qPrintable(QStringLiteral("moved from %1 to %2").arg(anchor->second).arg(top)));
    }
    QVERIFY2(model->rowCount() >= firstRows * 3, qPrintable(QString::number(model->rowCount())));
    QVERIFY(!list()->followBottom());
    QVERIFY(rowsInOrder());
    shot(QStringLiteral("long-room-2-read-back"));
}

void TestLongRoom::liveMessageWaitsBelowWhileReadingAbove()
{
    const MessageListModel* model = list()->listModel();
    const int rows = model->rowCount();
    const auto anchor = list()->topAnchor();
    QVERIFY(anchor);
    QTRY_VERIFY_WITH_TIMEOUT(scenario::programSocketAuthenticated(*m_app), 10000);
    m_f->pushFromBob(QStringLiteral("Fresh \"news\"\nin two lines"));
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), rows + 1, 10000);
    QTest::qWait(200);
    QCOMPARE(list()->topAnchor()->first, anchor->first);
    QVERIFY(std::abs(list()->topAnchor()->second - anchor->second) <= 2);
    QTRY_VERIFY(list()->backToBottomButton()->isVisible());
    shot(QStringLiteral("long-room-3-news-below"));

    list()->backToBottomButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(list()->isAtBottom(), 5000);
    QCOMPARE(model->messageAt(model->rowCount() - 1).text, QStringLiteral("Fresh \"news\"\nin two lines"));
    QTRY_VERIFY(!list()->backToBottomButton()->isVisible());
    shot(QStringLiteral("long-room-4-back-at-bottom"));
}

void TestLongRoom::ownMessageIsSentInItsRow()
{
    const MessageListModel* model = list()->listModel();
    auto* field = chat()->findChild<MentionTextField*>();
    QVERIFY(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Seen it"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(model->messageAt(model->rowCount() - 1).text, QStringLiteral("Seen it"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(model->messageAt(model->rowCount() - 1).status == MessageStatus::sent &&
                                 model->messageAt(model->rowCount() - 1).mid.has_value(),
                             10000);
    QTRY_VERIFY(list()->isAtBottom());
    QVERIFY(rowsInOrder());
    shot(QStringLiteral("long-room-5-sent"));
}

// A found message three pages above what is loaded: three history pages come
// in, then the row sits at 35 % of the free height from the bottom, highlighted.
void TestLongRoom::jumpThreePagesBackLandsAligned()
{
    const MessageListModel* model = list()->listModel();
    const std::optional<qint64> oldestMid = model->messageAt(0).mid;
    QVERIFY(oldestMid);
    const qsizetype oldest = m_mids.indexOf(*oldestMid);
    QVERIFY(oldest >= 200);
    const qint64 target = m_mids.at(oldest - 110);
    const int requests = m_f->server().requestCount(QStringLiteral("/message/history"));
    ChatMessage found;
    found.id = QStringLiteral("search-hit");
    found.mid = target;
    chat()->jumps()->jumpToMessage(found);
    QTRY_VERIFY_WITH_TIMEOUT(!chat()->controller()->isJumpingToMessage() && chat()->jumps()->flashMid() == target,
                             15000);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/message/history")) - requests, 3);
    const int row = chat()->jumps()->indexOfMessage(found);
    QVERIFY(row >= 0);
    const QRect rect = list()->visualRect(model->index(row));
    const int expected = static_cast<int>(std::lround(0.65 * (list()->viewport()->height() - rect.height())));
    QVERIFY2(std::abs(rect.top() - expected) <= 2,
             qPrintable(QStringLiteral("%1 vs %2").arg(rect.top()).arg(expected)));
    QVERIFY(rowsInOrder());
    shot(QStringLiteral("long-room-6-jumped"));
}

ORVANE_TEST_MAIN(TestLongRoom)
#include "tst_features_long_room.moc"
