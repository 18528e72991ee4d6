#pragma once

// The composed application as a returning user meets it, for whole-program
// scenarios. Call composeApplication() once before opening it.

#include "models/settings_service.h"
#include "shell/orvane_app.h"

#include <QSize>
#include <QTest>

#include <memory>

namespace scenario {

// Keeps the first-run update prompts out of a scenario's screens.
inline void quietFirstRunPrompts()
{
    auto& settings = SettingsService::instance();
    settings.setValue(QStringLiteral("appUpdateSetupHandled"), true);
    settings.setValue(QStringLiteral("appUpdateAutoCheckEnabled"), false);
}

// The window of a signed-in user, shown at `size`; empty when it never appeared.
inline std::unique_ptr<OrvaneApp> openSignedInApp(QSize size = QSize(1100, 720))
{
    OrvaneAppConfig config;
    config.isFirstLaunch = false;
    config.isLoggedIn = true;
    auto app = std::make_unique<OrvaneApp>(config);
    app->resize(size);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) return nullptr;
    return app;
}

} // namespace scenario
