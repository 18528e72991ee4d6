#include "features/login/login_screens.h"

#include "features/login/login_screen.h"
#include "features/login/rsa_key_prompts.h"
#include "shell/root_view_hooks.h"
#include "shell/route_screen_registry.h"

void registerLoginScreens()
{
    RouteScreenRegistry::instance().registerScreen(
        QStringLiteral("/login"), [](const RouteState&, const QVariantMap&) -> QWidget* { return new LoginScreen(); });

    RootViewHooks& hooks = RootViewHooks::instance();
    hooks.promptRsaKeyChanged = [](QWidget* context, QString newFingerprint, QString oldFingerprint) {
        return promptRsaKeyChanged(context, std::move(newFingerprint), std::move(oldFingerprint));
    };
    hooks.promptRsaFirstConnect = [](QWidget* context, QString fingerprint) {
        return promptRsaFirstConnect(context, std::move(fingerprint));
    };
}
