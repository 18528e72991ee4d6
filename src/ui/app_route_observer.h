#pragma once

#include <QObject>

#include <functional>
#include <vector>

// The program-wide observer of the root navigator's routes. A view subscribes
// for the route (page) it lives on and hears when another route covers it and
// when it becomes visible again; the router reports pushes and pops.
class AppRouteObserver
{
public:
    struct Callbacks {
        std::function<void()> covered;   // a route was pushed above
        std::function<void()> uncovered; // the route above was popped
    };

    static AppRouteObserver& instance();

    // Set (true) by the router on every page it shows.
    static constexpr const char* kRoutePage = "orvaneRoutePage";
    // The page (route) an element lives on: its nearest ancestor marked as a page; null when none.
    static const QObject* routeOf(const QObject* element);

    void subscribe(const void* subscriber, const QObject* route, Callbacks callbacks);
    void unsubscribe(const void* subscriber);

    // From the router: route was pushed on top of previous.
    void didPush(const QObject* route, const QObject* previous);
    // From the router: route was popped and previous is on top again.
    void didPop(const QObject* route, const QObject* previous);

private:
    AppRouteObserver() = default;
    void notify(const QObject* route, bool covered);

    struct Entry {
        const void* subscriber;
        const QObject* route;
        Callbacks callbacks;
    };
    std::vector<Entry> m_entries;
};
