#pragma once

#include "api/ov_api_client.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "session/auth_state.h"

// What the composition builds a signed-in session on, with the test's clock
// and, where a test follows them, who shows the feed's notifications and the
// conversation list it updates.
inline SessionFoundation testSessionFoundation(SessionClock& clock, NotificationPresenter* presenter = nullptr,
                                               FeedConversationList* conversations = nullptr)
{
    return {AuthState::instance(), OvApiClient::instance(), clock, {}, presenter, conversations};
}

// The same with the connection's own timers on wsClock, a fixed reconnect
// jitter and the given network watch (the platform's when null).
inline SessionFoundation testSessionFoundation(SessionClock& clock, SessionClock& wsClock, int wsJitter,
                                               ConnectivityMonitor* connectivity)
{
    SessionFoundation foundation = testSessionFoundation(clock);
    foundation.wsClock = &wsClock;
    foundation.wsJitter = [wsJitter] { return wsJitter; };
    foundation.connectivity = connectivity;
    return foundation;
}

// The holder of the tests' signed-in session (the fixtures begin and end it).
// It lives as long as the process: route factories registered with it keep it.
inline SessionHolder& testSessions()
{
    static SessionHolder* holder = new SessionHolder();
    return *holder;
}

// A holder in which no session runs, for the screens of tests that read none.
// It lives as long as the process: route factories registered with it keep it.
inline SessionHolder& holderWithoutSession()
{
    static SessionHolder* holder = new SessionHolder();
    return *holder;
}

// The session's first load of its notification feed is in and its listeners
// have heard of it (a fetch asked for before then is skipped as one is under way).
inline bool firstFeedLoadDone(const SessionHolder& sessions)
{
    const NotificationService* feed = sessions.notifications();
    return feed && !feed->inbox().awaitsFullLoad() && !feed->inbox().isLoading();
}
