/*
 * Maps the notification glyphs to symbol names and hands these to the shared symbol renderer.
 * Painting and icon creation both go through the same mapping, so a glyph looks up the same symbol
 * in either form.
 */
#include "features/notifications/notification_glyphs.h"

Symbols::Symbol notificationGlyphSymbol(NotificationGlyph glyph)
{
    // There is no default case, so compilers that check enum switches can report an enumerator
    // added without a name here. A value outside the enum falls through to the empty symbol at the
    // end.
    switch (glyph) {
    case NotificationGlyph::bell:
        return {"notifications"};
    case NotificationGlyph::personAdd:
        return {"person_add"};
    case NotificationGlyph::person:
        return {"person"};
    case NotificationGlyph::forum:
        return {"forum"};
    case NotificationGlyph::group:
        return {"group"};
    case NotificationGlyph::gavel:
        return {"gavel"};
    case NotificationGlyph::campaign:
        return {"campaign"};
    case NotificationGlyph::adminShield:
        return {"admin_panel_settings"};
    case NotificationGlyph::lock:
        return {"lock"};
    case NotificationGlyph::deleteBin:
        return {"delete"};
    case NotificationGlyph::edit:
        return {"edit"};
    case NotificationGlyph::editNotification:
        return {"edit_notifications"};
    case NotificationGlyph::refresh:
        return {"refresh"};
    case NotificationGlyph::add:
        return {"add"};
    case NotificationGlyph::back:
        return {"arrow_back"};
    }
    return {};
}

void paintNotificationGlyph(QPainter& painter, const QRectF& rect, NotificationGlyph glyph, const QColor& color)
{
    // Any save and restore of the painter around this call is left to the caller.
    Symbols::paint(painter, rect, notificationGlyphSymbol(glyph), color);
}

QIcon notificationGlyphIcon(NotificationGlyph glyph, const QColor& color, int)
{
    return Symbols::icon(notificationGlyphSymbol(glyph), color);
}
