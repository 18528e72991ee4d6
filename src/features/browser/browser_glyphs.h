#pragma once

#include "ui/symbol_icons.h"

#include <QColor>
#include <QIcon>

// The symbols of the browser screen, drawn from the program's icon set.
enum class BrowserGlyph {
    add,
    search,
    share,
    openExternal,
    bookmark,
    bookmarkFilled,
    tab,
    close,
    back,
    forward,
    refresh,
    lock,
    lockOpen,
    shieldCrossed,
    cloudOff,
    globe,
    more,
    arrowUp,
    arrowDown,
    go,
    clearData,
    exit,
};

// The icon-set symbol of a glyph; an empty name for a value that is no glyph.
Symbols::Symbol browserGlyphSymbol(BrowserGlyph glyph);
QIcon browserGlyphIcon(BrowserGlyph glyph, const QColor& color);
