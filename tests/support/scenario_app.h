#pragma once

// The composed application as a returning user meets it, for whole-program
// scenarios. Call composeApplication() once before opening it.

#include "chat/chat_ws_service.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "features/main/main_screen.h"
#include "features/main/main_section_nav.h"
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

// The connection of the program's signed-in session (as its main screen reads
// it), or null: no main screen yet, or signed out.
inline ChatWsService* programSocket(QWidget& app)
{
    MainScreen* main = app.findChild<MainScreen*>();
    return main ? main->sessions().ws() : nullptr;
}

inline bool programSocketAuthenticated(QWidget& app)
{
    const ChatWsService* ws = programSocket(app);
    return ws && ws->isAuthenticated();
}

// Whether the program's session has done its notification feed's full load
// (which keeps banners back for a while when it starts); waits for it.
inline bool programFeedLoaded(QWidget& app)
{
    MainScreen* main = app.findChild<MainScreen*>();
    NotificationService* feed = main ? main->sessions().notifications() : nullptr;
    return feed &&
           QTest::qWaitFor([feed] { return !feed->inbox().awaitsFullLoad() && !feed->inbox().isLoading(); }, 10000);
}

// The signed-in program once its own connection has signed in, so that live
// messages pushed from now on reach it; null when it does not sign in.
inline std::unique_ptr<OrvaneApp> openConnectedApp(QSize size = QSize(1100, 720))
{
    std::unique_ptr<OrvaneApp> app = openSignedInApp(size);
    if (!app || !QTest::qWaitFor([&app] { return programSocketAuthenticated(*app); }, 10000)) return nullptr;
    return app;
}

// The first visible widget of type T under root, or null.
template <typename T>
T* shownIn(QWidget& root)
{
    for (T* widget : root.findChildren<T*>()) {
        if (widget->isVisible()) return widget;
    }
    return nullptr;
}

// Taps the section that leads to path on the main screen's rail (or its bottom
// bar when the window is narrow); false when there is no main screen or no such section.
inline bool tapSection(OrvaneApp& app, const QString& path)
{
    MainScreen* main = shownIn<MainScreen>(app);
    if (!main) return false;
    const QList<MainDestination> destinations = MainScreen::buildDestinations();
    for (int i = 0; i < destinations.size(); ++i) {
        if (destinations.at(i).path != path) continue;
        MainSectionNav* nav = main->rail()->isVisible() ? main->rail() : main->bottomBar();
        QTest::mouseClick(nav, Qt::LeftButton, {}, nav->itemRect(i).center());
        return true;
    }
    return false;
}

} // namespace scenario
