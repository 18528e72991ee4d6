#pragma once

#include "models/notification_records.h"

#include <functional>

// What the conversation model asks of the notification presenter, which sits
// above it. Whoever starts the signed-in services fills it in; an empty member
// is skipped.
struct ChatDataServiceHooks {
    // An alerting live message: the in-app banner and the system toast.
    std::function<void(const AppNotification& notification)> presentNotification;
};
