#pragma once

#include "chat/room_state_family.h"

class RoomMessages;
class ChatRoomState;
class RoomUnreadCount;
class RoomImageMessages;
class ImageGallery;

// The per-room state holders the conversation screens watch, one family each,
// keyed by room id. A holder lives while a screen holds its handle.
RoomStateFamily<RoomMessages>& roomMessagesProvider();
RoomStateFamily<ChatRoomState>& chatRoomStateProvider();
RoomStateFamily<RoomUnreadCount>& unreadCountProvider();
RoomStateFamily<RoomImageMessages>& imageMessagesProvider();
RoomStateFamily<ImageGallery>& imageGalleryProvider();
