// Pinned messages over the composed program with two accounts: alice, the
// group's owner, pins three messages from the list's pin action in the real
// window; the bar shows the newest of them as " · 3/3", its list button opens
// the sheet of all three, a tap on the bar brings its message into view. After
// a restart signed in as bob, a member, his view shows the same bar. With
// ORVANE_SHOT_DIR set the bar and the open sheet are saved there.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "chat/message_sync_service.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_pins_view.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_group_controller.h"
#include "features/conversation/chat_pins_controller.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/pinned_message_tile.h"
#include "features/conversation/pinned_messages_bar.h"
#include "features/conversation/pinned_messages_sheet.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/sheet_scaffold.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

class TestPinnedRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ownerPinsThreeFromTheList();
    void sheetListsThemAndBarJumps();
    void memberSeesTheBarAfterReopening();

private:
    void openApp();
    ChatDetailScreen* chat() const { return m_app->findChild<ChatDetailScreen*>(); }
    MessageListView* list() const { return chat()->messageList(); }
    int rowOfMid(qint64 mid) const;
    QString pageLabel() const;

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    static constexpr int kEarlier = 20;
    qint64 m_gid = -1;
    QList<qint64> m_mids; // the five last messages
};

void TestPinnedRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    ovtest::TestGroup team;
    team.groupname = QStringLiteral("Weekend trip");
    team.ownerUid = m_f->uid();
    team.members = {m_f->uid(), m_f->bob};
    m_gid = m_f->server().data().addGroup(team);
    QVERIFY(m_gid > 0);
    const QStringList texts = {QStringLiteral("Train leaves at 8:15 from platform 4"),
                               QStringLiteral("I booked the cabin for two nights"),
                               QStringLiteral("Bring boots, the trail is muddy"), QStringLiteral("Who has the map?"),
                               QStringLiteral("Meeting point: the north entrance")};
    // Earlier talk first, so that the list scrolls; the pins go on the last messages but two.
    const double start = double(QDateTime::currentSecsSinceEpoch()) - 36000;
    for (int i = 0; i < kEarlier + texts.size(); ++i) {
        ovtest::TestMessage message;
        message.room = QStringLiteral("G") + QString::number(m_gid);
        message.senderUid = i % 2 == 0 ? m_f->bob : m_f->uid();
        message.content = i < kEarlier ? QStringLiteral("Earlier: idea %1").arg(i + 1) : texts.at(i - kEarlier);
        message.time = start + i * 120;
        const qint64 mid = m_f->server().data().addMessage(message);
        if (i >= kEarlier) m_mids << mid;
    }
    scenario::quietFirstRunPrompts();
    composeApplication();
    openApp();
}

void TestPinnedRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

void TestPinnedRoad::openApp()
{
    m_app = scenario::openSignedInApp(QSize(1100, 760));
    QVERIFY(m_app);
    m_app->router()->go(QStringLiteral("/chat/G") + QString::number(m_gid));
    QTRY_VERIFY_WITH_TIMEOUT(chat(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chat()->controller()->newestPageLoaded() && chat()->isVisible(), 10000);
    QTRY_VERIFY(rowOfMid(m_mids.last()) >= 0);
    QTest::qWait(400); // the page transition
}

int TestPinnedRoad::rowOfMid(qint64 mid) const
{
    const MessageListModel* model = list()->listModel();
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (model->messageAt(row).mid == mid) return row;
    }
    return -1;
}

QString TestPinnedRoad::pageLabel() const
{
    QLabel* label = chat()->pinsView()->pinnedBar()->pageLabel();
    return label->isVisibleTo(chat()->pinsView()->pinnedBar()) ? label->text() : QString();
}

