#pragma once

#include <functional>

class AuthState;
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
};
