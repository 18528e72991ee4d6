// The first-start pages over the real router: the welcome page leads to the
// update question (or straight to sign-in once that was answered), the update
// question stores its switch on every change and returns to the page below,
// and a failing save never leaves its buttons disabled.
#include "support/login_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/login/login_screen.h"
#include "features/login/update_preferences.h"
#include "features/login/update_setup_screen.h"
#include "features/login/welcome_screen.h"
#include "ui/feature_item.h"
#include "ui/kit_button.h"
#include "ui/kit_switch.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// The three stored values these pages work with. init() removes them, so that each test begins as
// on a first start.
const QString kFirstLaunch = QStringLiteral("isFirstLaunch");
const QString kHandled = QStringLiteral("appUpdateSetupHandled");
const QString kAutoCheck = QStringLiteral("appUpdateAutoCheckEnabled");

template <typename T>
T* shownPage(AppRouter* router)
{
    // Gives null while another kind of page is current. The tests can therefore poll it until the
    // router has arrived at the page they expect.
    return qobject_cast<T*>(router->currentPage());
}

} // namespace

// The tests open a window at a given location, use the page's controls, and then check the
// router's path and the stored settings.
class TestFirstRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void welcomeShowsTheProductAndItsFeatures();
    void getStartedLeadsOn_data();
    void getStartedLeadsOn();
    void switchIsSavedOnEveryChange();
    void finishStoresTheAnswer_data();
    void finishStoresTheAnswer();
    void onTopOfAnotherPageItReturnsThere();
    void versionFallsBackWithoutPackageInformation();
    void failedSaveLeavesTheButtonsUsable();

private:
    std::unique_ptr<LoginFixture> m_f;
};

void TestFirstRun::initTestCase()
{
    // Button texts, feature titles and the error message are compared in English, so the language
    // must not depend on the system.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
}

void TestFirstRun::init()
{
    m_f = std::make_unique<LoginFixture>();
    QVERIFY(m_f->start());
    // The settings service is one instance for the whole process. Without removing the keys, an
    // answer stored by one test would change where the next one is led.
    auto& settings = SettingsService::instance();
    settings.remove(kFirstLaunch);
    settings.remove(kHandled);
    settings.remove(kAutoCheck);
}

void TestFirstRun::cleanup()
{
    m_f.reset();
}

void TestFirstRun::welcomeShowsTheProductAndItsFeatures()
{
    AppRouter* router = m_f->openWindow(QStringLiteral("/welcome"));
    WelcomeScreen* welcome = nullptr;
    QTRY_VERIFY((welcome = shownPage<WelcomeScreen>(router)) != nullptr);
    QCOMPARE(welcome->findChild<QLabel*>(QStringLiteral("welcomeName"))->text(), QStringLiteral("Orvane"));
    QCOMPARE(welcome->findChild<QLabel*>(QStringLiteral("welcomeTagline"))->text(),
             QStringLiteral("Modern instant messaging"));
    QStringList titles;
    for (FeatureItem* item : welcome->featureItems())
        titles << item->titleLabel()->text();
    // The comparison covers the order as well as the texts, since the titles are collected in the
    // order in which the page returns its items.
    QCOMPARE(titles, (QStringList{"Lightweight", "Multi-platform", "No Internet"}));
    QCOMPARE(welcome->getStartedButton()->text(), QStringLiteral("Get Started"));
    // The start page: nothing before it to go back to.
    QVERIFY(!router->canGoBack());
}

void TestFirstRun::getStartedLeadsOn_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("next");
    // The answered flag alone decides the way on: without it the update question comes first, with
    // it the sign-in page.
    QTest::newRow("question never answered") << false << "/updates/setup";
    QTest::newRow("question answered before") << true << "/login";
}