void TestPinnedRoad::ownerPinsThreeFromTheList()
{
    QVERIFY(!chat()->pinsView()->pinnedBar()->isVisibleTo(chat()));
    // The owner's role as the member load reports it.
    chat()->controller()->group()->setGroupAdminForTests(true);
    QTRY_VERIFY(list()->listModel()->contextAt(rowOfMid(m_mids.at(0))).canManagePins);
    QVERIFY(list()->rowActions().togglePin);
    for (int i = 0; i < 3; ++i) {
        const ChatMessage message = list()->listModel()->messageAt(rowOfMid(m_mids.at(i)));
        list()->rowActions().togglePin(message);
        QTRY_COMPARE(chat()->controller()->pins()->pinnedMessages().size(), qsizetype(i + 1));
    }
    // At the newest end of the list the bar shows the pin nearest to it, the third.
    QVERIFY(list()->verticalScrollBar()->maximum() > 0);
    QTRY_COMPARE(pageLabel(), QStringLiteral(" · 3/3"));
    QTRY_VERIFY(chat()->pinsView()->pinnedBar()->isVisible());
    QTRY_COMPARE(chat()->pinsView()->pinnedBar()->content().text, QStringLiteral("Bring boots, the trail is muddy"));
    QVERIFY(chat()->pinsView()->pinnedBar()->lineText().endsWith(QStringLiteral("Bring boots, the trail is muddy")));
    for (int i = 0; i < 3; ++i)
        QVERIFY(list()->listModel()->contextAt(rowOfMid(m_mids.at(i))).pinned);
    QVERIFY(!list()->listModel()->contextAt(rowOfMid(m_mids.at(3))).pinned);
    QTest::qWait(300); // the bar's entrance
    ovtest::saveShot(*m_app, QStringLiteral("pins-bar"));
}

void TestPinnedRoad::sheetListsThemAndBarJumps()
{
    QCOMPARE(chat()->controller()->pins()->pinnedMessages().size(), 3);
    QTest::mouseClick(chat()->pinsView()->pinnedBar()->viewAllButton(), Qt::LeftButton);
    QTRY_VERIFY(chat()->pinsView()->pinnedSheet() && chat()->pinsView()->pinnedSheet()->isOpen());
    auto* sheet = qobject_cast<PinnedMessagesSheet*>(chat()->pinsView()->pinnedSheet()->body());
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->resolved());
    QCOMPARE(sheet->tiles().size(), 3);
    QCOMPARE(sheet->tiles().at(0)->bodyText(), QStringLiteral("Train leaves at 8:15 from platform 4"));
    for (PinnedMessageTile* tile : sheet->tiles())
        QVERIFY(tile->unpinButton());
    QTest::qWait(300); // the sheet's entrance
    ovtest::saveShot(*m_app, QStringLiteral("pins-sheet"));
    // Escape closes it and changes nothing.
    QTest::keyClick(chat()->pinsView()->pinnedSheet(), Qt::Key_Escape);
    QTRY_VERIFY(!chat()->pinsView()->pinnedSheet());
    QCOMPARE(chat()->controller()->pins()->pinnedMessages().size(), 3);

    // A tap on the bar brings the shown pin's message into view, highlighted.
    PinnedMessagesBar* bar = chat()->pinsView()->pinnedBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(40, bar->height() / 2));
    QTRY_VERIFY(list()->listModel()->contextAt(rowOfMid(m_mids.at(2))).highlighted);
}

void TestPinnedRoad::memberSeesTheBarAfterReopening()
{
    // The program started again, signed in as bob, a member of the group.
    m_app.reset();
    QVERIFY(m_f->signInAgainAs(QStringLiteral("bob"), QStringLiteral("peer-password")));
    openApp();
    QTRY_COMPARE(chat()->controller()->pins()->pinnedMessages().size(), 3);
    QTRY_COMPARE(pageLabel(), QStringLiteral(" · 3/3"));
    QTRY_VERIFY(chat()->pinsView()->pinnedBar()->isVisible());
    QTRY_VERIFY(chat()->pinsView()->pinnedBar()->content().hasMessage);
    QCOMPARE(chat()->pinsView()->pinnedBar()->content().text, QStringLiteral("Bring boots, the trail is muddy"));
    QTest::qWait(300);
    ovtest::saveShot(*m_app, QStringLiteral("pins-bar-member"));
}

ORVANE_TEST_MAIN(TestPinnedRoad)
#include "tst_features_pinned_road.moc"
