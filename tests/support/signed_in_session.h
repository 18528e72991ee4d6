#pragma once

#include "api/ov_api_client.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "session/auth_state.h"

// What the composition builds a signed-in session on, with the test's clock.
inline SessionFoundation testSessionFoundation(SessionClock& clock)
{
    return {AuthState::instance(), OvApiClient::instance(), NotificationService::instance(), clock};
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
