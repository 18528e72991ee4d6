#pragma once

#include "ui/symbol_icons.h"

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The outline symbols of the notification views, drawn from the program's icon set.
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

// The icon-set symbol of a glyph; an empty name for a value that is no glyph.
Symbols::Symbol notificationGlyphSymbol(NotificationGlyph glyph);
void paintNotificationGlyph(QPainter& painter, const QRectF& rect, NotificationGlyph glyph, const QColor& color);
QIcon notificationGlyphIcon(NotificationGlyph glyph, const QColor& color, int size = 24);
