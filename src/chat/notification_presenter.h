#pragma once

#include "models/notification_records.h"

// What the conversation model and the notification feed ask of the presenter
// of notifications (the in-app banner and the system toast), which sits above
// them. The composition registers the one that answers; each default does
// nothing.
class NotificationPresenter
{
public:
    virtual ~NotificationPresenter() = default;

    // A notification to show now, in the banner and as a toast.
    virtual void present(const AppNotification& notification) { Q_UNUSED(notification); }
    // One that stays until the user acts on it (a punishment).
    virtual void presentUrgent(const AppNotification& notification) { Q_UNUSED(notification); }
    // Holds back in-app banners for what a full load brings in.
    virtual void suppressInAppBanners() {}
};
