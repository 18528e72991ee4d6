// The storage block in the composed program: alice gets a message from bob and
// reads it, so it is stored on her device; on the settings page she exports her
// message database, resets it with the hold-to-confirm sheet, imports the
// backup and finds the conversation's history back, in English and in Chinese.
// With ORVANE_SHOT_DIR set the frames are saved there.
#include "support/conversation_road.h"
#include "support/conversation_test_fixture.h"
#include "support/prepared_file_dialogs.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/settings/local_storage_block.h"
#include "features/settings/settings_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "storage/file_dialogs.h"
#include "storage/local_message_store.h"
#include "ui/hold_to_confirm_button.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QDir>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

namespace {

// Both the text bob sends and the text hasMessage looks for, so a match proves that this message
// came back and not just some row.
const QString kText = QStringLiteral("Kept through a backup");

} // namespace

// The two language rows share one fixture, one account and one message store. Each row counts what
// is stored, exports it, resets to zero and imports again, so the zh row starts from the messages
// the en row restored.
class TestSettingsStorageRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
        m_f = std::make_unique<convtest::Fixture>();
        QVERIFY(m_f->startOnline());
        scenario::quietFirstRunPrompts();
        // The time is in seconds with a fraction, one minute in the past: 1700000000500 ms becomes
        // 1699999940.5.
        m_f->addFromBob(kText, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 60);
        composeApplication();
    }

    void cleanupTestCase()
    {
        // The prepared dialogs point at a file in the fixture's home directory, so they are taken
        // out before the fixture goes.
        FileDialogs::install(nullptr);
        SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
        m_f.reset();
    }

    void exportResetImport_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("zh") << "zh";
    }

    void exportResetImport()
    {
        QFETCH(QString, language);
        SettingsService::instance().setValue(QStringLiteral("language"), language);
        // The expected text comes from the row's own language table, not from the program's
        // current one, so a program left in the wrong language fails the snackbar check.
        const AppLocalizations& l10n =
            AppLocalizations::forKind(language == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En);
        // The backup is saved to and read back from the same file.
        const QString backup = QDir(m_f->home.path()).filePath(QStringLiteral("backup-%1.json").arg(language));
        // The name carries the language (backup-en.json, backup-zh.json), so the second row cannot
        // import the first row's export.
        PreparedFileDialogs::install(backup)->savePath = backup;

        std::unique_ptr<OrvaneApp> app = scenario::openSignedInApp(QSize(1100, 760));
        QVERIFY(app);
        const QString room = m_f->bobRoom();
        QVERIFY(scenario::openConversation(*app, room));
        QTRY_VERIFY_WITH_TIMEOUT(hasMessage(*app), 10000);
        // A message on screen need not be stored yet, so this waits separately. The count must be
        // above zero, or the check for zero after the reset would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(storedIn(room) > 0, 10000);
        const qint64 stored = storedIn(room);

        app->router()->go(QStringLiteral("/settings"));
        SettingsScreen* screen = nullptr;
        // The assignment runs again on every poll, so the pointer is set once the wait passes; a
        // null result stops before isVisible is called.
        QTRY_VERIFY_WITH_TIMEOUT((screen = app->findChild<SettingsScreen*>()) && screen->isVisible(), 10000);
        QTest::qWait(400); // the page transition
        screen->selectCategory(SettingCategory::storage);
        LocalStorageBlock* block = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((block = screen->findChild<LocalStorageBlock*>()) && !block->isLoading(), 10000);
        QTest::qWait(100);
        ovtest::saveShot(*app, QStringLiteral("storage-road-1-block-") + language);

        // One spy covers all three actions and is not cleared, so its count is cumulative: 1 after
        // the export, 2 after the reset, 3 after the import.
        QSignalSpy finished(block, &LocalStorageBlock::actionFinished);
        QTest::mouseClick(block->findChild<QWidget*>(QStringLiteral("localStorageExportRow")), Qt::LeftButton);
        // The count is checked first because the action may finish within the click; wait() would
        // then look for a further signal and time out.
        QVERIFY(finished.count() == 1 || finished.wait());
        QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional<QString>(l10n.localStorageExported()));
        ovtest::saveShot(*app, QStringLiteral("storage-road-2-exported-") + language);

        auto* reset = block->findChild<KitButton*>(QStringLiteral("localStorageReset"));
        // The button may lie below the visible part of the page, so it is scrolled into view
        // before the click.
        if (auto* scroll = qobject_cast<QScrollArea*>(screen->findChild<QScrollArea*>()))
            scroll->ensureWidgetVisible(reset);
        QTest::mouseClick(reset, Qt::LeftButton);
        SheetScaffold* sheet = nullptr;
        QTRY_VERIFY((sheet = app->findChild<SheetScaffold*>(QStringLiteral("databaseResetSheet"))));
        QTest::qWait(200);
        ovtest::saveShot(*app, QStringLiteral("storage-road-3-reset-sheet-") + language);
        auto* hold = sheet->findChild<HoldToConfirmButton*>(QStringLiteral("resetSheetHold"));
        hold->startHold();
        // The hold is advanced by hand instead of by real time, for at most 40 ticks, and stops
        // once the second action has finished. If the reset ends later than the last tick, the
        // next line waits for it.
        for (int i = 0; i < 40 && finished.count() < 2; ++i)
            hold->tick();
        QVERIFY(finished.count() == 2 || finished.wait());
        QCOMPARE(storedIn(room), qint64(0));

        QTest::mouseClick(block->findChild<QWidget*>(QStringLiteral("localStorageImportRow")), Qt::LeftButton);
        QVERIFY(finished.count() == 3 || finished.wait());
        // Equality with the count taken before the export catches both a partial import and
        // duplicated messages.
        QCOMPARE(storedIn(room), stored);
        QTest::qWait(100);
        ovtest::saveShot(*app, QStringLiteral("storage-road-4-imported-") + language);

        // Back in the conversation, its history is there.
        QTest::keyClick(screen, Qt::Key_Escape);
        QVERIFY(scenario::openConversation(*app, room));
        QTRY_VERIFY_WITH_TIMEOUT(hasMessage(*app), 10000);
        ovtest::saveShot(*app, QStringLiteral("storage-road-5-history-") + language);
    }

private:
    // A room without an entry in the statistics counts as 0, so an emptied room and a missing one
    // look the same to the callers.
    static qint64 storedIn(const QString& room)
    {
        for (const RoomStorageStats& stats : runTask(LocalMessageStore::instance().roomStats()))
            if (stats.roomId == room) return stats.messages;
        return 0;
    }

    // Returns false while no chat is visible or its list is still empty, so it can be polled from
    // the moment the conversation is opened.
    static bool hasMessage(const OrvaneApp& app)
    {
        ChatDetailScreen* chat = scenario::visibleChat(app);
        if (!chat) return false;
        const MessageListModel* model = chat->messageList()->listModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->messageAt(row).text == kText) return true;
        return false;
    }

    std::unique_ptr<convtest::Fixture> m_f;
};

ORVANE_TEST_MAIN(TestSettingsStorageRoad)
#include "tst_features_settings_storage_road.moc"
