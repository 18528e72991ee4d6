// Links in the composed program: bob sends alice a link, alice clicks it in
// the painted list. An untrusted site asks first in the "Confirm Navigation"
// dialog and reaches the system browser only when she opens it; a cancelled
// dialog opens nothing; a link to a code-running scheme is refused with a
// clear text. A fake system launcher records what reached the system. With
// ORVANE_SHOT_DIR set the dialog is saved there, in English and in Chinese.
#include "support/conversation_test_fixture.h"
#include "support/link_dialogs.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/messages/link_launcher.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLoggingCategory>
#include <QTest>

namespace {

using linktest::shownAlert;

// Finds the button by its visible label, so the label must be in the language the dialog was built
// in. False means there was no such button; true says only that the click was sent.
bool pressButton(OrvaneAlertDialog* dialog, const QString& label)
{
    QAbstractButton* button = linktest::buttonOf(dialog, label);
    if (!button) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

} // namespace

// The test slots share one program and one open chat, and their messages pile up in it. Each test
// therefore sends a text of its own and clears the launcher's record before it clicks.
class TestLinkRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void untrustedSiteAsksFirst_data();
    void untrustedSiteAsksFirst();
    void codeRunningSchemeIsRefused();

private:
    // The screen is searched for on each call and is null until the route has built it. list()
    // does not check for that, so it may be used only once initTestCase() has seen the chat.
    ChatDetailScreen* chat() const { return m_app->findChild<ChatDetailScreen*>(); }
    MessageListView* list() const { return chat()->messageList(); }
    // Bob sends the text; answers its row in alice's list once it is there.
    int receive(const QString& text);
    // Clicks the start of the row's text, where a message that is one link has it.
    void clickText(int row);

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    wspeer::Peer m_bob;
    // Installed by address as the current launcher, so cleanupTestCase() takes it out again before
    // this object is destroyed.
    linktest::RecordingLauncher m_launcher;
    // Counts the texts sent, which keeps client ids and page links distinct across tests.
    int m_sent = 0;
};

void TestLinkRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    // Set before the program is composed, so the recorder is in place before any link can be
    // clicked.
    LinkLauncher::setCurrent(&m_launcher);
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));
    scenario::quietFirstRunPrompts();
    // The time is in seconds, one minute back: a clock at 1700000060000 ms gives 1700000000. The
    // chat thus has an older message before the tests send theirs.
    m_f->addFromBob(QStringLiteral("Links follow."), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 60);
    composeApplication();
    m_app = scenario::openConnectedApp(QSize(1100, 760));
    QVERIFY(m_app);
    m_app->router()->go(QStringLiteral("/chat/") + m_f->bobRoom());
    // The screen must exist before the next check, which dereferences it.
    QTRY_VERIFY_WITH_TIMEOUT(chat(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chat()->controller()->newestPageLoaded() && chat()->isVisible(), 10000);
    QTest::qWait(400); // the page transition
}

void TestLinkRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
    LinkLauncher::setCurrent(nullptr);
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

// Sends the text, waits for the server's acknowledgement, then polls the model for the row. Either
// wait running out gives -1, which callers must check before using the row.
int TestLinkRoad::receive(const QString& text)
{
    const QString clientMid = QStringLiteral("cbob-link-%1").arg(++m_sent);
    m_bob.sendText(QStringLiteral("U") + QString::number(m_f->uid()), text, clientMid);
    if (!m_bob.waitForAck(clientMid)) return -1;
    const MessageListModel* model = list()->listModel();
    int row = -1;
    const bool arrived = QTest::qWaitFor(
        [&] {
            // The search runs from the newest row back, so with equal texts the latest wins. The
            // row is captured by reference and keeps the match after the lambda returns.
            for (row = model->rowCount() - 1; row >= 0; --row)
                if (model->messageAt(row).text == text) return true;
            return false;
        },
        10000);
    if (!arrived) return -1;
    // The row has to be in view and settled, because clickText() takes its position from the
    // viewport.
    list()->scrollTo(model->index(row));
    QTest::qWait(200);
    return row;
}

