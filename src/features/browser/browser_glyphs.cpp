/*
 * Translates the browser's own glyph values into symbols of the icon set and renders them in a
 * given colour.
 */
#include "features/browser/browser_glyphs.h"

Symbols::Symbol browserGlyphSymbol(BrowserGlyph glyph)
{
    // There is no default case, so compilers that check switches over enums can warn when a new
    // glyph has no symbol here.
    switch (glyph) {
    case BrowserGlyph::add:
        return {"add"};
    case BrowserGlyph::search:
        return {"search"};
    case BrowserGlyph::share:
        return {"share"};
    case BrowserGlyph::openExternal:
        return {"open_in_new"};
    case BrowserGlyph::bookmark:
        return {"bookmark"};
    case BrowserGlyph::bookmarkFilled:
        // The name is the same as for the plain bookmark; only the further arguments tell the two
        // apart.
        return {"bookmark", Symbols::Style::outlined, true};
    case BrowserGlyph::tab:
        return {"tab"};
    case BrowserGlyph::close:
        return {"close"};
    case BrowserGlyph::back:
        return {"arrow_back"};
    case BrowserGlyph::forward:
        return {"arrow_forward"};
    case BrowserGlyph::refresh:
        return {"refresh"};
    case BrowserGlyph::lock:
        return {"lock"};
    case BrowserGlyph::lockOpen:
        return {"lock_open"};
    case BrowserGlyph::shieldCrossed:
        return {"remove_moderator"};
    case BrowserGlyph::cloudOff:
        return {"cloud_off"};
    case BrowserGlyph::globe:
        return {"public"};
    case BrowserGlyph::more:
        return {"more_vert"};
    case BrowserGlyph::arrowUp:
        return {"keyboard_arrow_up"};
    case BrowserGlyph::arrowDown:
        return {"keyboard_arrow_down"};
    case BrowserGlyph::go:
        return {"arrow_forward"};
    case BrowserGlyph::clearData:
        return {"cleaning_services"};
    case BrowserGlyph::exit:
        return {"exit_to_app"};
    }
    // Reached only by a value outside the enum, for instance one cast from an integer.
    return {};
}

QIcon browserGlyphIcon(BrowserGlyph glyph, const QColor& color)
{
    return Symbols::icon(browserGlyphSymbol(glyph), color);
}
