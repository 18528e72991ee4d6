/*
 * Turns the kit's glyph values into named symbols and draws them as painted shapes, icons or round
 * badges. Each glyph function gets its symbol from kitGlyphSymbol and hands the drawing to
 * Symbols, so the name table is the one place that decides which picture a glyph shows. Colours
 * are either passed in by the caller or looked up through KitStyle as roles. The functions keep no
 * state of their own between calls.
 */
#include "ui/kit_glyphs.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

using Symbols::Symbol;

// The lookup goes by enumerator, and the code point behind it is not read here, so changing a
// number in the enum does not change the picture. Entries giving only a name leave the symbol's
// other settings at their defaults. The switch has no default label, which lets a compiler warn
// when a new enumerator has no case.
Symbol kitGlyphSymbol(KitGlyph glyph)
{
    switch (glyph) {
    case KitGlyph::info:
        return {"info"};
    case KitGlyph::folder:
        return {"folder"};
    case KitGlyph::cloud:
        return {"cloud"};
    case KitGlyph::musicNote:
        return {"music_note"};
    case KitGlyph::smartToy:
        return {"smart_toy"};
    case KitGlyph::addReaction:
        return {"add_reaction"};
    case KitGlyph::errorOutline:
        // The set's name can differ from the enumerator: here the outline is not part of the name,
        // because filling is a separate setting of the symbol.
        return {"error"};
    case KitGlyph::verified:
        return {"verified"};
    case KitGlyph::inbox:
        return {"inbox"};
    case KitGlyph::alternateEmail:
        return {"alternate_email"};
    case KitGlyph::rateReview:
        return {"rate_review"};
    case KitGlyph::cloudOff:
        return {"cloud_off"};
    case KitGlyph::cloudDone:
        return {"cloud_done"};
    case KitGlyph::checkCircle:
        return {"check_circle"};
    case KitGlyph::check:
        return {"check"};
    case KitGlyph::deleteForever:
        return {"delete_forever"};
    case KitGlyph::refresh:
        return {"refresh"};
    case KitGlyph::chevronRight:
        return {"chevron_right"};
    case KitGlyph::chevronLeft:
        return {"chevron_left"};
    case KitGlyph::linkOff:
        return {"link_off"};
    case KitGlyph::search:
        return {"search"};
    case KitGlyph::searchOff:
        return {"search_off"};
    case KitGlyph::close:
        return {"close"};
    case KitGlyph::lockOpen:
        return {"lock_open"};
    case KitGlyph::noEncryption:
        return {"no_encryption"};
    case KitGlyph::radioUnchecked:
        return {"radio_button_unchecked"};
    case KitGlyph::cancel:
        return {"cancel"};
    case KitGlyph::chatBubble:
        return {"chat_bubble"};
    case KitGlyph::campaign:
        return {"campaign"};
    case KitGlyph::forum:
        return {"forum"};
    case KitGlyph::accountCircle:
        return {"account_circle"};
    case KitGlyph::adminPanel:
        return {"admin_panel_settings"};
    case KitGlyph::settings:
        return {"settings"};
    case KitGlyph::groups:
        return {"groups"};
    case KitGlyph::personAdd:
        return {"person_add"};
    case KitGlyph::person:
        return {"person"};
    case KitGlyph::block:
        return {"block"};
    case KitGlyph::videocam:
        return {"videocam"};
    case KitGlyph::moreVert:
        return {"more_vert"};
    case KitGlyph::arrowBack:
        return {"arrow_back"};
    case KitGlyph::send:
        return {"send"};
    case KitGlyph::attachFile:
        return {"attach_file"};
    case KitGlyph::mic:
        return {"mic"};
    case KitGlyph::keyboard:
        return {"keyboard"};
    case KitGlyph::add:
        return {"add"};
    case KitGlyph::reply:
        return {"reply"};
    case KitGlyph::arrowDownward:
        return {"arrow_downward"};
    case KitGlyph::chat:
        return {"chat"};
    case KitGlyph::contacts:
        return {"contacts"};
    case KitGlyph::mail:
        return {"mail"};
    case KitGlyph::unfoldMore:
        return {"unfold_more"};
    case KitGlyph::expandMore:
        // Named after the keyboard arrow in the icon set, so searching for the enumerator's own
        // name will not find it.
        return {"keyboard_arrow_down"};
    case KitGlyph::pushPin:
        // The pin is called "keep" in the icon set.
        return {"keep"};
    case KitGlyph::wifi:
        return {"wifi"};
    case KitGlyph::wifiOff:
        return {"wifi_off"};
    case KitGlyph::lock:
        return {"lock"};
    case KitGlyph::fingerprint:
        return {"fingerprint"};
    case KitGlyph::minimize:
        return {"minimize"};
    case KitGlyph::fullscreen:
        return {"fullscreen"};
    case KitGlyph::fullscreenExit:
        return {"fullscreen_exit"};
    case KitGlyph::help:
        // The one entry that sets a style; the others leave it at the default.
        return {"help", Symbols::Style::rounded};
    case KitGlyph::edit:
        return {"edit"};
    case KitGlyph::deleteOutline:
        // The plain name again: paintKitGlyphFilled turns the same symbol into its solid form.
        return {"delete"};
    case KitGlyph::dns:
        return {"dns"};
    case KitGlyph::shield:
        return {"shield"};
    case KitGlyph::star:
        return {"star"};
    case KitGlyph::swapHoriz:
        return {"swap_horiz"};
    case KitGlyph::article:
        return {"article"};
    case KitGlyph::contentPaste:
        return {"content_paste"};
    case KitGlyph::visibility:
        return {"visibility"};
    case KitGlyph::contentCopy:
        return {"content_copy"};
    case KitGlyph::leftPanelClose:
        return {"left_panel_close"};
    case KitGlyph::leftPanelOpen:
        return {"left_panel_open"};
    case KitGlyph::group:
        return {"group"};
    case KitGlyph::brokenImage:
        return {"broken_image"};
    case KitGlyph::image:
        return {"image"};
    case KitGlyph::hideImage:
        return {"hide_image"};
    case KitGlyph::speed:
        return {"speed"};
    case KitGlyph::devices:
        return {"devices"};
    case KitGlyph::update:
        return {"update"};
    case KitGlyph::logout:
        return {"logout"};
    case KitGlyph::login:
        return {"login"};
    case KitGlyph::list:
        return {"list"};
    case KitGlyph::arrowForward:
        return {"arrow_forward"};
    case KitGlyph::security:
        return {"security"};
    case KitGlyph::networkCheck:
        return {"network_check"};
    case KitGlyph::batteryAlert:
        return {"battery_alert"};
    case KitGlyph::batterySaver:
        // Shown with the battery-plus symbol, not one named after saving.
        return {"battery_plus"};
    case KitGlyph::notificationsActive:
        return {"notifications_active"};
    case KitGlyph::photoCamera:
        return {"photo_camera"};
    case KitGlyph::sentimentSatisfied:
        return {"sentiment_satisfied"};
    case KitGlyph::storefront:
        return {"storefront"};
    case KitGlyph::lockReset:
        return {"lock_reset"};
    case KitGlyph::password:
        return {"password"};
    case KitGlyph::visibilityOff:
        return {"visibility_off"};
    case KitGlyph::analytics:
        return {"analytics"};
    case KitGlyph::desktopWindows:
        return {"desktop_windows"};
    case KitGlyph::laptopMac:
        return {"laptop_mac"};
    case KitGlyph::computer:
        return {"computer"};
    case KitGlyph::android:
        return {"android"};
    case KitGlyph::mobile:
        return {"mobile"};
    case KitGlyph::language:
        return {"language"};
    case KitGlyph::devicesOther:
        return {"devices_other"};
    case KitGlyph::pendingActions:
        return {"pending_actions"};
    case KitGlyph::share:
        return {"share"};
    case KitGlyph::callEnd:
        return {"call_end"};
    case KitGlyph::micOff:
        return {"mic_off"};
    case KitGlyph::videocamOff:
        return {"videocam_off"};
    case KitGlyph::cameraSwitch:
        // Written as one word in the icon set, unlike most two-word names here.
        return {"cameraswitch"};
    case KitGlyph::sell:
        return {"sell"};
    case KitGlyph::formatBold:
        return {"format_bold"};
    case KitGlyph::formatItalic:
        return {"format_italic"};
    case KitGlyph::strikethroughS:
        return {"strikethrough_s"};
    case KitGlyph::title:
        return {"title"};
    case KitGlyph::formatListBulleted:
        return {"format_list_bulleted"};
    case KitGlyph::formatQuote:
        return {"format_quote"};
    case KitGlyph::code:
        return {"code"};
    case KitGlyph::link:
        return {"link"};
    case KitGlyph::draft:
        return {"draft"};
    case KitGlyph::save:
        return {"save"};
    case KitGlyph::personRemove:
        return {"person_remove"};
    case KitGlyph::editNote:
        return {"edit_note"};
    case KitGlyph::restorePage:
        return {"restore_page"};
    case KitGlyph::bookmarkRemove:
        return {"bookmark_remove"};
    case KitGlyph::filterOff:
        // The set's name carries an extra "alt", so it cannot be derived from the enumerator.
        return {"filter_alt_off"};
    case KitGlyph::history:
        return {"history"};
    case KitGlyph::deleteSweep:
        return {"delete_sweep"};
    case KitGlyph::bookmarks:
        return {"bookmarks"};
    case KitGlyph::systemUpdate:
        return {"system_update_alt"};
    }
    // Reached only by a value outside the enum, such as one cast from a number. Callers pass the
    // nameless symbol on to Symbols without checking it.
    return {};
}