void TestLinkRoad::clickText(int row)
{
    const MessageListModel* model = list()->listModel();
    const QRect rowRect = list()->visualRect(model->index(row));
    // The bubble is requested with the delegate's own context and row width, so its geometry is
    // that of the painted row.
    const MessageBubble* bubble = list()->rowPainter().bubble(
        model->messageAt(row), list()->listDelegate()->contextAt(row), list()->listDelegate()->rowWidth());
    QVERIFY(bubble);
    // The content rectangle is relative to the row, so it is moved by the row's corner and entered
    // by 8 pixels: a row at (0, 300) with content at (60, 10) is clicked at (68, 318).
    const QPoint at = bubble->contentRect().translated(rowRect.topLeft()).topLeft() + QPoint(8, 8);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
}

void TestLinkRoad::untrustedSiteAsksFirst_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<bool>("open");
    QTest::newRow("cancelled") << false << false;
    QTest::newRow("opened") << false << true;
    QTest::newRow("opened, in Chinese") << true << true;
}

void TestLinkRoad::untrustedSiteAsksFirst()
{
    QFETCH(bool, chinese);
    QFETCH(bool, open);
    const AppLocalizations& l10n =
        AppLocalizations::forKind(chinese ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En);
    AppLocalizations::setCurrent(&l10n);
    // A failed check returns from the test early; the guard still brings English back for the
    // tests that follow.
    const auto restore =
        qScopeGuard([] { AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En)); });
    m_launcher.external.clear();
    // receive() raises the counter before using it, so the page number matches the client id: the
    // first link ends in /1 and goes out as cbob-link-1.
    const QString link = QStringLiteral("https://unknown-site.example/page/%1").arg(m_sent + 1);
    const int row = receive(link);
    QVERIFY(row >= 0);

    clickText(row);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = shownAlert()) != nullptr, 5000);
    // With the dialog open and unanswered, nothing may have been launched yet.
    QVERIFY(m_launcher.external.isEmpty());
    QCOMPARE(dialog->findChildren<QWidget*>(QStringLiteral("link-confirm-message")).size(), 1);
    QTest::qWait(300); // the dialog's entrance
    ovtest::saveShot(*m_app, chinese ? QStringLiteral("link-confirm-zh") : QStringLiteral("link-confirm-en"));

    QVERIFY(pressButton(dialog, open ? l10n.linkOpenButton() : l10n.linkCancelButton()));
    QTRY_VERIFY(!shownAlert());
    if (open)
        QTRY_COMPARE(m_launcher.external, QStringList{link});
    else {
        // An absence cannot be polled for, so a late launch is given time to show up.
        QTest::qWait(300);
        QVERIFY(m_launcher.external.isEmpty());
    }
}

void TestLinkRoad::codeRunningSchemeIsRefused()
{
    m_launcher.external.clear();
    // Clears messages left by earlier steps, so the text compared at the end comes from this
    // click.
    OrvaneSnackbarService::instance().resetForTests();
    // A Markdown link shows only its label, so the click lands on "press here" while the scheme is
    // in the target. receive() still compares the whole source text.
    const QString link = QStringLiteral("[press here](javascript:alert(1))");
    const int row = receive(link);
    QVERIFY(row >= 0);
    clickText(row);
    QTest::qWait(500);
    QVERIFY(!shownAlert());
    QVERIFY(m_launcher.external.isEmpty());
    // With no message shown, value_or() yields an empty string, so the comparison fails instead of
    // reading an empty optional.
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
             AppLocalizations::forKind(AppLocalizations::Kind::En).linkSchemeBlocked(QStringLiteral("javascript")));
}

ORVANE_TEST_MAIN(TestLinkRoad)
#include "tst_features_link_road.moc"
