// The composed program at start-up: with the automatic check on, a newer
// release on the update host is offered once the window shows; with it off the
// feed is not even read.
#include "support/session_test_fixture.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/updates/app_update_flow.h"
#include "features/updates/app_update_service.h"
#include "models/settings_service.h"
#include "shell/orvane_app.h"
#include "support/link_dialogs.h"
#include "support/scenario_app.h"
#include "update_signing_kit.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QTest>

#include <memory>

// Both rows share one signed-in session and one server, while each opens its own window. Only the
// setting differs between them.
class TestUpdateStartup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SessionFixture> m_f;
    UpdateEndpoints m_saved;

private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        m_f = std::make_unique<SessionFixture>();
        QVERIFY(m_f->start());
        // signIn() hands back a value when it fails, so an empty result is the good case.
        QVERIFY(!m_f->signIn().has_value());
        auto& settings = SettingsService::instance();
        settings.setValue(QStringLiteral("isFirstLaunch"), false);
        // The prompt's texts are compared in English below, so the language must not follow the
        // machine.
        settings.setValue(QStringLiteral("language"), QStringLiteral("en"));
        scenario::quietFirstRunPrompts();
        composeApplication();
        // The endpoints are saved after the program is composed and before they are replaced, so
        // cleanup puts back what the composed program had.
        m_saved = AppUpdateService::instance().endpoints();
        // No key is needed: the test answers "Later" and downloads nothing.
        AppUpdateService::instance().setEndpoints(updatetest::localEndpoints(m_f->server(), QByteArray()));
        AppUpdateService::instance().setVersionReaderForTests(
            [] { return std::optional<QString>(QStringLiteral("1.3.9")); });
        updatetest::serveText(m_f->server(), QStringLiteral("/updates/ovx/latest"), 200, "9.0.0 - A big release");
    }

    void cleanupTestCase()
    {
        // The settings outlive this class's window, so the automatic check is turned off again
        // before the local host goes away.
        SettingsService::instance().setValue(QStringLiteral("appUpdateAutoCheckEnabled"), false);
        AppUpdateService::instance().setEndpoints(m_saved);
        AppUpdateService::instance().setVersionReaderForTests({});
        m_f.reset();
    }

    void automaticCheck_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("automatic check on") << true;
        QTest::newRow("automatic check off") << false;
    }

    void automaticCheck()
    {
        QFETCH(bool, enabled);
        // Set before the window opens, because the check belongs to start-up and would otherwise
        // read the earlier row's value.
        SettingsService::instance().setValue(QStringLiteral("appUpdateAutoCheckEnabled"), enabled);
        // The rows share the server, so requests of the earlier row would spoil the counts.
        m_f->server().clearRequests();
        std::unique_ptr<OrvaneApp> app = scenario::openSignedInApp(QSize(1100, 720));
        QVERIFY(app);
        if (!enabled) {
            // That nothing happens cannot be waited for, so an unwanted check gets 1.5 seconds to
            // show itself.
            QTest::qWait(1500);
            QCOMPARE(m_f->server().requestCount(QStringLiteral("/updates/ovx/latest")), 0);
            QVERIFY(!AppUpdateFlow::instance().isPrompting());
            return;
        }
        OrvaneAlertDialog* prompt = nullptr;
        // The pointer is set anew on each try, since the alert appears some time after the window.
        // The && order keeps a missing alert or title from being used.
        QTRY_VERIFY_WITH_TIMEOUT((prompt = linktest::shownAlert()) && prompt->titleLabel() &&
                                     prompt->titleLabel()->text() == u"New version available",
                                 10000);
        auto* message = prompt->findChild<QLabel*>(QStringLiteral("updatePromptMessage"));
        QVERIFY(message);
        QCOMPARE(message->text(), QStringLiteral("Current version: 1.3.9\nLatest version: 9.0.0\nUpdate now?"));
        QAbstractButton* later = linktest::buttonOf(prompt, QStringLiteral("Later"));
        QVERIFY(later);
        later->click();
        // The flow may end a little after the click, hence the wait.
        QTRY_VERIFY(!AppUpdateFlow::instance().isPrompting());
        // Exactly one read: neither showing the prompt nor putting it off asks the feed again.
        QCOMPARE(m_f->server().requestCount(QStringLiteral("/updates/ovx/latest")), 1);
    }
};

ORVANE_TEST_MAIN(TestUpdateStartup)
#include "tst_features_update_startup.moc"
