#pragma once

#include "api/domain_trust_service.h"
#include "api/ov_api_client.h"
#include "api/rsa_key_trust_service.h"
#include "features/login/login_screens.h"
#include "models/settings_service.h"
#include "platform/connectivity_monitor.h"
#include "platform/memory_secure_store.h"
#include "platform/platform_services.h"
#include "session/auth_state.h"
#include "session/device_identity_service.h"
#include "session/external_auth_service.h"
#include "session/multi_instance_guard.h"
#include "session/secure_credentials.h"
#include "session/token_refresh_manager.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/route_screen_registry.h"
#include "support/api_test_environment.h"
#include "support/signed_in_session.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

// Runs the event loop until condition() holds or the time is up, handing out
// posted events strictly in the order they were posted, as the application's
// own loop does. QTRY_* (QTest::qWaitFor) cannot be used while a dialog or a
// sheet closes: after every pass it also deletes objects whose deleteLater()
// came in that pass, ahead of the queued calls posted before it. A dialog
// layer reports its answer through such a queued call and then deletes
// itself, so the queued call went with it and the flow waiting for the
// answer never went on.
template <typename Condition>
bool waitInOrder(Condition condition, int timeoutMs = 15000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (condition()) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
}

// QTRY_VERIFY and QTRY_COMPARE over waitInOrder.
#define TRY_VERIFY_IN_ORDER(expr) QVERIFY2(waitInOrder([&] { return bool(expr); }), "timed out: " #expr)
#define TRY_COMPARE_IN_ORDER(actual, expected)                                                                         \
    do {                                                                                                               \
        waitInOrder([&] { return (actual) == (expected); });                                                           \
        QCOMPARE(actual, expected);                                                                                    \
    } while (false)

// A signed-out client on an empty profile, the local test server running,
// the sign-in screens registered and a window with the router in it.
class LoginFixture
{
public:
    static constexpr const char* kPassword = "wonderland-7";

    LoginFixture()
    {
        QStandardPaths::setTestModeEnabled(true);
        SecureCredentials::instance().resetForTests(std::make_unique<MemorySecureStore>());
        TokenRefreshManager::instance().resetForTests(nullptr, [] { return 0.5; });
        AuthState::instance().resetForTests();
        MultiInstanceGuard::instance().resetForTests(registryPath());
        DomainTrustService::instance().resetForTests();
        ExternalAuthService::instance().resetForTests();
        DeviceIdentityService::instance().resetForTests();
        OrvaneSnackbarService::instance().resetForTests();
        RouteScreenRegistry::instance().resetForTests();
        OrvaneApp::resetServicesForTests();
        PlatformServices::current().connectivityMonitor().setQueryFailsForTests(false);
        PlatformServices::current().connectivityMonitor().setKindsForTests(
            QList<ConnectivityKind>{ConnectivityKind::ethernet});
        registerLoginScreens(holderWithoutSession());
    }

    ~LoginFixture()
    {
        delete window;
        TokenRefreshManager::instance().resetForTests();
        AuthState::instance().resetForTests();
        SecureCredentials::instance().resetForTests(std::make_unique<MemorySecureStore>());
        RouteScreenRegistry::instance().resetForTests();
        OrvaneApp::resetServicesForTests();
    }

    // Starts the server with the user "alice"; selectServer: save it as the only server.
    bool start(bool selectServer = true)
    {
        if (!env.start({0, 0, false})) return false;
        if (selectServer) env.selectServer(env.httpEntry());
        aliceUid = env.server().addUser(QStringLiteral("alice"), QString::fromLatin1(kPassword));
        QCoro::waitFor(AuthState::instance().init());
        return aliceUid > 0;
    }

    std::optional<QString> signIn(const QString& username = QStringLiteral("alice"),
                                  const QString& password = QString::fromLatin1(kPassword))
    {
        return QCoro::waitFor(AuthState::instance().login(username, password));
    }

    // The window with the router at location.
    AppRouter* openWindow(const QString& location = QStringLiteral("/login"))
    {
        window = new QWidget();
        window->resize(1000, 800);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        router = new AppRouter(location, window);
        layout->addWidget(router->view());
        window->show();
        return router;
    }

    QString registryPath() const { return m_dir.filePath(QStringLiteral("instance_registry.json")); }
    QString authority() { return QStringLiteral("127.0.0.1:") + QString::number(env.server().httpPort()); }

    ovtest::TestServer& server() { return env.server(); }

    ApiTestEnvironment env;
    qint64 aliceUid = -1;
    QWidget* window = nullptr;
    AppRouter* router = nullptr;

private:
    QTemporaryDir m_dir;
};

// Every widget of type T in the open windows.
template <typename T>
QList<T*> findEverywhere()
{
    QList<T*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* self = qobject_cast<T*>(top)) found << self;
        found << top->findChildren<T*>();
    }
    return found;
}

// The shown alert dialog whose title is title, or null.
inline OrvaneAlertDialog* findAlert(const QString& title)
{
    for (OrvaneAlertDialog* dialog : findEverywhere<OrvaneAlertDialog>()) {
        if (dialog->isVisible() && dialog->titleLabel() && dialog->titleLabel()->text() == title) return dialog;
    }
    return nullptr;
}

inline QAbstractButton* alertButton(OrvaneAlertDialog* dialog, const QString& label)
{
    if (!dialog) return nullptr;
    for (QAbstractButton* button : dialog->actionButtons()) {
        if (button->text() == label) return button;
    }
    return nullptr;
}

// The open sheet whose title is title, or null.
inline SheetScaffold* findSheet(const QString& title)
{
    for (SheetScaffold* sheet : findEverywhere<SheetScaffold>()) {
        if (sheet->isOpen() && sheet->title() == title) return sheet;
    }
    return nullptr;
}
