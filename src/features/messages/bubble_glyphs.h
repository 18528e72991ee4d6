#pragma once

#include "ui/symbol_icons.h"

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The symbols of message content, drawn from the program's icon set at any
// size and in any colour.
enum class BubbleGlyph {
    copy,
    reply,
    forward,
    selectMultiple,
    pin,
    essence,
    recall,
    trash,
    history,
    playCircle,
    pauseCircle,
    play,
    pause,
    file,
    download,
    eye,
    eyeOff,
    image,
    brokenImage,
    person,
    chevronRight,
    chevronLeft,
    arrowForward,
    error,
    close,
    refresh,
    zoomIn,
    zoomOut,
    rotateLeft,
    rotateRight,
    more,
    share,
    link,
    hd,
    volume,
    fullscreen,
    recalled,
    save,
};

// The icon-set symbol of a glyph; an empty name for a value that is no glyph.
Symbols::Symbol bubbleGlyphSymbol(BubbleGlyph glyph);
void paintBubbleGlyph(QPainter& painter, const QRectF& rect, BubbleGlyph glyph, const QColor& color);
QIcon bubbleGlyphIcon(BubbleGlyph glyph, const QColor& color, int size = 24);
