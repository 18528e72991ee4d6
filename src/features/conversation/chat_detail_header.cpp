/*
 * Builds and fills the bar above a conversation: a leading button, avatar, titles and action
 * buttons. The constructor creates the widgets once, and render() then fills them for each room
 * state. User acts leave as signals, except for the leading button, which navigates itself. The
 * avatar is drawn by hand, and drawing it also settles whether the peer's online dot is shown, a
 * result render() passes on.
 */
#include "features/conversation/chat_detail_header.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/conversation/conversation_navigation.h"
#include "features/messages/bubble_glyphs.h"
#include "features/people/online_avatar_badge.h"
#include "shell/route_screen_registry.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

ChatDetailHeader::ChatDetailHeader(const SessionHolder& sessions, QWidget* parent)
    : QWidget(parent), m_sessions(sessions)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    setObjectName(QStringLiteral("chatDetailHeader"));
    setAutoFillBackground(true);
    setFixedHeight(56);
    auto* headerRow = new QHBoxLayout(this);
    headerRow->setContentsMargins(8, 0, 8, 0);
    headerRow->setSpacing(12);
    m_leading = new QToolButton(this);
    m_leading->setObjectName(QStringLiteral("chatDetailLeading"));
    m_leading->setAutoRaise(true);
    m_leading->setFixedSize(36, 36);
    m_leading->setIconSize(QSize(22, 22));
    // The target is the same in both layouts; render() only swaps the icon and tooltip.
    connect(m_leading, &QToolButton::clicked, this, [] { ConversationNavigation::go(QStringLiteral("/chat")); });
    m_avatar = new QLabel(this);
    m_avatar->setObjectName(QStringLiteral("chatDetailAvatar"));
    // One pixel more than the 36-pixel circle, to fit the pixmap avatarPixmap() makes.
    m_avatar->setFixedSize(37, 37);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    m_title = new QLabel(l10n.convLoadingTitle(), this);
    m_title->setObjectName(QStringLiteral("chatDetailTitle"));
    // QLabel would otherwise guess the format, and a room name holding HTML could be rendered as
    // rich text.
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_subtitle = new QLabel(l10n.convGroupChat(), this);
    QPalette muted = m_subtitle->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(styleContext(), KitRole::onSurfaceVariant));
    m_subtitle->setPalette(muted);
    m_subtitle->hide();
    // Stretch above and below keeps the title vertically centred when the subtitle is hidden.
    titles->addStretch();
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    titles->addStretch();
    m_videoCall = new QToolButton(this);
    m_videoCall->setObjectName(QStringLiteral("videoCallAction"));
    m_videoCall->setIcon(kitGlyphIcon(KitGlyph::videocam, KitRole::onSurfaceVariant));
    m_videoCall->setToolTip(l10n.convVideoCall());
    m_videoCall->setAutoRaise(true);
    m_videoCall->setIconSize(QSize(22, 22));
    connect(m_videoCall, &QToolButton::clicked, this, &ChatDetailHeader::videoCallRequested);
    // The essence action, just before "more"; shown for groups with essence on.
    m_essenceAction = new QToolButton(this);
    m_essenceAction->setObjectName(QStringLiteral("essenceAction"));
    m_essenceAction->setIcon(
        bubbleGlyphIcon(BubbleGlyph::essence, KitStyle::color(styleContext(), KitRole::onSurfaceVariant)));
    m_essenceAction->setAutoRaise(true);
    m_essenceAction->setIconSize(QSize(22, 22));
    // render() leaves this button alone: the essence view sets its visibility through
    // essenceAction().
    m_essenceAction->hide();
    connect(m_essenceAction, &QToolButton::clicked, this, &ChatDetailHeader::essenceRequested);
    m_more = new QToolButton(this);
    m_more->setObjectName(QStringLiteral("moreAction"));
    m_more->setIcon(kitGlyphIcon(KitGlyph::moreVert, KitRole::onSurfaceVariant));
    m_more->setAutoRaise(true);
    m_more->setIconSize(QSize(22, 22));
    connect(m_more, &QToolButton::clicked, this, &ChatDetailHeader::settingsRequested);
    // The avatar and the name lead to the room's profile.
    for (QWidget* tappable : {static_cast<QWidget*>(m_avatar), static_cast<QWidget*>(m_title)}) {
        tappable->setCursor(Qt::PointingHandCursor);
        // QLabel has no clicked signal, so eventFilter() makes one from mouse releases on these
        // two.
        tappable->installEventFilter(this);
    }
    headerRow->addWidget(m_leading);
    headerRow->addWidget(m_avatar);
    headerRow->addLayout(titles, 1);
    headerRow->addWidget(m_videoCall);
    headerRow->addWidget(m_essenceAction);
    headerRow->addWidget(m_more);
}

