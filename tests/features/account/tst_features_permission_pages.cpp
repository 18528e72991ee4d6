// The device permission pages over the real router: the first-run page (its
// rows, Skip and Confirm, where it goes next and what it logs), the battery
// page (Confirm, Cancel with and without "Don't ask again", alone on its
// stack) and the status card (its rows and taps).
#include "chat/session.h"
#include "support/login_test_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/account/account_screens.h"
#include "features/account/battery_optimization_screen.h"
#include "features/account/permission_onboarding_screen.h"
#include "features/account/permission_presentation.h"
#include "features/account/permission_status_panel.h"
#include "models/settings_service.h"
#include "ui/kit_button.h"
#include "ui/kit_switch.h"

#include <QCheckBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// The lines logged under the two permission categories, filled by capturePermissionLog. init()
// empties the list, so a test compares it with what its own pages logged and nothing from the row
// before.
QStringList g_permissionLog;
// The handler that was in place before initTestCase. It is assigned after the new one is
// installed, so it can still be null for a message logged in between, which is why
// capturePermissionLog checks it.
QtMessageHandler g_previousHandler = nullptr;

void capturePermissionLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray category(context.category ? context.category : "");
    // The severity plays no part: a warning in one of these categories lands in the list too, so
    // comparing with an empty list also rules out warnings there.
    if (category == "PermissionOnboardingScreen" || category == "BatteryOptimizationScreen") g_permissionLog << message;
    // Every message goes on to the earlier handler, captured or not. Without this, warnings from
    // the rest of the program would vanish while these tests run.
    if (g_previousHandler) g_previousHandler(type, context, message);
}

// The setting that batteryCancel looks for: present and true after a ticked Cancel, absent after a
// plain one.
const QString kMuteKey = QStringLiteral("batteryOptimizationPromptMuted");

} // namespace

// Language, logging rules and message handler are set once for the class. The fixture, the
// registered screens and the captured log start afresh for each test function and each data row.
class TestPermissionPages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void onboardingShowsEveryKindUnsupported();
    void finishGoesOn_data();
    void finishGoesOn();
    void skipThenConfirmFinishesOnce();
    void confirmAsksOnlyTheSwitchedOnKinds();
    void batteryCancel_data();
    void batteryCancel();
    void batteryAloneStaysAfterCancel();
    void batteryConfirmSaysItIsStillOn();
    void panelRowsAndTaps();

private:
    // Opens a window at the location and returns its page once it is visible and has stopped
    // moving. The result is null when the current page is not a T by the end of the wait, so
    // callers check it before use.
    template <typename T>
    T* openAt(const QString& location);

    // Created in init() and destroyed in cleanup(), so no window or server carries over between
    // tests.
    std::unique_ptr<LoginFixture> m_f;
    SessionHolder m_sessions; // no session: these pages do not read one
};

void TestPermissionPages::initTestCase()
{
    // When several rules match, the last one wins, so the two opened categories have to follow the
    // general ones. Without them, info lines would be dropped before the message handler sees them
    // and the log comparisons would fail.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n"
                                                    "PermissionOnboardingScreen.info=true\n"
                                                    "BatteryOptimizationScreen.info=true"));
    // The tests compare visible texts literally, so the language must not depend on the machine.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    g_previousHandler = qInstallMessageHandler(capturePermissionLog);
}

void TestPermissionPages::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

void TestPermissionPages::init()
{
    m_f = std::make_unique<LoginFixture>();
    // A failed start leaves init() here, and QtTest then skips the test function instead of
    // running it on half a fixture.
    QVERIFY(m_f->start());
    registerAccountScreens(m_sessions);
    // Cleared last, so that lines logged during the set-up do not count for the test.
    g_permissionLog.clear();
}

void TestPermissionPages::cleanup()
{
    m_f.reset();
}

template <typename T>
T* TestPermissionPages::openAt(const QString& location)
{
    AppRouter* router = m_f->openWindow(location);
    // The wait below assigns this on each look. Its own result is dropped, because after a timeout
    // the pointer already tells the caller whether a page of the right type was there.
    T* page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = qobject_cast<T*>(router->currentPage())) && page->isVisible(); });
    // Clicks reach the page once its entry transition is over.
    (void)QTest::qWaitFor([router] { return !router->rootNavigator()->isAnimating(); });
    return page;
}

