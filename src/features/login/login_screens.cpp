#include "features/login/login_screens.h"

#include "features/login/login_screen.h"
#include "features/login/rsa_key_prompts.h"
#include "features/login/update_setup_screen.h"
#include "features/login/welcome_screen.h"
#include "shell/orvane_app.h"
#include "shell/route_screen_registry.h"
#include "shell/server_key_prompts.h"

namespace {

// The root view asks the server-key questions with the sign-in screen's dialogs.
class LoginServerKeyPrompts final : public ServerKeyPrompts
{
public:
    QCoro::Task<bool> promptRsaKeyChanged(QWidget* context, QString newFingerprint, QString oldFingerprint) override
    {
        return ::promptRsaKeyChanged(context, std::move(newFingerprint), std::move(oldFingerprint));
    }
    QCoro::Task<RsaFirstConnectChoice> promptRsaFirstConnect(QWidget* context, QString fingerprint) override
    {
        return ::promptRsaFirstConnect(context, std::move(fingerprint));
    }
};

} // namespace

void registerLoginScreens()
{
    auto& registry = RouteScreenRegistry::instance();
    registry.registerScreen(QStringLiteral("/login"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new LoginScreen(); });
    registry.registerScreen(QStringLiteral("/welcome"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new WelcomeScreen(); });
    registry.registerScreen(QStringLiteral("/updates/setup"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new UpdateSetupScreen(); });

    static LoginServerKeyPrompts prompts;
    OrvaneApp::setServerKeyPrompts(&prompts);
}
