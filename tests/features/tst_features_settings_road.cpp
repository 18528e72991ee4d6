// The settings page in the composed program, as a signed-in user meets it: the
// account page's "Settings" row opens "/settings"; the theme toggle turns the
// whole program dark and the language dropdown turns it Chinese at once, with
// no restart (the page itself, the rail and the account page follow); the way
// back leads to the account page. With ORVANE_SHOT_DIR set the frames are
// saved there.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/account/account_screen.h"
#include "features/app_composition.h"
#include "features/main/main_screen.h"
#include "features/main/main_section_nav.h"
#include "features/settings/settings_entry_list.h"
#include "features/settings/settings_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "ui/kit_style.h"
#include "ui/page_title_bar.h"
#include "ui/setting_nav_tile.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QTest>
#include <QToolButton>

class TestSettingsRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void themeAndLanguageFollowWithoutRestart();

private:
    std::unique_ptr<SessionFixture> m_f;
};

void TestSettingsRoad::initTestCase()
{
    SettingsEntryList::setBuildAllForTests(true); // rows are looked up without scrolling to them
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    QVERIFY(!m_f->signIn().has_value());
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("isFirstLaunch"), false);
    settings.setValue(QStringLiteral("language"), QStringLiteral("en"));
    settings.setValue(QStringLiteral("theme"), QStringLiteral("light"));
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestSettingsRoad::cleanupTestCase()
{
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("language"), QStringLiteral("en"));
    settings.setValue(QStringLiteral("theme"), QStringLiteral("light"));
    m_f.reset();
}

void TestSettingsRoad::themeAndLanguageFollowWithoutRestart()
{
    std::unique_ptr<OrvaneApp> app = scenario::openSignedInApp(QSize(1200, 800));
    QVERIFY(app);
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<MainScreen>(*app), 10000);
    QVERIFY(scenario::tapSection(*app, QStringLiteral("/account")));
    AccountScreen* account = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((account = scenario::shownIn<AccountScreen>(*app)) != nullptr, 10000);
    SettingNavTile* settingsRow = account->menuRow(QStringLiteral("accountMenuSettings"));
    QVERIFY(settingsRow);
    QTest::mouseClick(settingsRow, Qt::LeftButton);
    SettingsScreen* screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = scenario::shownIn<SettingsScreen>(*app)) != nullptr, 10000);
    QCOMPARE(app->router()->currentPath(), QStringLiteral("/settings"));
    QTest::qWait(400); // the page transition
    QCOMPARE(screen->selectedCategory(), SettingCategory::appearance);
    QCOMPARE(screen->bodyMode(), u"wide"_qs);
    ovtest::saveShot(*app, QStringLiteral("settings-road-1-light-en"));

    // Dark: the whole program's palette turns at once.
    QVERIFY(!KitStyle::isDark(QApplication::palette()));
    auto* dark = screen->findChild<QToolButton*>(QStringLiteral("toggleSegment_dark"));
    QVERIFY(dark && dark->isVisible());
    QTest::mouseClick(dark, Qt::LeftButton);
    QTRY_VERIFY(KitStyle::isDark(QApplication::palette()));
    QTRY_VERIFY(KitStyle::isDark(account->palette()));
    QTest::qWait(100);
    ovtest::saveShot(*app, QStringLiteral("settings-road-2-dark-en"));

    // Chinese: the page redraws its texts, and so does every other screen.
    screen = scenario::shownIn<SettingsScreen>(*app);
    auto* language = screen->findChild<QComboBox*>(QStringLiteral("settingDropdown_language"));
    QVERIFY(language);
    const int zh = language->findText(QStringLiteral("简体中文"));
    QVERIFY(zh >= 0);
    language->activated(zh);
    QTRY_COMPARE(AppLocalizations::forContext(app.get()).languageCode(), u"zh"_qs);
    QTRY_COMPARE(screen->findChild<PageTitleBar*>()->titleLabel()->text(), u"设置"_qs);
    QTRY_COMPARE(screen->findChild<QLabel*>(QStringLiteral("settingsCategoryTitle"))->text(), u"界面"_qs);
    QCOMPARE(screen->selectedCategory(), SettingCategory::appearance);
    language = screen->findChild<QComboBox*>(QStringLiteral("settingDropdown_language"));
    QVERIFY(language);
    QCOMPARE(language->currentText(), u"简体中文"_qs);
    QTest::qWait(100);
    ovtest::saveShot(*app, QStringLiteral("settings-road-3-dark-zh"));

    // Back to the account page, already in Chinese.
    QTest::keyClick(screen, Qt::Key_Escape);
    QTRY_COMPARE(app->router()->currentPath(), QStringLiteral("/account"));
    QTRY_VERIFY((account = scenario::shownIn<AccountScreen>(*app)) != nullptr);
    QTRY_COMPARE(account->menuRow(QStringLiteral("accountMenuSettings"))->titleLabel()->text(),
                 AppLocalizations::forKind(AppLocalizations::Kind::Zh).accountAppSettings());
    QTest::qWait(300);
    ovtest::saveShot(*app, QStringLiteral("settings-road-4-account-zh"));
}

ORVANE_TEST_MAIN(TestSettingsRoad)
#include "tst_features_settings_road.moc"