void TestFirstRun::getStartedLeadsOn()
{
    QFETCH(bool, answered);
    QFETCH(QString, next);
    // Stored before the window is opened, so the page finds the answer already there. In the other
    // row the key stays absent, not false.
    if (answered) SettingsService::instance().setValue(kHandled, true);
    AppRouter* router = m_f->openWindow(QStringLiteral("/welcome"));
    WelcomeScreen* welcome = nullptr;
    QTRY_VERIFY((welcome = shownPage<WelcomeScreen>(router)) != nullptr);
    QTest::mouseClick(welcome->getStartedButton(), Qt::LeftButton);
    // Read directly after the click without polling, so the move to the next page has to be
    // complete when the click returns.
    QCOMPARE(router->currentPath(), next);
    // The fallback is the opposite of the expected value. Had nothing been stored, true would come
    // back and the comparison would fail. The other checks on stored settings work the same way.
    QCOMPARE(SettingsService::instance().getValue(kFirstLaunch, true), false);
    // The welcome page was replaced, not stacked under the next one.
    QCOMPARE(router->rootStack(), QStringList{next});
}

void TestFirstRun::switchIsSavedOnEveryChange()
{
    AppRouter* router = m_f->openWindow(QStringLiteral("/updates/setup"));
    UpdateSetupScreen* setup = nullptr;
    QTRY_VERIFY((setup = shownPage<UpdateSetupScreen>(router)) != nullptr);
    // init() removed the key, so this is the page's own default and not a stored value.
    QVERIFY(setup->autoCheckSwitch()->isChecked()); // default on
    QTest::mouseClick(setup->autoCheckSwitch(), Qt::LeftButton);
    QCOMPARE(SettingsService::instance().getValue(kAutoCheck, true), false);
    // Turning the switch saves its value but does not count as an answer. That takes Continue or
    // Skip, as finishStoresTheAnswer() shows.
    QCOMPARE(SettingsService::instance().getValue(kHandled, false), false);
    QTest::mouseClick(setup->autoCheckSwitch(), Qt::LeftButton);
    // The second click has to store true again and not just remove the key; the fallback of false
    // tells the two apart.
    QCOMPARE(SettingsService::instance().getValue(kAutoCheck, false), true);
}

void TestFirstRun::finishStoresTheAnswer_data()
{
    QTest::addColumn<bool>("skip");
    QTest::newRow("Continue") << false;
    // Skip does not bring back the default: a switch turned off before skipping stays off in the
    // settings.
    QTest::newRow("Skip keeps the toggled value") << true;
}

void TestFirstRun::finishStoresTheAnswer()
{
    QFETCH(bool, skip);
    AppRouter* router = m_f->openWindow(QStringLiteral("/updates/setup"));
    UpdateSetupScreen* setup = nullptr;
    QTRY_VERIFY((setup = shownPage<UpdateSetupScreen>(router)) != nullptr);
    QCOMPARE(setup->skipButton()->text(), QStringLiteral("Skip"));
    QCOMPARE(setup->continueButton()->text(), QStringLiteral("Continue"));
    // The switch starts on, so one click turns it off. Both rows then expect false, a value that
    // the default could not produce.
    setup->autoCheckSwitch()->click();
    QVERIFY(!setup->autoCheck());
    if (skip)
        QTest::mouseClick(setup->skipButton(), Qt::LeftButton);
    else
        QTest::mouseClick(setup->continueButton(), Qt::LeftButton);
    // The first page after the welcome page has nothing below: on to sign-in.
    QCOMPARE(router->currentPath(), QStringLiteral("/login"));
    QCOMPARE(SettingsService::instance().getValue(kHandled, false), true);
    QCOMPARE(SettingsService::instance().getValue(kAutoCheck, true), false);
}

