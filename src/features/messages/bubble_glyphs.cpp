/*
 * Maps the glyphs used in message content to named symbols of the shared icon set and draws them.
 * bubbleGlyphSymbol() is the single place where a glyph meets its symbol name; paintBubbleGlyph()
 * and bubbleGlyphIcon() pass its result to Symbols with the caller's colour, one for direct
 * painting and one for a QIcon. No state is kept between calls.
 */
#include "features/messages/bubble_glyphs.h"

Symbols::Symbol bubbleGlyphSymbol(BubbleGlyph glyph)
{
    switch (glyph) {
    case BubbleGlyph::copy:
        return {"content_copy"};
    case BubbleGlyph::reply:
        return {"reply"};
    case BubbleGlyph::forward:
        return {"forward"};
    case BubbleGlyph::selectMultiple:
        return {"check_box"};
    case BubbleGlyph::pin:
        return {"keep"};
    case BubbleGlyph::essence:
        return {"star_shine"};
    case BubbleGlyph::recall:
        return {"undo"};
    case BubbleGlyph::trash:
        return {"delete"};
    case BubbleGlyph::history:
        return {"history"};
    case BubbleGlyph::playCircle:
        return {"play_circle"};
    case BubbleGlyph::pauseCircle:
        return {"pause_circle"};
    case BubbleGlyph::play:
        return {"play_arrow"};
    case BubbleGlyph::pause:
        return {"pause"};
    case BubbleGlyph::file:
        return {"draft"};
    case BubbleGlyph::download:
        return {"download"};
    case BubbleGlyph::eye:
        return {"visibility"};
    case BubbleGlyph::eyeOff:
        return {"visibility_off"};
    case BubbleGlyph::image:
        return {"image"};
    case BubbleGlyph::brokenImage:
        return {"broken_image"};
    case BubbleGlyph::person:
        return {"person"};
    case BubbleGlyph::chevronRight:
        return {"chevron_right"};
    case BubbleGlyph::chevronLeft:
        return {"chevron_left"};
    case BubbleGlyph::arrowForward:
        return {"arrow_forward"};
    case BubbleGlyph::error:
        return {"error"};
    case BubbleGlyph::close:
        return {"close"};
    case BubbleGlyph::refresh:
        return {"refresh"};
    case BubbleGlyph::zoomIn:
        return {"zoom_in"};
    case BubbleGlyph::zoomOut:
        return {"zoom_out"};
    case BubbleGlyph::rotateLeft:
        return {"rotate_left"};
    case BubbleGlyph::rotateRight:
        return {"rotate_right"};
    case BubbleGlyph::more:
        return {"more_horiz"};
    case BubbleGlyph::share:
        return {"share"};
    case BubbleGlyph::link:
        return {"link"};
    case BubbleGlyph::hd:
        return {"hd"};
    case BubbleGlyph::volume:
        return {"volume_up"};
    case BubbleGlyph::fullscreen:
        return {"fullscreen"};
    // Separate from `recall`, which stands for `undo`; swapping the two would show the wrong
    // symbol without a compile error.
    case BubbleGlyph::recalled:
        return {"block"};
    case BubbleGlyph::save:
        return {"save"};
    }
    // Reached when the value matches no enumerator, for instance after a cast from an integer. The
    // switch has no default label, so a compiler that warns about unhandled enumerators can point
    // out a new glyph without a case.
    return {};
}

void paintBubbleGlyph(QPainter& painter, const QRectF& rect, BubbleGlyph glyph, const QColor& color)
{
    Symbols::paint(painter, rect, bubbleGlyphSymbol(glyph), color);
}

// The icon is made from the symbol and the colour alone; no size goes into it.
QIcon bubbleGlyphIcon(BubbleGlyph glyph, const QColor& color, int)
{
    return Symbols::icon(bubbleGlyphSymbol(glyph), color);
}
