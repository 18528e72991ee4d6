/*
 * Keeps one list of subscriptions, each tying a subscriber's address to a route and two callbacks.
 * A push notifies the subscribers of the route underneath, a pop those of the route on top again.
 * Subscribers and routes are only compared by address, so a subscriber has to unsubscribe before
 * what its callbacks use goes away.
 */
#include "ui/app_route_observer.h"

#include <QVariant>

#include <algorithm>

AppRouteObserver& AppRouteObserver::instance()
{
    static AppRouteObserver observer;
    return observer;
}

const QObject* AppRouteObserver::routeOf(const QObject* element)
{
    // The walk starts at the element itself, so a page is its own route.
    for (const QObject* object = element; object; object = object->parent()) {
        if (object->property(kRoutePage).toBool()) return object;
    }
    return nullptr;
}

void AppRouteObserver::subscribe(const void* subscriber, const QObject* route, Callbacks callbacks)
{
    // Leaves at most one entry per subscriber: subscribing again replaces the route and callbacks,
    // and a null route just unsubscribes.
    unsubscribe(subscriber);
    if (subscriber && route) m_entries.push_back(Entry{subscriber, route, std::move(callbacks)});
}

void AppRouteObserver::unsubscribe(const void* subscriber)
{
    std::erase_if(m_entries, [subscriber](const Entry& entry) { return entry.subscriber == subscriber; });
}

void AppRouteObserver::notify(const QObject* route, bool covered)
{
    // Callbacks may subscribe or unsubscribe: walk a list of subscribers and look
    // each one up again before calling it.
    std::vector<const void*> subscribers;
    for (const Entry& entry : m_entries) {
        if (entry.route == route) subscribers.push_back(entry.subscriber);
    }
    for (const void* subscriber : subscribers) {
        const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            return entry.subscriber == subscriber && entry.route == route;
        });
        if (it == m_entries.end()) continue;
        // Copied because the callback may unsubscribe, which would destroy the stored function
        // while it runs.
        const std::function<void()> callback = covered ? it->callbacks.covered : it->callbacks.uncovered;
        if (callback) callback();
    }
}

void AppRouteObserver::didPush(const QObject* route, const QObject* previous)
{
    if (previous && previous != route) notify(previous, true);
}

void AppRouteObserver::didPop(const QObject* route, const QObject* previous)
{
    if (previous && previous != route) notify(previous, false);
}
