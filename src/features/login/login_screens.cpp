/*
 * Binds the sign-in, first-start and registration routes to factories that build a new widget on
 * each call, and gives the root view its server-key prompts. registerLoginScreens is the single
 * entry point. Registration values travel between pages as a map of named arguments, which the
 * factories turn into typed constructor parameters, with a fallback for what is missing.
 */
#include "features/login/login_screens.h"

#include "features/login/login_screen.h"
#include "features/login/register_screen.h"
#include "features/login/register_step2_screen.h"
#include "features/login/register_step3_screen.h"
#include "features/login/register_success_screen.h"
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
        // The leading :: is needed: without it the name resolves to this member and the call would
        // recurse without end.
        return ::promptRsaKeyChanged(context, std::move(newFingerprint), std::move(oldFingerprint));
    }
    QCoro::Task<RsaFirstConnectChoice> promptRsaFirstConnect(QWidget* context, QString fingerprint) override
    {
        // Qualified for the same reason as above.
        return ::promptRsaFirstConnect(context, std::move(fingerprint));
    }
};

// A text argument of a registration route; none when absent or null.
std::optional<QString> registerTextArg(const QVariantMap& args, const char* key)
{
    const QVariant value = args.value(QString::fromLatin1(key));
    // The type test is strict and does not convert: a number 42 under the key gives no value, not
    // "42".
    if (!value.isValid() || value.isNull() || value.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
    return value.toString();
}

// The key strings read here have to match those used by the code that opens the routes; a misspelt
// key shows up only as a missing value.
void registerRegistrationScreens(RouteScreenRegistry& registry)
{
    registry.registerScreen(QStringLiteral("/register"), [](const RouteState&, const QVariantMap& args) -> QWidget* {
        // The page receives optionals, so it can tell a missing argument from an empty one.
        return new RegisterScreen(registerTextArg(args, "username"), registerTextArg(args, "password"));
    });
    registry.registerScreen(QStringLiteral("/register/step2"),
                            [](const RouteState&, const QVariantMap& args) -> QWidget* {
                                RegisterStep2Screen::Params params;
                                // User name and password become empty strings when missing,
                                // whereas the captcha values below stay optional.
                                params.username = registerTextArg(args, "username").value_or(QString());
                                params.password = registerTextArg(args, "password").value_or(QString());
                                // A missing entry reads as false.
                                params.requiresEmail = args.value(QStringLiteral("requiresEmail")).toBool();
                                params.captchaCode = registerTextArg(args, "captchaCode");
                                params.captchaStamp = registerTextArg(args, "captchaStamp");
                                params.captchaToken = registerTextArg(args, "captchaToken");
                                return new RegisterStep2Screen(std::move(params));
                            });
    registry.registerScreen(QStringLiteral("/register/step3"),
                            [](const RouteState&, const QVariantMap& args) -> QWidget* {
                                // A missing or non-numeric uid arrives as 0.
                                return new RegisterStep3Screen(args.value(QStringLiteral("uid")).toLongLong());
                            });
    registry.registerScreen(QStringLiteral("/register/success"), [](const RouteState&, const QVariantMap&) -> QWidget* {
        return new RegisterSuccessScreen();
    });
}

} // namespace

void registerLoginScreens(SessionHolder& sessions)
{
    auto& registry = RouteScreenRegistry::instance();
    // The factory keeps a reference to sessions and uses it each time the route is built, so the
    // holder has to live as long as the registry can call it.
    registry.registerScreen(QStringLiteral("/login"), [&sessions](const RouteState&, const QVariantMap&) -> QWidget* {
        return new LoginScreen(sessions);
    });
    registry.registerScreen(QStringLiteral("/welcome"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new WelcomeScreen(); });
    registry.registerScreen(QStringLiteral("/updates/setup"),
                            [](const RouteState&, const QVariantMap&) -> QWidget* { return new UpdateSetupScreen(); });

    registerRegistrationScreens(registry);

    // Static because only its address is handed over; a plain local would be gone when this
    // function returns.
    static LoginServerKeyPrompts prompts;
    OrvaneApp::setServerKeyPrompts(&prompts);
}
