#pragma once

#include <functional>

class AuthState;
class NotificationService;
class OvApiClient;
class SessionClock;

// What a signed-in session is built on: the process's services it reads.
struct SessionFoundation {
    AuthState& auth;
    OvApiClient& api;
    NotificationService& notifications;
    SessionClock& clock;
    // The server's presence switch, read when presence is asked for; on when empty.
    std::function<bool()> presenceEnabled = {};
};