void TestPermissionPages::onboardingShowsEveryKindUnsupported()
{
    auto* screen = openAt<PermissionOnboardingScreen>(QStringLiteral("/permissions/onboarding"));
    QVERIFY(screen);
    // Read without another wait: the statuses have to be in by the time the page has settled.
    QVERIFY(!screen->isLoading());
    QVERIFY(screen->confirmButton()->isEnabled());
    for (const OvPermissionKind kind : PermissionOnboardingScreen::shownKinds()) {
        QCOMPARE(screen->statusOf(kind), OvPermissionStatus::notApplicable);
        QCOMPARE(screen->statusLabelFor(kind)->text(), QStringLiteral("Not supported on this platform"));
        // An unsupported kind still lets the user choose. confirmAsksOnlyTheSwitchedOnKinds
        // depends on this when it clicks the switches.
        QVERIFY(screen->switchFor(kind)->isEnabled());
    }
    // Notifications are asked for unless switched off; the others only when switched on.
    QVERIFY(screen->switchFor(OvPermissionKind::notification)->isChecked());
    QVERIFY(!screen->switchFor(OvPermissionKind::camera)->isChecked());
    QVERIFY(!screen->switchFor(OvPermissionKind::microphone)->isChecked());
    // Unlike the two lines above, this negates the pointer itself: the page has no switch for
    // battery optimization at all, rather than one that is off.
    QVERIFY(!screen->switchFor(OvPermissionKind::batteryOptimization));
    ovtest::saveShot(*m_f->window, QStringLiteral("permissions-onboarding"));
}

// All four combinations of setting and button. The setting alone picks the destination: with the
// update question open both buttons lead to /updates/setup, with it answered both lead to /login.
void TestPermissionPages::finishGoesOn_data()
{
    QTest::addColumn<bool>("updateSetupHandled");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("expected");
    QTest::newRow("skip, update question open") << false << false << QStringLiteral("/updates/setup");
    QTest::newRow("confirm, update question open") << false << true << QStringLiteral("/updates/setup");
    QTest::newRow("skip, update question answered") << true << false << QStringLiteral("/login");
    QTest::newRow("confirm, update question answered") << true << true << QStringLiteral("/login");
}

void TestPermissionPages::finishGoesOn()
{
    QFETCH(bool, updateSetupHandled);
    QFETCH(bool, confirm);
    QFETCH(QString, expected);
    // Written before the page opens, so it is there whenever the page reads it. In the other rows
    // the key is left unwritten rather than set to false, as on a first run.
    if (updateSetupHandled)
        QVERIFY(SettingsService::instance().setValue(QStringLiteral("appUpdateSetupHandled"), true));
    auto* screen = openAt<PermissionOnboardingScreen>(QStringLiteral("/permissions/onboarding"));
    QVERIFY(screen);
    // The cast makes the whole expression a QWidget*, to which the skip button converts even if
    // the two buttons are of different classes.
    QTest::mouseClick(confirm ? static_cast<QWidget*>(screen->confirmButton()) : screen->skipButton(), Qt::LeftButton);
    QTRY_COMPARE(m_f->router->currentPath(), expected);
    // The page was replaced, not stacked under the next one.
    QCOMPARE(m_f->router->rootStack().size(), 1);
    // Skip counts as an answer just as Confirm does. The fallback is false, so a key that was
    // never written fails here.
    QVERIFY(SettingsService::instance().getValue(QStringLiteral("permissionOnboardingHandled"), false));
}

// Calls finish() directly because the first call disables both buttons, so a second mouse click
// would not get as far as the guard being tested.
void TestPermissionPages::skipThenConfirmFinishesOnce()
{
    auto* screen = openAt<PermissionOnboardingScreen>(QStringLiteral("/permissions/onboarding"));
    QVERIFY(screen);
    QPointer<PermissionOnboardingScreen> guarded(screen);
    // Created after the page has opened, so that the navigation to the page itself is not counted.
    QSignalSpy moves(m_f->router, &AppRouter::locationChanged);
    // Both presses arrive before the page is gone.
    QCoro::Task<> skip = screen->finish(false);
    // A QCoro task runs at once up to its first suspension, so the busy state is already set when
    // finish() returns, with no event loop in between.
    QVERIFY(screen->isBusy());
    QVERIFY(guarded);
    QVERIFY(!screen->skipButton()->isEnabled());
    QVERIFY(!screen->confirmButton()->isEnabled());
    // On its own, this call would ask for notifications, which are switched on by default, and log
    // a line. The empty log at the end shows that it turned back.
    QCoro::Task<> confirm = screen->finish(true);
    // Both coroutines run to their end before anything is counted, so a second move or a late log
    // line could not slip in after the checks.
    QCoro::waitFor(std::move(skip));
    QCoro::waitFor(std::move(confirm));
    QTRY_COMPARE(m_f->router->currentPath(), QStringLiteral("/updates/setup"));
    QCOMPARE(moves.count(), 1);
    // The confirmation asked for nothing.
    QCOMPARE(g_permissionLog, QStringList());
}

