#pragma once

#include "features/notifications/notification_glyphs.h"
#include "models/notification_records.h"
#include "ui/plain_overlay_page.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QToolButton;
class QVBoxLayout;

// A diagnostic page that fires sample notifications through the presenter, as
// an in-app banner or as a desktop notification, to check their look, their
// queueing and where a click leads. Follows the notification settings.
class NotificationTestScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    struct Sample {
        QString title;
        NotificationGlyph glyph;
        QString route;
        QString event;
    };

    explicit NotificationTestScreen(QWidget* parent = nullptr);

    // As a page of its own (with a back control) over the page that holds host; null without a host.
    static NotificationTestScreen* open(QWidget* host);

    QList<Sample> samples() const;
    // A fresh notification of a sample (a new id each time).
    AppNotification notificationFor(const Sample& sample) const;

    QToolButton* inAppButton(int row) const { return m_inApp.value(row); }
    QToolButton* systemButton(int row) const { return m_system.value(row); }
    AppNotification rowNotification(int row) const { return m_rowNotifications.value(row); }

    QCoro::Task<void> triggerSystem(int row);

private:
    void rebuild();

    QLabel* m_title = nullptr;

    QVBoxLayout* m_rows = nullptr;
    QList<QToolButton*> m_inApp;
    QList<QToolButton*> m_system;
    QList<AppNotification> m_rowNotifications;
};
