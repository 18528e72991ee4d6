// The appearance page in the composed program: a signed-in user opens the
// settings from the account page, picks a background picture (the file dialog
// answers with a prepared PNG), takes the theme colours from it and sees the
// whole program's palette follow at once, looks at a colour slot, then clears
// the picture again. Run in English and Chinese, light and dark; with
// ORVANE_SHOT_DIR set the frames are saved there.
#include "support/prepared_file_dialogs.h"
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/account/account_screen.h"
#include "features/app_composition.h"
#include "features/main/main_screen.h"
#include "features/main/main_section_nav.h"
#include "features/settings/colour_picker_widget.h"
#include "features/settings/settings_entry_list.h"
#include "features/settings/settings_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/orvane_app_background.h"
#include "storage/file_dialogs.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "ui/kit_style.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/setting_nav_tile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

bool openAccountSection(OrvaneApp& app)
{
    return scenario::tapSection(app, QStringLiteral("/account"));
}

// A sunset: mostly a warm orange, a band of deep red and a little sea.
QImage sunsetPicture()
{
    // Three opaque bands over 320 rows: orange in rows 0 to 199 (62.5 percent), red in 200 to 269
    // (about 22 percent), blue in 270 to 319 (about 16 percent). Orange has to keep its clear
    // majority, because the seed colour checked further down belongs to it. PNG is lossless, so
    // these exact values survive the save.
    QImage picture(480, 320, QImage::Format_RGB32);
    picture.fill(QColor(236, 120, 40));
    for (int y = 200; y < 270; ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(170, 30, 40));
    for (int y = 270; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(30, 70, 140));
    return picture;
}

// Brings a card into the visible part of the page before a click or a frame. The scroll area is
// looked up by name first and by type second; with neither present nothing scrolls.
void showCard(SettingsScreen* screen, QWidget* card)
{
    if (auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("settingsBody")))
        scroll->ensureWidgetVisible(card, 0, 40);
    else if (QScrollArea* any = screen->findChild<QScrollArea*>())
        any->ensureWidgetVisible(card, 0, 40);
}

} // namespace

// One signed-in session serves all four data rows, while each row opens its own window. The
// settings are shared by the whole process, so every row first puts back the values that an
// earlier row changed.
class TestSettingsAppearanceRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void backgroundThemeFollowsWithoutRestart_data();
    void backgroundThemeFollowsWithoutRestart();

private:
    // Owned here from initTestCase to cleanupTestCase; the windows of all rows run against this
    // session.
    std::unique_ptr<SessionFixture> m_f;
};

void TestSettingsAppearanceRoad::initTestCase()
{
    SettingsEntryList::setBuildAllForTests(true); // rows are looked up without scrolling to them
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    // signIn returns an optional that is empty on success, so a held value stops the setup here,
    // before anything is composed.
    QVERIFY(!m_f->signIn().has_value());
    SettingsService::instance().setValue(QStringLiteral("isFirstLaunch"), false);
    scenario::quietFirstRunPrompts();
    // Runs once for the class, after the session and the settings are in place and before the
    // first row opens a window.
    composeApplication();
}

void TestSettingsAppearanceRoad::cleanupTestCase()
{
    auto& settings = SettingsService::instance();
    // The last row, zh-dark, leaves Chinese and the dark theme in the shared settings, so both are
    // written back.
    settings.setValue(QStringLiteral("language"), QStringLiteral("en"));
    settings.setValue(QStringLiteral("theme"), QStringLiteral("light"));
    for (const char* key : {"backgroundImagePath", "customColors", "themeColor"})
        settings.remove(QString::fromLatin1(key));
    // Repeated from the end of the test, because a failed check returns from the test early and
    // would leave the prepared dialogs installed.
    FileDialogs::install(nullptr);
    m_f.reset();
}

// Two languages times two themes. Both values also go into the frame names, as in
// appearance-road-zh-dark-1-background, so the rows do not overwrite each other's pictures.
void TestSettingsAppearanceRoad::backgroundThemeFollowsWithoutRestart_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("theme");
    QTest::newRow("en-light") << u"en"_qs << u"light"_qs;
    QTest::newRow("en-dark") << u"en"_qs << u"dark"_qs;
    QTest::newRow("zh-light") << u"zh"_qs << u"light"_qs;
    QTest::newRow("zh-dark") << u"zh"_qs << u"dark"_qs;
}

