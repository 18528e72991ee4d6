#pragma once

class AuthState;
class CallService;
class ChatDataService;
class DraftService;
class FileService;
class ImageCompressionService;
class LocalMessageStore;
class OvApiClient;
class SessionHolder;
class TaskManager;

// The signed-in services one conversation works with, handed to its
// controller when the screen is built.
struct ChatDetailServices {
    AuthState& auth;
    ChatDataService& data;
    // The signed-in session, for its connection, who is online, the room's
    // sync and the notification feed's essence notices (none after sign-out).
    SessionHolder& sessions;
    CallService& calls;
    OvApiClient& api;
    LocalMessageStore& store;
    DraftService& drafts;
    FileService& files;
    TaskManager& tasks;
    ImageCompressionService& images;
};
