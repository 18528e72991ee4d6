#pragma once

#include "shell/route_table.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>

class AppRouter;
class QWidget;

// Where screens above the shell make themselves known to the router: a
// factory per route pattern (a route without one shows a named placeholder),
// the frames around the routed pages, and the layout decisions the route
// table needs. Registration happens before the root view is built.
class RouteScreenRegistry
{
public:
    // Builds a screen for a matched location with the arguments the route hands over.
    using ScreenFactory = std::function<QWidget*(const RouteState& state, const QVariantMap& args)>;
    // Wraps a navigator (the main screen around the branches, the chat and forum shells).
    using ShellFactory = std::function<QWidget*(QWidget* navigator, AppRouter* router)>;
    // Wraps the whole routed area (window frame, lock gate).
    using FrameFactory = std::function<QWidget*(QWidget* routedArea, AppRouter* router)>;

    enum class Shell { main, chat, forum };

    // Set (true) on a screen that draws its own way back; the router lays a back
    // control over any other page that can be left.
    static constexpr const char* kOwnBackControl = "orvaneOwnBackControl";
    // Set (true) on a screen that answers back requests itself before it is
    // popped: the router calls its invokable `bool takeBackRequest()` and pops
    // only when that answers false.
    static constexpr const char* kTakesBackRequests = "orvaneTakesBackRequests";
    // Set (true) on a screen that may hold unsaved work: before the user's
    // navigation throws it away (its section chosen again), the router calls
    // its invokable `bool takeLeaveRequest(QString location)`; when that
    // answers true the screen asks first and goes to the location itself.
    static constexpr const char* kGuardsLeaving = "orvaneGuardsLeaving";

    static RouteScreenRegistry& instance();

    // pattern: a path of the route table ("/chat/:roomId").
    void registerScreen(const QString& pattern, ScreenFactory factory);
    ScreenFactory screenFactory(const QString& pattern) const;

    void registerShell(Shell shell, ShellFactory factory);
    ShellFactory shellFactory(Shell shell) const;

    void setFrame(FrameFactory factory) { m_frame = std::move(factory); }
    const FrameFactory& frame() const { return m_frame; }

    // The layout of the moment: an expanded layout, and whether the forum list
    // stays in its own pane. Both false until the layout rules are registered.
    void setLayoutQueries(std::function<bool()> expandedLayout, std::function<bool()> forumKeepsListPane);
    bool expandedLayout() const { return m_expanded ? m_expanded() : false; }
    bool forumKeepsListPane() const { return m_forumKeepsList ? m_forumKeepsList() : false; }

    // Test-only: forget every registration.
    void resetForTests();

private:
    RouteScreenRegistry() = default;

    QHash<QString, ScreenFactory> m_screens;
    QHash<int, ShellFactory> m_shells;
    FrameFactory m_frame;
    std::function<bool()> m_expanded;
    std::function<bool()> m_forumKeepsList;
};
