#pragma once

#include <functional>

class AuthState;
class ConnectivityMonitor;
class FeedConversationList;
class NotificationPresenter;
class OvApiClient;
class SessionClock;

// What a signed-in session is built on: the process's services it reads.
struct SessionFoundation {
    AuthState& auth;
    OvApiClient& api;
    SessionClock& clock;
    // The server's presence switch, read when presence is asked for; on when empty.
    std::function<bool()> presenceEnabled = {};
    // Who shows what the notification feed brings in, and the conversation
    // list its friend and group events update; none when null.
    NotificationPresenter* notificationPresenter = nullptr;
    FeedConversationList* conversationList = nullptr;
    // The real-time connection's own timers (the session's clock when null),
    // its reconnect jitter (a whole number in -100..99; random when empty) and
    // the network watch it pauses on (the platform's when null).
    SessionClock* wsClock = nullptr;
    std::function<int()> wsJitter = {};
    ConnectivityMonitor* connectivity = nullptr;
};
