// A user makes a sticker pack of their own: from the account page's "My
// sticker packs" row to the list, through the create dialog, into the editor,
// where a picture from a folder becomes a sticker and is deleted again; Escape
// closes the editor and leaves the page. The list, the create dialog and the
// editor are saved in English and Chinese when ORVANE_SHOT_DIR is set.
#include "support/conversation_test_fixture.h"
#include "support/prepared_file_dialogs.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/sticker_pack_page.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/account/account_profile_card.h"
#include "features/account/account_screen.h"
#include "features/app_composition.h"
#include "features/stickers/my_sticker_packs_screen.h"
#include "features/stickers/sticker_pack_card.h"
#include "features/stickers/sticker_pack_create_dialog.h"
#include "features/stickers/sticker_pack_editor_screen.h"
#include "features/stickers/sticker_pack_item_row.h"
#include "models/settings_service.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/setting_nav_tile.h"
#include "ui/text_entry_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

class TestStickerPacksRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void makeAPackAndASticker_data();
    void makeAPackAndASticker();

private:
    std::unique_ptr<convtest::Fixture> m_f;
};

void TestStickerPacksRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestStickerPacksRoad::cleanupTestCase()
{
    FileDialogs::install(nullptr);
    SettingsService::instance().setValue(QStringLiteral("language"), QStringLiteral("en"));
    m_f.reset();
}

void TestStickerPacksRoad::makeAPackAndASticker_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("en") << "en"
                        << "tea";
    QTest::newRow("zh") << "zh"
                        << "cha";
}

void TestStickerPacksRoad::makeAPackAndASticker()
{
    QFETCH(QString, language);
    QFETCH(QString, prefix);
    SettingsService::instance().setValue(QStringLiteral("language"), language);
    const AppLocalizations& l10n =
        AppLocalizations::forKind(language == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En);
    std::unique_ptr<OrvaneApp> app = scenario::openSignedInApp(QSize(1000, 720));
    QVERIFY(app);
    const QString shot = QStringLiteral("-") + language;

    // The account page's row leads to the list.
    app->router()->go(QStringLiteral("/account"));
    AccountScreen* account = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((account = packpage::shown<AccountScreen>(*app)) != nullptr, 10000);
    // The menu is built again once the profile has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(account->profileCard()->signatureEditor() != nullptr, 10000);
    QTest::qWait(900); // the section transition and the quiet refresh
    SettingNavTile* row = account->menuRow(QStringLiteral("accountMenuMyStickers"));
    QVERIFY(row);
    for (QScrollArea* scroll : account->findChildren<QScrollArea*>()) {
        if (scroll->isVisible() && scroll->isAncestorOf(row)) scroll->ensureWidgetVisible(row);
    }
    QTest::qWait(100);
    // A late refresh may have built the menu again meanwhile: click the row that is there now.
    row = account->menuRow(QStringLiteral("accountMenuMyStickers"));
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    MyStickerPacksScreen* mine = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((mine = packpage::shown<MyStickerPacksScreen>(*app)) != nullptr &&
                                 mine->state() != MyStickerPacksScreen::State::loading,
                             10000);
    QTest::qWait(400);
    ovtest::saveShot(*app, QStringLiteral("sticker-packs-list-before") + shot);

    // The create dialog: Name has the focus, Enter on Description creates.
    QTest::mouseClick(mine->addButton(), Qt::LeftButton);
    StickerPackCreateDialog* create = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((create = packpage::shown<StickerPackCreateDialog>(*app)) != nullptr, 5000);
    QTRY_VERIFY(create->nameField()->lineEdit()->hasFocus());
    QCOMPARE(create->prefixHelp()->text(), QStringLiteral("Only letters, digits, _ and -"));
    const QString name = language == u"zh" ? QStringLiteral("午后的茶") : QStringLiteral("Afternoon tea");
    // Typed as a whole: key clicks carry Latin-1 only.
    create->nameField()->lineEdit()->insert(QStringLiteral("  ") + name + QStringLiteral(" "));
    QTest::keyClick(create->nameField()->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(create->prefixField()->lineEdit()->hasFocus());
    QTest::keyClicks(create->prefixField()->lineEdit(), prefix);
    QTest::keyClick(create->prefixField()->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(create->descriptionField()->lineEdit()->hasFocus());
    create->descriptionField()->lineEdit()->insert(language == u"zh" ? QStringLiteral("一壶好茶")
                                                                     : QStringLiteral("Cups and pots"));
    QTest::qWait(300);
    ovtest::saveShot(*app, QStringLiteral("sticker-packs-create") + shot);
    QTest::keyClick(create->descriptionField()->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!packpage::shown<StickerPackCreateDialog>(*app), 5000);

    StickerPackCard* card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (StickerPackCard* shown : mine->cards()) {
                if (shown->pack().prefix == prefix) card = shown;
            }
            return card != nullptr;
        }(),
        10000);
    QCOMPARE(card->nameLabel()->text(), name);
    QCOMPARE(card->subtitleLabel()->text(), l10n.stickerPacksCardSubtitle(QStringLiteral("0"), prefix));
    QTest::qWait(300);
    ovtest::saveShot(*app, QStringLiteral("sticker-packs-list") + shot);

    // The editor over the list; a picture from a folder becomes a sticker.
    QTest::mouseClick(card, Qt::LeftButton);
    StickerPackEditorScreen* editor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((editor = mine->editor()) != nullptr && editor->isVisible(), 5000);
    QCOMPARE(editor->titleLabel()->text(), name);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("teapot.png"));
    QVERIFY(packpage::writeFile(path, ovtest::pngBytes(96, 96, QColor(0x4c, 0x8b, 0x5a))));
    PreparedFileDialogs::install(path);
    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    TextEntryDialog* code = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((code = packpage::shown<TextEntryDialog>(*app)) != nullptr, 5000);
    QCOMPARE(code->lineEdit()->text(), QStringLiteral("teapot"));
    QTest::qWait(300);
    ovtest::saveShot(*app, QStringLiteral("sticker-packs-add") + shot);
    QTest::keyClick(code->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(editor->rows().size(), 1, 10000);
    QCOMPARE(editor->rows().first()->codeLabel()->text(), QStringLiteral(":%1+teapot:").arg(prefix));
    QCOMPARE(editor->countLabel()->text(), l10n.stickerPacksCount(QStringLiteral("1")));
    QTest::qWait(600); // the picture arrives
    ovtest::saveShot(*app, QStringLiteral("sticker-packs-editor") + shot);

    // Deleted again: the empty text and no stickers.
    QTest::mouseClick(editor->rows().first()->deleteButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(editor->rows().size(), 0, 10000);
    QVERIFY(editor->emptyLabel()->isVisible());
    QTest::qWait(200);
    ovtest::saveShot(*app, QStringLiteral("sticker-packs-editor-empty") + shot);

    // Escape closes the editor, the list reloads; Escape again leaves the page.
    QPointer<StickerPackEditorScreen> guarded(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!guarded);
    QTRY_COMPARE(mine->state(), MyStickerPacksScreen::State::content);
    QTest::keyClick(mine, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!packpage::shown<MyStickerPacksScreen>(*app), 5000);
    FileDialogs::install(nullptr);
}

ORVANE_TEST_MAIN(TestStickerPacksRoad)
#include "tst_features_sticker_packs_road.moc"
