#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The symbols of the UI kit, named by their code points in the outlined symbol
// font and drawn as vector paths on a 24-unit grid.
enum class KitGlyph : char16_t {
    info = 0xE88E,
    errorOutline = 0xF8B6,
    cloudOff = 0xE2C1,
    cloudDone = 0xE2BF,
    checkCircle = 0xF0BE,
    deleteForever = 0xE92B,
    refresh = 0xE5D5,
    chevronRight = 0xE5CC,
    search = 0xE8B6,
    close = 0xE5CD,
    lockOpen = 0xE898,
    noEncryption = 0xE641,
    radioUnchecked = 0xE836,
    cancel = 0xF08F,
    chatBubble = 0xE0CA,
    campaign = 0xEF49,
    forum = 0xE0BF,
    accountCircle = 0xE853,
    adminPanel = 0xEF3D,
    settings = 0xE8B8,
    groups = 0xF233,
    personAdd = 0xE7FE,
    person = 0xE7FD,
    block = 0xE14B,
};

void paintKitGlyph(QPainter& painter, const QRectF& rect, KitGlyph glyph, const QColor& color);
// The filled form of a symbol: its closed outlines painted solid.
void paintKitGlyphFilled(QPainter& painter, const QRectF& rect, KitGlyph glyph, const QColor& color);
// An icon of the glyph; the kit's views tint icons to their role colour.
QIcon kitGlyphIcon(KitGlyph glyph, const QColor& color = Qt::black, int size = 24);
// Paints icon into rect with every opaque pixel in color.
void paintTintedIcon(QPainter& painter, const QRect& rect, const QIcon& icon, const QColor& color);