// Paints with the symbol's default fill setting; paintKitGlyphFilled is the variant that overrides
// it.
void paintKitGlyph(QPainter& painter, const QRectF& rect, KitGlyph glyph, const QColor& color)
{
    Symbols::paint(painter, rect, kitGlyphSymbol(glyph), color);
}

// Renders the badge once into a pixmap. The colours and the pixel ratio are read from the context
// at that moment, so the caller has to ask for a new badge after a theme change or a move to a
// screen with another ratio.
QPixmap kitGlyphBadge(const QWidget* context, KitGlyph glyph, int diameter, int glyphSize)
{
    // The context must not be null: it is dereferenced here, although the colour lookup below
    // would accept a null widget.
    const qreal ratio = context->devicePixelRatioF();
    // The pixmap is allocated in device pixels: a diameter of 40 at a ratio of 1.5 gives 60 × 60.
    QPixmap pixmap(QSize(diameter, diameter) * ratio);
    // Set before the painter is opened, so the drawing below works in logical pixels; without it
    // the circle would cover only part of the pixmap on a scaled screen.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and the corners outside the circle are never painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // No outline, as a pen would add a rim around the circle in its own colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(context, KitRole::primaryContainer));
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
    // Divided as a real number so that odd differences stay centred: 40 and 24 give 8, while 41
    // and 24 give 8.5.
    const qreal inset = (diameter - glyphSize) / 2.0;
    paintKitGlyph(painter, QRectF(inset, inset, glyphSize, glyphSize), glyph,
                  KitStyle::color(context, KitRole::onPrimaryContainer));
    return pixmap;
}

void paintKitGlyphFilled(QPainter& painter, const QRectF& rect, KitGlyph glyph, const QColor& color)
{
    Symbol symbol = kitGlyphSymbol(glyph);
    // Changes only the local copy, so later lookups of the glyph still give the unfilled form.
    symbol.filled = true;
    Symbols::paint(painter, rect, symbol, color);
}

// An omitted colour arrives as an invalid QColor and is passed on unchanged; choosing the fallback
// colour is left to Symbols::icon.
QIcon kitGlyphIcon(KitGlyph glyph, const QColor& color, int)
{
    return Symbols::icon(kitGlyphSymbol(glyph), color);
}

QIcon kitGlyphIcon(KitGlyph glyph, KitRole role)
{
    // The role itself is handed over instead of a colour looked up here, since a resolved colour
    // would stay at the theme of this moment.
    return Symbols::icon(kitGlyphSymbol(glyph), role);
}

// The shared route by which KitButton and KitIcon tint their icons. Both may pass a translucent
// colour, for instance the 0.38 alpha of a disabled button.
void paintTintedIcon(QPainter& painter, const QRect& rect, const QIcon& icon, const QColor& color)
{
    Symbols::paintIcon(painter, rect, icon, color);
}
