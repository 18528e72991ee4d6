// The about page in the composed program, as a signed-in user meets it: the
// account page's "About" row opens "/about"; a tap on the name starts the
// levels; "Open Source Licenses" opens "/licenses" and the way back returns to
// the same page; "Debug Options" opens its page over the about page and back;
// the page's own back arrow returns to the account page, and the count is
// still there on the next visit. With ORVANE_SHOT_DIR set the frames are saved
// there.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/about/about_screen.h"
#include "features/about/licenses_screen.h"
#include "features/account/account_screen.h"
#include "features/app_composition.h"
#include "features/debug/debug_options_screen.h"
#include "features/main/main_screen.h"
#include "features/main/main_section_nav.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "ui/floating_snackbar.h"
#include "ui/setting_nav_tile.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QTest>
#include <QToolButton>

namespace {

QToolButton* routeBack(QWidget* page)
{
    return page->findChild<QToolButton*>(QStringLiteral("routeBackButton"), Qt::FindDirectChildrenOnly);
}

} // namespace

class TestAboutRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void aboutFromTheAccountPageAndBack();

private:
    AboutScreen* openAbout(OrvaneApp& app);

    std::unique_ptr<SessionFixture> m_f;
};

void TestAboutRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    QVERIFY(!m_f->signIn().has_value());
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("isFirstLaunch"), false);
    settings.setValue(QStringLiteral("language"), QStringLiteral("en"));
    settings.remove(AboutScreen::kTapCountKey);
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestAboutRoad::cleanupTestCase()
{
    SettingsService::instance().remove(AboutScreen::kTapCountKey);
    m_f.reset();
}

AboutScreen* TestAboutRoad::openAbout(OrvaneApp& app)
{
    AccountScreen* account = nullptr;
    if (!QTest::qWaitFor([&] { return (account = scenario::shownIn<AccountScreen>(app)) != nullptr; }, 10000))
        return nullptr;
    SettingNavTile* row = account->menuRow(QStringLiteral("accountAbout"));
    if (!row) return nullptr;
    QTest::mouseClick(row, Qt::LeftButton);
    AboutScreen* about = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            about = scenario::shownIn<AboutScreen>(app);
            return about && about->state() == AboutScreen::State::content;
        },
        10000);
    return about;
}

void TestAboutRoad::aboutFromTheAccountPageAndBack()
{
    std::unique_ptr<OrvaneApp> app = scenario::openSignedInApp(QSize(1100, 800));
    QVERIFY(app);
    QTRY_VERIFY_WITH_TIMEOUT(scenario::shownIn<MainScreen>(*app), 10000);
    QVERIFY(scenario::tapSection(*app, QStringLiteral("/account")));
    AboutScreen* about = openAbout(*app);
    QVERIFY(about);
    QCOMPARE(app->router()->currentPath(), QStringLiteral("/about"));
    QCOMPARE(about->nameLabel()->text(), QStringLiteral("Orvane Client"));
    QVERIFY(!about->progressPanel()->isVisible());
    QTest::qWait(400); // the page transition
    ovtest::saveShot(*app, QStringLiteral("about-road-1-page-en"));

    // The logo spins and says so; the name starts the levels.
    QTest::mouseClick(about->logo(), Qt::LeftButton, {}, about->logo()->rect().center());
    QCOMPARE(about->snackbar()->currentText(), QStringLiteral("Congratulations! You found an easter egg!"));
    QTest::qWait(250);
    ovtest::saveShot(*app, QStringLiteral("about-road-2-logo-spin"));
    QTest::mouseClick(about->nameLabel(), Qt::LeftButton, {}, about->nameLabel()->rect().center());
    QCOMPARE(about->tapCount(), 1);
    QVERIFY(about->progressPanel()->isVisible());
    QCOMPARE(about->remainingLabel()->text(), QStringLiteral("To Lv.2: 4 taps"));
    QTest::qWait(600);
    ovtest::saveShot(*app, QStringLiteral("about-road-3-level-1"));

    // The licences and back to the same page.
    QPointer<AboutScreen> kept(about);
    QTest::mouseClick(about->licensesEntry(), Qt::LeftButton);
    QTRY_COMPARE(app->router()->currentPath(), QStringLiteral("/licenses"));
    LicensesScreen* licences = nullptr;
    QTRY_VERIFY((licences = scenario::shownIn<LicensesScreen>(*app)) != nullptr);
    QTest::qWait(400);
    ovtest::saveShot(*app, QStringLiteral("about-road-4-licences"));
    QToolButton* back = routeBack(licences);
    QVERIFY(back && back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_COMPARE(app->router()->currentPath(), QStringLiteral("/about"));
    QTRY_VERIFY(kept && kept->isVisible());
    QCOMPARE(kept->tapCount(), 1);

    // Debug Options opens its page over this one; its way back returns here.
    QTest::mouseClick(about->debugOptionsEntry(), Qt::LeftButton);
    QTest::qWait(400);
    if (DebugOptionsScreen* debug = scenario::shownIn<DebugOptionsScreen>(*app)) {
        ovtest::saveShot(*app, QStringLiteral("about-road-5-debug-options"));
        QPointer<DebugOptionsScreen> open(debug);
        debug->activateWindow();
        debug->setFocus();
        QTest::keyClick(debug, Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(!open || !open->isVisible());
    }
    QCOMPARE(app->router()->currentPath(), QStringLiteral("/about"));
    QVERIFY(kept && kept->isVisible());

    // The page's back arrow leads to the account page; the count waits for the next visit.
    back = routeBack(about);
    QVERIFY(back && back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_COMPARE(app->router()->currentPath(), QStringLiteral("/account"));
    QTRY_VERIFY(scenario::shownIn<AccountScreen>(*app));
    about = openAbout(*app);
    QVERIFY(about);
    QCOMPARE(about->tapCount(), 1);
    QVERIFY(about->progressPanel()->isVisible());
    QTest::qWait(400);
    ovtest::saveShot(*app, QStringLiteral("about-road-6-again"));
}

ORVANE_TEST_MAIN(TestAboutRoad)
#include "tst_features_about_road.moc"