// Turns both defaults round: notifications go from on to off, the camera from off to on, and the
// microphone stays off. One log line is therefore expected, for the camera.
void TestPermissionPages::confirmAsksOnlyTheSwitchedOnKinds()
{
    auto* screen = openAt<PermissionOnboardingScreen>(QStringLiteral("/permissions/onboarding"));
    QVERIFY(screen);
    QTest::mouseClick(screen->switchFor(OvPermissionKind::notification), Qt::LeftButton);
    QTest::mouseClick(screen->switchFor(OvPermissionKind::camera), Qt::LeftButton);
    // Checked before Confirm, so that a click that missed its switch fails here and not as a
    // puzzling log difference.
    QVERIFY(!screen->isSelected(OvPermissionKind::notification));
    QVERIFY(screen->isSelected(OvPermissionKind::camera));
    QTest::mouseClick(screen->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(m_f->router->currentPath(), QStringLiteral("/updates/setup"));
    QCOMPARE(g_permissionLog, QStringList{QStringLiteral("Onboarding permission OvPermissionKind.camera -> "
                                                         "OvPermissionStatus.notApplicable")});
}

void TestPermissionPages::batteryCancel_data()
{
    QTest::addColumn<bool>("tick");
    QTest::newRow("don't ask again") << true;
    QTest::newRow("plain cancel") << false;
}

// Pushes the battery page over /login, so that Cancel has a page to return to and a caller to hand
// its result to.
void TestPermissionPages::batteryCancel()
{
    QFETCH(bool, tick);
    AppRouter* router = m_f->openWindow(QStringLiteral("/login"));
    QTRY_COMPARE(router->currentPath(), QStringLiteral("/login"));
    // A start value that equals neither false nor an empty QVariant, so the comparison below shows
    // that the push really delivered false.
    QVariant result = QStringLiteral("none");
    // Takes its pointers as parameters because a coroutine copies those into its own frame,
    // whereas captures would stay behind in the lambda object.
    const auto open = [](AppRouter* r, QVariant* out) -> QCoro::Task<> {
        *out = co_await r->push(QStringLiteral("/permissions/battery"));
    };
    // Stays suspended in push() until the page closes. The task is kept so that the test can wait
    // for it after Cancel.
    QCoro::Task<> pushed = open(router, &result);
    BatteryOptimizationScreen* screen = nullptr;
    QTRY_VERIFY((screen = qobject_cast<BatteryOptimizationScreen*>(router->currentPage())) && screen->isVisible());
    QTRY_VERIFY(!router->rootNavigator()->isAnimating());
    // Nothing is granted here: the page asks, with its choices.
    QCOMPARE(screen->explanationLabel()->text(),
             QStringLiteral("To keep receiving messages reliably, Orvane Client needs battery optimization disabled."));
    if (tick) {
        QCheckBox* box = screen->dontAskAgainBox();
        // Aims 8 pixels from the left at half height, because a checkbox reacts on its indicator
        // and text, and the middle of a wide one may hold neither.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        QVERIFY(screen->dontAskAgain());
        ovtest::saveShot(*m_f->window, QStringLiteral("permissions-battery"));
    }
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    // The result is written when the coroutine resumes, so it can be read only after this wait.
    QCoro::waitFor(std::move(pushed));
    QCOMPARE(result, QVariant(false));
    QCOMPARE(router->currentPath(), QStringLiteral("/login"));
    // A plain Cancel must leave the key out altogether; storing false would fail here too.
    QCOMPARE(SettingsService::instance().contains(kMuteKey), tick);
    if (tick) {
        QVERIFY(SettingsService::instance().getValue(kMuteKey, false));
        QCOMPARE(g_permissionLog, QStringList{QStringLiteral("Battery optimization prompt muted by user.")});
    } else {
        QCOMPARE(g_permissionLog, QStringList());
    }
}

// The battery page is the window's first location here, so there is nothing beneath it to return
// to. Cancel must leave it open rather than empty the stack.
void TestPermissionPages::batteryAloneStaysAfterCancel()
{
    auto* screen = openAt<BatteryOptimizationScreen>(QStringLiteral("/permissions/battery"));
    QVERIFY(screen);
    QPointer<BatteryOptimizationScreen> guarded(screen);
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    // Gives any navigation that the click may have queued a chance to run before the page is
    // checked.
    QCoreApplication::processEvents();
    QVERIFY(guarded);
    QCOMPARE(m_f->router->currentPath(), QStringLiteral("/permissions/battery"));
}

void TestPermissionPages::batteryConfirmSaysItIsStillOn()
{
    auto* screen = openAt<BatteryOptimizationScreen>(QStringLiteral("/permissions/battery"));
    QVERIFY(screen);
    QTest::mouseClick(screen->confirmButton(), Qt::LeftButton);
    // The message and the button are read only once the confirmation has finished.
    QTRY_VERIFY(!screen->isBusy());
    // A missing message turns into an empty string, so it fails as an ordinary text difference.
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
             QStringLiteral("Battery optimization is still on. Some systems may delay or drop background messages. "
                            "You can retry later under Settings - About."));
    QCOMPARE(m_f->router->currentPath(), QStringLiteral("/permissions/battery"));
    QVERIFY(screen->confirmButton()->isEnabled());
}

