#pragma once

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
};
