#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The symbols of message content, drawn as strokes and shapes on a 24-unit
// grid so that they scale to any size and take any colour.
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

void paintBubbleGlyph(QPainter& painter, const QRectF& rect, BubbleGlyph glyph, const QColor& color);
QIcon bubbleGlyphIcon(BubbleGlyph glyph, const QColor& color, int size = 24);