void TestPermissionPages::panelRowsAndTaps()
{
    AppRouter* router = m_f->openWindow(QStringLiteral("/login"));
    QWidget* page = nullptr;
    QTRY_VERIFY((page = router->currentPage()) && page->isVisible());
    QTRY_VERIFY(!router->rootNavigator()->isAnimating());
    // The card on a page, as the client settings will host it.
    auto* panel = new PermissionStatusPanel(page);
    // No layout manages the panel, so it gets its place by hand. A child added to a page that is
    // already visible also stays hidden until show() is called.
    panel->setGeometry(20, 80, 520, 420);
    panel->show();
    panel->raise();
    QVERIFY(!panel->isLoading());
    for (const OvPermissionKind kind : PermissionStatusPanel::kinds()) {
        QCOMPARE(panel->statusLabelFor(kind)->text(), QStringLiteral("Not supported on this platform"));
        QCOMPARE(panel->trailingOf(kind), QStringLiteral("chevron"));
    }
    ovtest::saveShot(*panel, QStringLiteral("permissions-panel"));

    // Another row: its spinner for a moment, a second tap meanwhile is ignored.
    QSignalSpy handled(panel, &PermissionStatusPanel::tapHandled);
    QTest::mouseClick(panel->rowFor(OvPermissionKind::camera), Qt::LeftButton);
    // The busy row is set within the click itself, so it can be compared without waiting.
    QCOMPARE(panel->busyKind(), std::optional<OvPermissionKind>(OvPermissionKind::camera));
    QCOMPARE(panel->trailingOf(OvPermissionKind::camera), QStringLiteral("busy"));
    QTest::mouseClick(panel->rowFor(OvPermissionKind::microphone), Qt::LeftButton);
    // Still the camera: the microphone tap neither took over nor queued up. The single tapHandled
    // below confirms it.
    QCOMPARE(panel->busyKind(), std::optional<OvPermissionKind>(OvPermissionKind::camera));
    QTRY_COMPARE(handled.count(), 1);
    QVERIFY(!panel->busyKind());
    QCOMPARE(panel->trailingOf(OvPermissionKind::camera), QStringLiteral("chevron"));

    // The battery row opens its page; taps wait until it is closed.
    QTest::mouseClick(panel->rowFor(OvPermissionKind::batteryOptimization), Qt::LeftButton);
    QTRY_COMPARE(router->currentPath(), QStringLiteral("/permissions/battery"));
    // Called directly because the battery page now covers the panel. Neither the same row nor
    // another one may act while it is open.
    panel->handleTap(OvPermissionKind::batteryOptimization);
    panel->handleTap(OvPermissionKind::notification);
    // /login and one battery page. A second page opened by the repeated tap would make it 3.
    QCOMPARE(router->rootStack().size(), 2);
    auto* battery = qobject_cast<BatteryOptimizationScreen*>(router->currentPage());
    QVERIFY(battery);
    QTRY_VERIFY(!router->rootNavigator()->isAnimating());
    QTest::mouseClick(battery->cancelButton(), Qt::LeftButton);
    // One for the camera and one for the battery row, which reports only after its page has
    // closed. The ignored taps add nothing.
    QTRY_COMPARE(handled.count(), 2);
    QCOMPARE(router->currentPath(), QStringLiteral("/login"));
    QVERIFY(!panel->busyKind());
}

ORVANE_TEST_MAIN(TestPermissionPages)
#include "tst_features_permission_pages.moc"
