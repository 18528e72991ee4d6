// The permission centre and its neighbours on a desktop: fixed answers, and
// the two choices that are recorded.
#include "shell/background_permission_service.h"
#include "shell/lock_screen_visibility_service.h"
#include "shell/permission_center.h"
#include "support/test_registry.h"

#include "platform/permission_facility.h"
#include "platform/platform_method_channel.h"
#include "support/shell_lock_fixture.h"

#include <QTest>

#include <stdexcept>

// Puts the permission services through the answers they give on a desktop: each permission kind is
// not applicable, prompts and lock-screen queries say no, and two choices are written to the
// settings. The services are process-wide singletons reached through instance(), so state set by
// one test is still there in the next. The app-settings test therefore removes its hook at the
// end, and the channel test must be the first in the process to install the notification route
// handler.
class TestPermission : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyKindIsNotApplicable_data()
    {
        // The kind travels as an int and is cast back in the test, so the table does not depend on
        // the enum being a metatype.
        QTest::addColumn<int>("kind");
        QTest::newRow("notification") << int(OvPermissionKind::notification);
        QTest::newRow("batteryOptimization") << int(OvPermissionKind::batteryOptimization);
        QTest::newRow("camera") << int(OvPermissionKind::camera);
        QTest::newRow("microphone") << int(OvPermissionKind::microphone);
    }
    void everyKindIsNotApplicable()
    {
        QFETCH(int, kind);
        QCOMPARE(PermissionCenter::instance().statusOf(OvPermissionKind(kind)), OvPermissionStatus::notApplicable);
    }

    void systemSettings()
    {
        QVERIFY(!PermissionCenter::instance().openSystemSettings()); // no such page on Linux
        // The hook's result is passed through: with an opener that returns true the same call now
        // succeeds.
        PermissionFacility::setOpenAppSettingsForTests([] { return true; });
        QVERIFY(PermissionCenter::instance().openSystemSettings());
        PermissionFacility::setOpenAppSettingsForTests([]() -> bool { throw std::runtime_error("broken"); });
        // The expected message has to be announced before the call that logs it. A throwing opener
        // ends as a critical log line and a false result, not as an exception in the caller.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to open app settings")));
        QVERIFY(!PermissionCenter::instance().openSystemSettings());
        // An empty function takes the hook out again; it is static and would otherwise stay for
        // later tests.
        PermissionFacility::setOpenAppSettingsForTests({});
    }

    void choicesAreRecorded()
    {
        ShellPreferences prefs;
        auto& settings = SettingsService::instance();
        QVERIFY(PermissionCenter::instance().markOnboardingHandled());
        QVERIFY(PermissionCenter::instance().muteBatteryPrompt());
        // The fallback is false, so true can only come from a stored value.
        QVERIFY(settings.getValue<bool>(QStringLiteral("permissionOnboardingHandled"), false));
        QVERIFY(settings.getValue<bool>(QStringLiteral("batteryOptimizationPromptMuted"), false));
    }

    void fixedAnswers()
    {
        QVERIFY(!maybeShowBatteryOptimizationPrompt());
        QVERIFY(!BackgroundPermissionService::instance().takePendingNotificationRoute());
        QVERIFY(!LockScreenVisibilityService::instance().isKeyguardLocked());
        QVERIFY(LockScreenVisibilityService::instance().setEnabled(true));
        QVERIFY(LockScreenVisibilityService::instance().setEnabled(false));
    }

    void notificationRouteChannel()
    {
        auto& service = BackgroundPermissionService::instance();
        QStringList opened;
        service.openRoute = [&](const QString& route) { opened << route; };
        const PlatformMethodChannel channel(QStringLiteral("orvane/background_notification"));
        QVERIFY(!channel.hasHandler());
        service.installNotificationRouteHandler();
        QVERIFY(service.isHandlerInstalled());
        QVERIFY(channel.hasHandler());
        QVERIFY(channel.invoke(QStringLiteral("openNotificationRoute"), QStringLiteral("/chat/U1")).isNull());
        QVERIFY(channel.invoke(QStringLiteral("openNotificationRoute"), 5).isNull()); // not a text: ignored
        QVERIFY(channel.invoke(QStringLiteral("somethingElse"), QStringLiteral("/x")).isNull());
        // One entry for three calls: the number and the unknown method reached the handler but
        // opened nothing.
        QCOMPARE(opened, QStringList{QStringLiteral("/chat/U1")});

        // Once per process: a later call installs nothing again.
        channel.setMethodCallHandler({});
        service.installNotificationRouteHandler();
        QVERIFY(!channel.hasHandler());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestPermission)
#include "tst_shell_permission.moc"
