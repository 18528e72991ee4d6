#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The outline symbols of the notification views, drawn on a 24-unit grid.
enum class NotificationGlyph {
    bell,
    personAdd,
    person,
    forum,
    group,
    gavel,
    campaign,
    adminShield,
    lock,
    deleteBin,
    edit,
    editNotification,
    refresh,
    add,
    back,
};

void paintNotificationGlyph(QPainter& painter, const QRectF& rect, NotificationGlyph glyph, const QColor& color);
QIcon notificationGlyphIcon(NotificationGlyph glyph, const QColor& color, int size = 24);
