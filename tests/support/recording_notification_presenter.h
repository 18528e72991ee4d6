#pragma once

#include "chat/notification_presenter.h"

#include <QList>

// A presenter that keeps what it was asked to show, for tests of the services
// that present notifications.
class RecordingNotificationPresenter : public NotificationPresenter
{
public:
    void present(const AppNotification& notification) override { presented << notification; }
    void presentUrgent(const AppNotification& notification) override { urgent << notification; }
    void suppressInAppBanners() override { ++suppressions; }

    QList<AppNotification> presented;
    QList<AppNotification> urgent;
    int suppressions = 0;
};
