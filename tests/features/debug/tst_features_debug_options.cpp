// The debug options page in a window: its eight entries, the pages they push,
// the two dialog previews and clearing the local message database with alice
// signed in against the test server (real message database in a temporary home).
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/debug/debug_options_screen.h"
#include "features/debug/log_viewer_screen.h"
#include "features/notifications/notification_test_screen.h"
#include "storage/local_message_store.h"
#include "support/conversation_test_fixture.h"
#include "support/link_dialogs.h"
#include "support/screenshot.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/setting_nav_tile.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// With no snackbar showing, the result is a null QString, which compares equal to an empty one.
// Tests therefore use debugSnack() == QString() to mean that nothing was announced.
QString debugSnack()
{
    return OrvaneSnackbarService::instance().message().value_or(QString());
}

// The dialog layer on top of the window, if any.
OrvaneDialogOverlay* debugDialogLayer(QWidget* window)
{
    // A dialog that has begun to close no longer counts, although its overlay still exists while
    // it fades. The result is thus null from the start of the closing, and tests that care about
    // what follows wait kFadeMs longer.
    OrvaneDialogOverlay* top = nullptr;
    for (OrvaneDialogOverlay* layer : window->findChildren<OrvaneDialogOverlay*>()) {
        // There is no break, so the last open layer in findChildren order wins when several are
        // open.
        if (layer->isVisible() && !layer->isClosing()) top = layer;
    }
    return top;
}

