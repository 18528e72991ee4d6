#pragma once

#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;
class QPixmap;
class QWidget;

// The symbols of the UI kit, valued by their code points in the outlined symbol
// font; each is drawn from the program's icon set (kit_glyphs.cpp names it).
enum class KitGlyph : char16_t {
    info = 0xE88E,
    errorOutline = 0xF8B6,
    cloudOff = 0xE2C1,
    cloudDone = 0xE2BF,
    checkCircle = 0xF0BE,
    check = 0xE5CA,
    deleteForever = 0xE92B,
    refresh = 0xE5D5,
    chevronRight = 0xE5CC,
    chevronLeft = 0xE5CB,
    linkOff = 0xE16F,
    search = 0xE8B6,
    searchOff = 0xEA76,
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
    videocam = 0xE04B,
    moreVert = 0xE5D4,
    arrowBack = 0xE5C4,
    send = 0xE163,
    attachFile = 0xE226,
    mic = 0xE029,
    keyboard = 0xE312,
    add = 0xE145,
    reply = 0xE15E,
    arrowDownward = 0xE5DB,
    chat = 0xE0B7,
    contacts = 0xE0BA,
    mail = 0xE158,
    unfoldMore = 0xE5D7,
    expandMore = 0xE5CF,
    pushPin = 0xF10D,
    wifi = 0xE63E,
    wifiOff = 0xE648,
    lock = 0xE897,
    fingerprint = 0xE90D,
    minimize = 0xE931,
    fullscreen = 0xE5D0,
    fullscreenExit = 0xE5D1,
    help = 0xE887,
    edit = 0xE3C9,
    deleteOutline = 0xE872,
    dns = 0xE875,
    shield = 0xE9E0,
    contentPaste = 0xE14F,
    visibility = 0xE8F4,
    contentCopy = 0xE14D,
    leftPanelClose = 0xF717,
    leftPanelOpen = 0xF716,
    group = 0xE7EF,
    brokenImage = 0xE3AD,
    image = 0xE3F4,
    hideImage = 0xF022,
    folder = 0xE2C7,
    cloud = 0xE2BD,
    musicNote = 0xE405,
    smartToy = 0xF06C,
    addReaction = 0xE1D3,
    speed = 0xE9E4,
    devices = 0xE1B1,
    update = 0xE923,
    logout = 0xE9BA,
    login = 0xEA77,
    sentimentSatisfied = 0xE813,
    storefront = 0xEA12,
    list = 0xE896,
    arrowForward = 0xE5C8,
    security = 0xE32A,
    // The connectivity check and the permission pages.
    networkCheck = 0xE640,
    batteryAlert = 0xE19C,
    batterySaver = 0xEFDE,
    notificationsActive = 0xE7F7,
    photoCamera = 0xE412,
    // The account's security pages.
    lockReset = 0xEADE,
    password = 0xF042,
    visibilityOff = 0xE8F5,
    analytics = 0xEF3E,
    desktopWindows = 0xE30C,
    laptopMac = 0xE320,
    computer = 0xE30A,
    android = 0xE859,
    mobile = 0xE7BA,
    language = 0xE894,
    devicesOther = 0xE337,
    // The group management page.
    star = 0xE838,
    swapHoriz = 0xE8D4,
    article = 0xEF42,
    // The account page's inbox card.
    pendingActions = 0xF1BB,
    // The person pages.
    share = 0xE80D,
    // The sticker pack editor's code prefix.
    sell = 0xF05B,
    // The call page.
    callEnd = 0xE0B1,
    micOff = 0xE02B,
    videocamOff = 0xE04C,
    cameraSwitch = 0xEFEB,
    // The forum post composer's formatting bar and its questions.
    formatBold = 0xE238,
    formatItalic = 0xE23F,
    strikethroughS = 0xE257,
    title = 0xE264,
    formatListBulleted = 0xE241,
    formatQuote = 0xE244,
    code = 0xE86F,
    link = 0xE157,
    editNote = 0xE745,
    restorePage = 0xE929,
    // The forum page.
    bookmarkRemove = 0xE7F1,
    filterOff = 0xEB32,
    // The administration pages.
    verified = 0xEF76,
    inbox = 0xE156,
    // The forum's member sheet and draft box.
    draft = 0xE66D,
    save = 0xE161,
    personRemove = 0xEF66,
    // The forum notifications.
    alternateEmail = 0xE0E6,
    rateReview = 0xE560,
    // The browser's history and bookmarks lists.
    history = 0xE889,
    deleteSweep = 0xE16C,
    bookmarks = 0xE98B,
    // The update prompt.
    systemUpdate = 0xE8D7,
};

// The icon-set symbol of a glyph; an empty name for a value that is no glyph.
Symbols::Symbol kitGlyphSymbol(KitGlyph glyph);

void paintKitGlyph(QPainter& painter, const QRectF& rect, KitGlyph glyph, const QColor& color);
// A round badge: the glyph (glyphSize px, centred) in the on-primary-container colour on a
// primary-container circle of diameter px, at the context's device pixel ratio.
QPixmap kitGlyphBadge(const QWidget* context, KitGlyph glyph, int diameter, int glyphSize);
// The filled form of a symbol: its closed outlines painted solid.
void paintKitGlyphFilled(QPainter& painter, const QRectF& rect, KitGlyph glyph, const QColor& color);
// An icon of the glyph at any size: in color, or, without one, in the theme's
// on-surface colour (the kit's views tint icons to their role colour anyway).
QIcon kitGlyphIcon(KitGlyph glyph, const QColor& color = QColor(), int size = 24);
// An icon in the role's colour of the current theme, following theme changes.
QIcon kitGlyphIcon(KitGlyph glyph, KitRole role);
// Paints icon into rect with every opaque pixel in color.
void paintTintedIcon(QPainter& painter, const QRect& rect, const QIcon& icon, const QColor& color);