// Turns a left-button release on the avatar or title into profileRequested(). The release must
// land inside the label: Qt sends it to the widget that was pressed, so a drag from the 37-pixel
// avatar to x = 50 still arrives here and is not taken as a click. A handled release is consumed;
// everything else goes to the base class.
bool ChatDetailHeader::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_avatar || watched == m_title) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            Q_EMIT profileRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

const QWidget* ChatDetailHeader::styleContext() const
{
    // The header paints its own background: its colours come from the view it sits in.
    return parentWidget() ? parentWidget() : this;
}

// Handles three states in order: no room id, a room still loading, and a loaded room. The
// background and leading button are set first, since they apply to all three. It has to be called
// again after a change of layout, room or presence, as the header does not subscribe to them.
void ChatDetailHeader::render(const std::optional<ChatRoom>& room, const QString& roomId)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const bool expanded = RouteScreenRegistry::instance().expandedLayout();
    m_expanded = expanded;
    QPalette headerPalette = palette();
    headerPalette.setColor(QPalette::Window, KitStyle::color(styleContext(), KitRole::surfaceContainerHighest));
    setPalette(headerPalette);
    m_leading->setIcon(kitGlyphIcon(expanded ? KitGlyph::close : KitGlyph::arrowBack, KitRole::onSurface));
    m_leading->setToolTip(expanded ? l10n.convClose() : QString());
    if (roomId.isEmpty()) {
        m_title->setText(QString());
        m_avatar->hide();
        m_videoCall->hide();
        m_more->hide();
        return;
    }
    m_avatar->setVisible(room.has_value());
    m_more->setVisible(room.has_value());
    if (!room) {
        m_peerOnlineShown = false;
        m_title->setText(l10n.convLoadingTitle());
        m_subtitle->hide();
        m_videoCall->hide();
        return;
    }
    const bool group = room->type == ChatType::group;
    m_title->setText(room->name);
    m_subtitle->setVisible(group);
    m_videoCall->setVisible(!group);
    // This call must come before the property is set, because it updates m_peerOnlineShown.
    m_avatar->setPixmap(avatarPixmap(*room, roomId));
    m_avatar->setProperty("peerOnline", m_peerOnlineShown);
}

// Draws the avatar and, as a side effect, records in m_peerOnlineShown whether the dot was
// painted. Sizes are logical: at a pixel ratio of 2 the pixmap has 37 * 2 = 74 device pixels a
// side, while the painter still works in 37.
QPixmap ChatDetailHeader::avatarPixmap(const ChatRoom& room, const QString& roomId)
{
    // The avatar: the room's initial on the primary container colour.
    const int size = 36;
    // One pixel more on the right and below for the online dot.
    QPixmap pixmap((size + 1) * devicePixelRatio(), (size + 1) * devicePixelRatio());
    pixmap.setDevicePixelRatio(devicePixelRatio());
    // A new pixmap's contents are undefined, so the area outside the circle must be cleared.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(styleContext(), KitRole::primaryContainer));
    painter.drawEllipse(QRectF(0, 0, size, size));
    painter.setPen(KitStyle::color(styleContext(), KitRole::onPrimaryContainer));
    QFont font = painter.font();
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    // For "anna" this draws "A"; an empty name leaves the plain circle.
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, room.name.left(1).toUpper());
    // The peer of a private room: a green dot while online.
    const bool group = room.type == ChatType::group;
    // A group has no single peer, so its id is not parsed and the presence test gets no uid.
    const std::optional<qint64> peer = group ? std::nullopt : ChatRoomIds::parseUid(roomId);
    m_peerOnlineShown = OnlineAvatarBadge::showsDot(m_sessions.presence(), peer);
    if (m_peerOnlineShown)
        OnlineAvatarBadge::paintDot(painter, QRectF(0, 0, size, size), size / 2.0,
                                    KitStyle::color(styleContext(), KitRole::surface));
    return pixmap;
}