// A click on the barrier beside the dialog body.
void tapOutside(OrvaneDialogOverlay* layer)
{
    // The point is 8 pixels in from the left and bottom edges, in the layer's own coordinates. It
    // reaches the barrier as long as the dialog body stays clear of that corner.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(8, layer->height() - 8));
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no window or
// page is carried over. Tests that need messages build their own convtest::Fixture on the stack.
// It is destroyed when the function returns, before cleanup() deletes the window, so the page
// under test briefly outlives the fixture.
class TestDebugOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The current language is global and chineseTexts() changes it, so English is set again
        // before each test that compares texts.
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
        // The service is shared by the whole program. A message left by an earlier test would
        // otherwise be read by debugSnack() as the result of this one.
        OrvaneSnackbarService::instance().resetForTests();
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 760);
        // The options page is opened in this child, 40 pixels below the top of the window. Dialogs
        // and pushed pages are looked up from m_window, so the tests do not depend on which widget
        // hosts them.
        m_page = new QWidget(m_window.get());
        m_page->setGeometry(0, 40, 900, 720);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Deleting the window deletes m_page and the pages in it as well. m_page dangles from here
        // until the next init() sets it.
        m_window.reset();
        // Events still queued by the finished test are handled now and not in the middle of the
        // next one.
        QCoreApplication::processEvents();
    }

    // Titles, second lines, the error colour of entries 6 and 7 and the chevrons of entries 1 to 6.
    void entriesInOrder()
    {
        DebugOptionsScreen* screen = DebugOptionsScreen::open(m_page);
        QVERIFY(screen);
        QVERIFY(screen->isVisible());
        QCOMPARE(screen->geometry(), m_page->rect());
        // Positions in this list are the indexes used with entries().at() throughout, so they
        // start at 0: entry 7 of the comment above, "Clear Message Database", is index 6.
        const QList<QPair<QString, QString>> expected = {
            {"Debug Logs", "View application logs"},
            {"Notification Test", "Trigger each in-app and system notification type"},
            {"Markdown Test", "Type Markdown and preview the rendered result"},
            {"API Test", "Send API requests to the server and inspect the responses"},
            {"Custom Info Dialog", "Preview the reusable info dialog with caller-defined actions"},
            {"Custom Error Dialog", "Preview the reusable error dialog with caller-defined actions"},
            {"Clear Message Database", "Delete all locally cached messages from this client."},
            {"Force update flow",
             "Runs the update prompt and download flow even when this build is already the latest"},
        };
        const QList<SettingNavTile*> entries = screen->entries();
        // A failed QCOMPARE leaves the test function, so the loop below cannot index past either
        // list.
        QCOMPARE(entries.size(), expected.size());
        // The colour is taken from the page's own theme, so the check holds for whatever theme is
        // active.
        const QColor error = KitStyle::color(screen, KitRole::error);
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries.at(i)->titleLabel()->text(), expected.at(i).first);
            QCOMPARE(entries.at(i)->subtitleLabel()->text(), expected.at(i).second);
            // Indexes 0 to 5 show a chevron; the last two, clearing the database and the update
            // flow, must not.
            QCOMPARE(entries.at(i)->chevron()->isVisible(), i < 6);
            // Two booleans are compared, so the test also fails when an entry other than 5 and 6
            // is painted in the error colour.
            QCOMPARE(entries.at(i)->leadingIcon()->paintedColor() == error, i == 5 || i == 6);
        }
        // Top to bottom on screen as well.
        for (int i = 1; i < entries.size(); ++i)
            QVERIFY(entries.at(i)->mapTo(screen, QPoint()).y() > entries.at(i - 1)->mapTo(screen, QPoint()).y());
        QCOMPARE(screen->findChild<PageTitleBar*>()->titleLabel()->text(), QStringLiteral("Debug Options"));
        // Leaves time for painting before the picture is saved; no check depends on this wait.
        QTest::qWait(100);
        ovtest::saveShot(*m_window, QStringLiteral("debug-options"));
    }

    void chineseTexts()
    {
        // The language is switched before the page is opened, so the page is built with the
        // Chinese texts. The next init() sets English again.
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::Zh));
        DebugOptionsScreen* screen = DebugOptionsScreen::open(m_page);
        QCOMPARE(screen->entries().at(6)->titleLabel()->text(), QStringLiteral("清空消息数据库"));
        QCOMPARE(screen->entries().at(7)->subtitleLabel()->text(),
                 QStringLiteral("即使当前已是最新版本，也走一遍更新提示与下载流程"));
    }

    // The pages of entries 1 and 2 open over the options and leave them as they were; entries whose page is
    // not there leave the options page shown.
    void entriesPushTheirPages()
    {
        // The QPointer turns null when the page is deleted, so the later "screen &&" checks fail
        // cleanly where a raw pointer would dangle.
        QPointer<DebugOptionsScreen> screen = DebugOptionsScreen::open(m_page);
        QTest::mouseClick(screen->entries().at(0), Qt::LeftButton);
        LogViewerScreen* logs = m_window->findChild<LogViewerScreen*>();
        QVERIFY(logs && logs->isVisible());
        QPointer<LogViewerScreen> guardedLogs(logs);
        logs->findChild<QToolButton*>(QStringLiteral("logViewerBack"))->click();
        // Closing deletes the page from the event loop, which the retry keeps running. The raw
        // pointer logs must not be used after this.
        QTRY_VERIFY(!guardedLogs);
        QVERIFY(screen && screen->isVisible());

        QTest::mouseClick(screen->entries().at(1), Qt::LeftButton);
        NotificationTestScreen* notifications = m_window->findChild<NotificationTestScreen*>();
        QVERIFY(notifications && notifications->isVisible());
        QVERIFY(notifications->inAppButton(0));
        QPointer<NotificationTestScreen> guardedNotifications(notifications);
        // This page is left with Escape and the first one with its back button, so both ways out
        // are covered.
        QTest::keyClick(notifications, Qt::Key_Escape);
        QTRY_VERIFY(!guardedNotifications);
        QVERIFY(screen && screen->isVisible());

        // Indexes 2 and 3 are the Markdown and API tests. isVisible() stays true for a widget that
        // is merely covered by another, so the check below shows that the options page was neither
        // hidden nor deleted.
        for (int entry : {2, 3})
            QTest::mouseClick(screen->entries().at(entry), Qt::LeftButton);
        QVERIFY(screen && screen->isVisible());

        screen->findChild<QToolButton*>(QStringLiteral("debugOptionsBack"))->click();
        QTRY_VERIFY(!screen);
    }

    // Each choice in a preview is named in a snackbar; a dismissed preview names nothing. The error preview
    // stays open on a tap outside.
    void dialogPreviews_data()
    {
        // The index into entries(): 4 is the info preview and 5 the error preview. The body also
        // derives the expected tone from it.
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("choice"); // empty: tap outside
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("snack");
        // The order counts, because the labels are compared as a list in the order of
        // actionButtons().
        const QStringList info{"Cancel", "Settings"};
        const QStringList error{"Cancel", "Settings", "Retry"};
        QTest::newRow("info, settings") << 4 << "Settings"
                                        << "Server Profile Updated" << info << "Selected action: Settings";
        QTest::newRow("info, cancel") << 4 << "Cancel"
                                      << "Server Profile Updated" << info << "Selected action: Cancel";
        // There is no such row for the error preview, since a tap outside does not close it. The
        // body checks that in each error row before it makes the choice.
        QTest::newRow("info, outside") << 4 << ""
                                       << "Server Profile Updated" << info << "";
        QTest::newRow("error, retry") << 5 << "Retry"
                                      << "Message Sync Failed" << error << "Selected action: Retry";
        QTest::newRow("error, settings") << 5 << "Settings"
                                         << "Message Sync Failed" << error << "Selected action: Settings";
    }

    void dialogPreviews()
    {
        QFETCH(int, entry);
        QFETCH(QString, choice);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        QFETCH(QString, snack);
        DebugOptionsScreen* screen = DebugOptionsScreen::open(m_page);
        QTest::mouseClick(screen->entries().at(entry), Qt::LeftButton);
        // Looked up directly after the click without a retry, so the dialog has to open within the
        // click itself.
        OrvaneDialogOverlay* layer = debugDialogLayer(m_window.get());
        QVERIFY(layer);
        auto* dialog = qobject_cast<OrvaneAlertDialog*>(layer->body());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), title);
        QStringList labels;
        for (QAbstractButton* button : dialog->actionButtons())
            labels << button->text();
        QCOMPARE(labels, buttons);
        QCOMPARE(dialog->tone(), entry == 5 ? OrvaneAlertTone::error : OrvaneAlertTone::info);

        // The wait is a little longer than the fade, so a closing that started late would show as
        // well. The same layer must then still be usable for the real choice.
        if (entry == 5) {
            // Not closed by a tap outside.
            tapOutside(layer);
            QTest::qWait(OrvaneDialogOverlay::kFadeMs + 50);
            QVERIFY(!layer->isClosing());
        }
        if (choice.isEmpty())
            tapOutside(layer);
        else
            QTest::mouseClick(linktest::buttonOf(dialog, choice), Qt::LeftButton);
        // This passes as soon as the closing starts. The wait after it lets the fade finish, so
        // that a snackbar shown at the end of the closing is not missed.
        QTRY_VERIFY(!debugDialogLayer(m_window.get()));
        QTest::qWait(OrvaneDialogOverlay::kFadeMs + 50);
        // An expected empty text is compared once, after the wait above. A retry would pass at its
        // first look and prove nothing about a snackbar that comes later.
        if (snack.isEmpty())
            QCOMPARE(debugSnack(), snack);
        else
            QTRY_COMPARE(debugSnack(), snack); // a slow machine may show it a little later
    }

    // Cancel, a tap outside or Escape in the confirmation leave the stored and cached messages alone.
    void clearDismissedKeepsMessages_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("tap outside") << "outside";
        QTest::newRow("escape") << "escape";
    }

    void clearDismissedKeepsMessages()
    {
        QFETCH(QString, how);
        convtest::Fixture f;
        QVERIFY(f.startOnline());
        // The number of messages in the store before the dialog is the yardstick for both checks
        // at the end. It must be above zero, or an emptied store would pass unnoticed.
        const int stored = loadBobConversation(f);
        QVERIFY(stored > 0);

        DebugOptionsScreen* screen = DebugOptionsScreen::open(m_page);
        QTest::mouseClick(screen->entries().at(6), Qt::LeftButton);
        OrvaneDialogOverlay* layer = debugDialogLayer(m_window.get());
        QVERIFY(layer);
        auto* dialog = qobject_cast<OrvaneAlertDialog*>(layer->body());
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Clear Message Database?"));
        QCOMPARE(dialog->messageLabel()->text(),
                 QStringLiteral("All locally cached messages will be deleted. Server messages are not affected."));
        if (how == u"cancel")
            QTest::mouseClick(linktest::buttonOf(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
        else if (how == u"outside")
            tapOutside(layer);
        else
            QTest::keyClick(layer, Qt::Key_Escape);
        // Once the dialog is closing, the extra wait gives a wrongly started clear time to reach
        // the store before the counts are read.
        QTRY_VERIFY(!debugDialogLayer(m_window.get()));
        QTest::qWait(OrvaneDialogOverlay::kFadeMs + 100);

        // The database and the cache in memory are checked separately, since a clear has to empty
        // both and a dismissal may touch neither.
        QCOMPARE(runTask(LocalMessageStore::instance().loadMessages(f.bobRoom())).size(), stored);
        // value() gives an empty list for a room that is gone, so a lost room shows as 0 against
        // the stored count.
        QCOMPARE(f.model().cache().lists().value(f.bobRoom()).size(), stored);
        QCOMPARE(debugSnack(), QString());
    }

    // "Clear" empties the store of alice on this server and the message cache; the server keeps the messages.
    void clearEmptiesLocalMessages()
    {
        convtest::Fixture f;
        QVERIFY(f.startOnline());
        const int stored = loadBobConversation(f);
        QVERIFY(stored > 0);
        // The server files the conversation under both parties. The signed-in side is "U" followed
        // by the uid, so uid 7 would give "U7".
        const QString key = ovtest::TestData::conversationKey(f.bob, QStringLiteral("U") + QString::number(f.uid()));
        // Counted before the clear, to prove afterwards that only local data went.
        const qsizetype onServer = f.server().data().messages(key).size();

        DebugOptionsScreen* screen = DebugOptionsScreen::open(m_page);
        QTest::mouseClick(screen->entries().at(6), Qt::LeftButton);
        OrvaneAlertDialog* dialog = qobject_cast<OrvaneAlertDialog*>(debugDialogLayer(m_window.get())->body());
        QTest::mouseClick(linktest::buttonOf(dialog, QStringLiteral("Clear")), Qt::LeftButton);
        // The clear runs on after the click, and the snackbar marks its end. The store and cache
        // must not be looked at before that.
        QTRY_COMPARE(debugSnack(), QStringLiteral("Message database cleared."));

        QVERIFY(runTask(LocalMessageStore::instance().loadMessages(f.bobRoom())).isEmpty());
        QVERIFY(f.model().cache().lists().isEmpty());
        // The second map is checked by itself, because empty lists do not prove that the mid
        // entries went with them.
        QVERIFY(f.model().cache().roomByMid().isEmpty());
        QCOMPARE(f.server().data().messages(key).size(), onServer);
        // ...and hands them out again.
        const MessageHistoryPage again = runTask(f.model().history().refreshMessagesForContact(f.bobRoom()));
        QCOMPARE(again.messages.size(), stored);
    }

    // A store that fails underneath is reported; no "cleared" is shown and nothing is lost.
    void clearFailureIsShown()
    {
        convtest::Fixture f;
        QVERIFY(f.startOnline());
        const int stored = loadBobConversation(f);
        QVERIFY(stored > 0);

        DebugOptionsScreen* screen = DebugOptionsScreen::open(m_page);
        QTest::mouseClick(screen->entries().at(6), Qt::LeftButton);
        OrvaneAlertDialog* dialog = qobject_cast<OrvaneAlertDialog*>(debugDialogLayer(m_window.get())->body());
        // The scope is copied while it is still set, because it is needed below to reopen the same
        // user's messages.
        const std::optional<LocalMessageScope> scope = LocalMessageStore::instance().currentScope();
        QVERIFY(scope);
        // Taking the scope away makes the clear fail. It happens with the confirmation already
        // open, so the page and dialog were built under normal conditions.
        LocalMessageStore::instance().clearScope();
        QTest::mouseClick(linktest::buttonOf(dialog, QStringLiteral("Clear")), Qt::LeftButton);
        // The failure must be reported before the scope is put back. Restored earlier, it could
        // let the pending clear succeed.
        QTRY_COMPARE(debugSnack(), QStringLiteral("Could not clear the message database. Please try again."));
        // loadMessages() below needs the scope again to read what the store held before.
        LocalMessageStore::instance().setScope(scope->serverKey, scope->uid);

        QCOMPARE(runTask(LocalMessageStore::instance().loadMessages(f.bobRoom())).size(), stored);
        QCOMPARE(f.model().cache().lists().value(f.bobRoom()).size(), stored);
    }

    // The confirmation outlives a page closed under it: the clear still happens, no snackbar follows.
    void pageClosedWhileAsking()
    {
        convtest::Fixture f;
        QVERIFY(f.startOnline());
        QVERIFY(loadBobConversation(f) > 0);
        QPointer<DebugOptionsScreen> screen = DebugOptionsScreen::open(m_page);
        QTest::mouseClick(screen->entries().at(6), Qt::LeftButton);
        // The dialog is used again after the page is gone, so it must not belong to the page. It
        // is found through the window.
        OrvaneAlertDialog* dialog = qobject_cast<OrvaneAlertDialog*>(debugDialogLayer(m_window.get())->body());
        screen->closePage();
        // Waits until the page is really deleted, so the click on "Clear" runs with no page left
        // to report to.
        QTRY_VERIFY(!screen);
        QTest::mouseClick(linktest::buttonOf(dialog, QStringLiteral("Clear")), Qt::LeftButton);
        QTRY_VERIFY(!debugDialogLayer(m_window.get()));
        // No snackbar marks the end of the clear here, so the store is read again on each retry
        // until it is empty.
        QTRY_VERIFY(runTask(LocalMessageStore::instance().loadMessages(f.bobRoom())).isEmpty());
        // An absent snackbar can only be shown by waiting long enough for one to appear.
        QTest::qWait(OrvaneDialogOverlay::kFadeMs + 100);
        QCOMPARE(debugSnack(), QString());
    }

private:
    // Three messages from bob on the server, read into the cache and the store; how many were stored.
    static int loadBobConversation(convtest::Fixture& f)
    {
        f.addFromBob(QStringLiteral("one"), 1700000001);
        f.addFromBob(QStringLiteral("two"), 1700000002);
        f.addFromBob(QStringLiteral("three"), 1700000003);
        runTask(f.model().history().refreshMessagesForContact(f.bobRoom()));
        chatdata::Fixture::settle();
        // The count is read back from the store and not assumed to be three, so callers compare
        // with what was really saved.
        return static_cast<int>(runTask(LocalMessageStore::instance().loadMessages(f.bobRoom())).size());
    }

    // Owns the window and, through Qt's parent links, everything in it; m_page is only a plain
    // pointer to one of those children.
    std::unique_ptr<QWidget> m_window;
    QWidget* m_page = nullptr;
};

ORVANE_TEST_MAIN(TestDebugOptions)
#include "tst_features_debug_options.moc"