void TestSettingsAppearanceRoad::backgroundThemeFollowsWithoutRestart()
{
    QFETCH(QString, language);
    QFETCH(QString, theme);
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("language"), language);
    settings.setValue(QStringLiteral("theme"), theme);
    // A finished row leaves themeColor at "custom" and customColors filled in. Left there, the
    // later wait for "custom" would pass at once, and the primary colour noted as "before" would
    // already be a generated one.
    for (const char* key : {"backgroundImagePath", "customColors", "themeColor"})
        settings.remove(QString::fromLatin1(key));
    // Declared before the window and therefore destroyed after it, so the picture file exists for
    // as long as the window may read it.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("sunset.png"));
    QVERIFY(sunsetPicture().save(picture));
    // Has to be in place before the select tile is clicked, since that click asks for a file and
    // must get this path back.
    PreparedFileDialogs::install(picture);
    const QString shot = QStringLiteral("appearance-road-%1-%2-").arg(language, theme);
    const AppLocalizations& l10n = AppLocalizations::forKind(
        language == QLatin1String("zh") ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En);

    std::unique_ptr<OrvaneApp> app = scenario::openSignedInApp(QSize(1200, 800));
    QVERIFY(app);
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<MainScreen>(*app), 10000);
    QVERIFY(openAccountSection(*app));
    AccountScreen* account = nullptr;
    // The assignment sits inside the polled expression: the lookup repeats until the page is
    // shown, and the pointer is valid once the check passes.
    QTRY_VERIFY_WITH_TIMEOUT((account = scenario::shownIn<AccountScreen>(*app)) != nullptr, 10000);
    QTest::mouseClick(account->menuRow(QStringLiteral("accountMenuSettings")), Qt::LeftButton);
    SettingsScreen* screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = scenario::shownIn<SettingsScreen>(*app)) != nullptr, 10000);
    QTest::qWait(400); // the page transition
    // The settings open on the appearance category, so the test goes straight to its cards without
    // choosing a category.
    QCOMPARE(screen->selectedCategory(), SettingCategory::appearance);
    QCOMPARE(KitStyle::isDark(QApplication::palette()), theme == QLatin1String("dark"));
    // Taken only after the chosen theme is confirmed and before any colours are generated; the
    // later checks for a changed palette compare with this value.
    const QColor primaryBefore = KitStyle::color(QApplication::palette(), KitRole::primary);

    // Pick the picture: it shows behind the pages at once.
    QWidget* card = screen->findChild<QWidget*>(QStringLiteral("setting_backgroundImage"));
    QVERIFY(card);
    auto* select = card->findChild<SettingNavTile*>(QStringLiteral("selectBackgroundImage"));
    QCOMPARE(select->titleLabel()->text(), l10n.appearanceSelectBackground());
    showCard(screen, card);
    QTest::mouseClick(select, Qt::LeftButton);
    // Polled, as the picture need not be loaded by the time the click returns. The stored path
    // below must equal the dialog's answer exactly.
    QTRY_VERIFY(app->backgroundLayer()->hasImage());
    QCOMPARE(settings.getValue(QStringLiteral("backgroundImagePath"), QString()), picture);
    // The page redraws its cards after every write: look them up again each time.
    const auto tile = [&screen](const char* name) {
        // The page pointer is captured by reference, so when it is assigned again further down,
        // this lookup searches the page found then.
        return screen->findChild<SettingNavTile*>(QString::fromLatin1(name));
    };
    // The tile is missing or hidden until a picture is set. The null test comes first because the
    // lookup can return nothing while the cards are being redrawn.
    QTRY_VERIFY(tile("themeFromBackground") && tile("themeFromBackground")->isVisible());
    card = screen->findChild<QWidget*>(QStringLiteral("setting_backgroundImage"));
    auto* generate = tile("themeFromBackground");
    showCard(screen, card);
    QTest::qWait(100);
    ovtest::saveShot(*app, shot + QStringLiteral("1-background"));

    // Colours from the picture: the whole program's palette follows.
    QTest::mouseClick(generate, Qt::LeftButton);
    QTRY_COMPARE(settings.getValue(QStringLiteral("themeColor"), QString()), u"custom"_qs);
    QTRY_VERIFY(KitStyle::color(QApplication::palette(), KitRole::primary) != primaryBefore);
    // The account page was created before the colours changed, so this shows that widgets which
    // already exist get the new palette too, not just the application default.
    QTRY_VERIFY(KitStyle::color(account->palette(), KitRole::primary) != primaryBefore);
    // Generated colours must keep the brightness of the row: a dark row stays dark after its
    // primary colour has changed.
    QCOMPARE(KitStyle::isDark(QApplication::palette()), theme == QLatin1String("dark"));
    // The page redraws its cards with the new theme: look them up again.
    QTest::qWait(300);
    QTRY_VERIFY_WITH_TIMEOUT((screen = scenario::shownIn<SettingsScreen>(*app)) != nullptr, 10000);
    QWidget* custom = screen->findChild<QWidget*>(QStringLiteral("setting_customTheme"));
    QTRY_VERIFY(custom && custom->isVisible());
    auto* expand = custom->findChild<QToolButton*>(QStringLiteral("customThemeExpand"));
    // The click toggles the card, so it is sent only while the card is closed; otherwise it would
    // fold away the colour slots needed next.
    if (!expand->isChecked()) QTest::mouseClick(expand, Qt::LeftButton);
    showCard(screen, custom);
    QTest::qWait(150);
    ovtest::saveShot(*app, shot + QStringLiteral("2-theme-from-picture"));

    // A look at the seed colour in the picker.
    auto* seedRow = custom->findChild<QWidget*>(QStringLiteral("colourSlot_seedColor"));
    QTest::mouseClick(seedRow->findChild<QAbstractButton*>(QStringLiteral("colourSwatch")), Qt::LeftButton);
    ColourPickerWidget* picker = nullptr;
    QTRY_VERIFY((picker = app->findChild<ColourPickerWidget*>()) != nullptr && picker->isVisible());
    // The expected seed is the orange of the picture with each channel lowered to a multiple of
    // 32: 236 becomes 224, 120 becomes 96 and 40 becomes 32. Another fill colour in sunsetPicture
    // can need another value here.
    QCOMPARE(picker->color().rgb(), qRgb(224, 96, 32));
    QTest::qWait(300);
    ovtest::saveShot(*app, shot + QStringLiteral("3-colour-picker"));
    // Cancel leaves the colour unchanged.
    OrvaneAlertDialog* alert = nullptr;
    QTRY_VERIFY((alert = app->findChild<OrvaneAlertDialog*>()) != nullptr);
    QCOMPARE(alert->titleLabel()->text(), l10n.appearanceColorSeed());
    for (QAbstractButton* button : alert->actionButtons())
        if (button->text() == l10n.convCancel()) button->click();
    // A closed dialog may be deleted or merely hidden, and either one counts as gone.
    QTRY_VERIFY(!app->findChild<ColourPickerWidget*>() || !app->findChild<ColourPickerWidget*>()->isVisible());
    QVERIFY(settings.getJsonValue(QStringLiteral("customColors")).has_value());

    // Clear the picture: the layer goes, the colours taken from it stay.
    card = screen->findChild<QWidget*>(QStringLiteral("setting_backgroundImage"));
    auto* clear = tile("clearBackgroundImage");
    showCard(screen, card);
    QTest::mouseClick(clear, Qt::LeftButton);
    QTRY_VERIFY(!app->backgroundLayer()->isVisible());
    // Without a picture there is nothing to take colours from, so the tile must go away again,
    // whether removed or hidden.
    QTRY_VERIFY(!tile("themeFromBackground") || !tile("themeFromBackground")->isVisible());
    QCOMPARE(settings.getValue(QStringLiteral("themeColor"), QString()), u"custom"_qs);
    QTest::qWait(100);
    ovtest::saveShot(*app, shot + QStringLiteral("4-cleared"));

    QTest::keyClick(screen, Qt::Key_Escape);
    QTRY_COMPARE(app->router()->currentPath(), QStringLiteral("/account"));
    // The prepared answer points into the temporary folder of this row, which disappears on
    // return, so it is withdrawn here.
    FileDialogs::install(nullptr);
}

ORVANE_TEST_MAIN(TestSettingsAppearanceRoad)
#include "tst_features_settings_appearance_road.moc"