void TestFirstRun::onTopOfAnotherPageItReturnsThere()
{
    // The sign-in page is opened first so that the question has a page below it. Opened directly,
    // as in finishStoresTheAnswer(), it has nothing to return to and leads on to sign-in.
    AppRouter* router = m_f->openWindow(QStringLiteral("/login"));
    QTRY_VERIFY(shownPage<LoginScreen>(router) != nullptr);
    QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/updates/setup"));
    UpdateSetupScreen* setup = nullptr;
    QTRY_VERIFY((setup = shownPage<UpdateSetupScreen>(router)) != nullptr);
    // Pushed on top, the page can be left and shows the router's back control.
    auto* back = setup->findChild<QToolButton*>(QStringLiteral("routeBackButton"), Qt::FindDirectChildrenOnly);
    // The button is looked up among the page's direct children only. The null test comes first so
    // that a missing button fails the check without being dereferenced.
    QVERIFY(back && back->isVisibleTo(setup));
    QTest::mouseClick(setup->continueButton(), Qt::LeftButton);
    QCOMPARE(router->currentPath(), QStringLiteral("/login"));
    // A second "/login" pushed over the first would give the same current path. The stack shows
    // that the pushed page was removed and the old one uncovered.
    QCOMPARE(router->rootStack(), QStringList{"/login"});
    QCOMPARE(SettingsService::instance().getValue(kHandled, false), true);
    // The switch was not touched here, yet its value is written on finishing: the fallback is
    // false and true comes back.
    QCOMPARE(SettingsService::instance().getValue(kAutoCheck, false), true);
}

void TestFirstRun::versionFallsBackWithoutPackageInformation()
{
    // The application version is global to the process, so it is remembered here and put back at
    // the end for the tests that follow.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    {
        // Each screen lives in a block of its own and is built after the version is set, so every
        // check reads a page made under that version.
        UpdateSetupScreen setup;
        // With an empty application version both the accessor and the label must show the fallback
        // text.
        QCOMPARE(setup.versionText(), QStringLiteral("0.5.1"));
        QCOMPARE(setup.findChild<QLabel*>(QStringLiteral("updateSetupVersion"))->text(), QStringLiteral("0.5.1"));
    }
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    {
        UpdateSetupScreen setup;
        // A version that is set wins over the fallback.
        QCOMPARE(setup.versionText(), QStringLiteral("2.3.4"));
    }
    QCoreApplication::setApplicationVersion(saved);
}

// The settings file cannot be written: the answer is not lost silently, the
// page says so and stays usable for another try.
void TestFirstRun::failedSaveLeavesTheButtonsUsable()
{
    AppRouter* router = m_f->openWindow(QStringLiteral("/updates/setup"));
    UpdateSetupScreen* setup = nullptr;
    // The page is opened while the store still works, so the failure below comes from saving the
    // answer and not from building the page.
    QTRY_VERIFY((setup = shownPage<UpdateSetupScreen>(router)) != nullptr);
    auto& settings = SettingsService::instance();
    // Kept so that the service can be pointed back at the real file for the second try.
    const QString path = settings.filePath();
    // A folder that is a file: no write can succeed, whoever runs the test.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // The file has to exist on disk for the trick to work: "blocker" is then a regular file, and
    // "blocker/preferences.json" can neither be opened nor have its folder created.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    settings.resetForTests(dir.filePath(QStringLiteral("blocker/preferences.json")));
    settings.init();
    QTest::mouseClick(setup->continueButton(), Qt::LeftButton);
    // A failed save must not move on, or the user would leave the page with the answer unsaved.
    QCOMPARE(router->currentPath(), QStringLiteral("/updates/setup"));
    // The busy state has to end on the failing path too. If it did not, all three controls would
    // stay disabled and there would be no way to try again.
    QVERIFY(!setup->isBusy());
    QVERIFY(setup->continueButton()->isEnabled());
    QVERIFY(setup->skipButton()->isEnabled());
    QVERIFY(setup->autoCheckSwitch()->isEnabled());
    QCOMPARE(setup->continueButton()->text(), QStringLiteral("Continue"));
    // The message is optional; when none was shown, the empty text fails the comparison.
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
             QStringLiteral("Failed to save some changes"));
    // Once the store can be written again the next try goes through.
    settings.resetForTests(path);
    settings.init();
    QTest::mouseClick(setup->continueButton(), Qt::LeftButton);
    QCOMPARE(router->currentPath(), QStringLiteral("/login"));
    // The answer reaches the restored store only through this second click, since the first one
    // could not write anything.
    QCOMPARE(settings.getValue(kHandled, false), true);
}

ORVANE_TEST_MAIN(TestFirstRun)
#include "tst_features_first_run.moc"
