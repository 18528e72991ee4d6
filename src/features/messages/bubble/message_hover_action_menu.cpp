/*
 * Builds the floating row of icon buttons from a list of actions and computes its size and place.
 * The width function, the constructor and the painter walk the list with the same steps, so a
 * change of button or separator size must be made in all three or the lines drift away from the
 * gaps. The widget reports the pointer coming and going through signals and leaves hiding to its
 * owner.
 */
#include "features/messages/bubble/message_hover_action_menu.h"

#include "features/messages/message_theme.h"

#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {

bool separatorBefore(const QList<MessageAction>& actions, int index)
{
    return index > 0 && actions[index].kind != MessageActionKind::forward;
}

} // namespace

int hoverMenuWidth(const QList<MessageAction>& actions)
{
    int width = 0;
    // Three actions without a forward give 3 * 32 + 2 * 9 = 114 px; with a forward in last place,
    // 105 px.
    for (int i = 0; i < actions.size(); ++i)
        width += 32 + (separatorBefore(actions, i) ? 9 : 0);
    return width;
}

QPoint hoverMenuPosition(const QRect& body, const QSize& overlay, int menuWidth)
{
    // The upper bound is raised to at least 4 because std::clamp needs low <= high, which a narrow
    // overlay would break. A body at x 100, 200 wide, with a 114 px menu gives left = 182.
    const int left =
        std::clamp(body.x() + body.width() - menuWidth - 4, 4, std::max(4, overlay.width() - menuWidth - 4));
    const int top = std::clamp(body.y() - 32, 4, std::max(4, overlay.height() - 36));
    return {left, top};
}

MessageHoverActionMenu::MessageHoverActionMenu(const QList<MessageAction>& actions, const QString& messageId,
                                               QWidget* parent)
    : QWidget(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("message-actions-") + messageId);
    setAttribute(Qt::WA_TranslucentBackground);
    const MessageTheme theme = MessageTheme::of(parent);
    int x = 0;
    for (int i = 0; i < m_actions.size(); ++i) {
        if (separatorBefore(m_actions, i)) x += 9;
        const MessageAction& action = m_actions[i];
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("hover-action-%1").arg(static_cast<int>(action.kind)));
        button->setAutoRaise(true);
        button->setIcon(bubbleGlyphIcon(action.icon, action.color.value_or(theme.onSurface), 16));
        button->setIconSize(QSize(16, 16));
        button->setToolTip(action.label);
        button->setGeometry(x, 0, 32, 32);
        // The callback is copied into the connection, and an empty one is skipped because calling
        // it would throw.
        connect(button, &QToolButton::clicked, this, [onTap = action.onTap] {
            if (onTap) onTap();
        });
        x += 32;
    }
    setFixedSize(hoverMenuWidth(m_actions), 32);
}

void MessageHoverActionMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MessageTheme theme = MessageTheme::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 26));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, 0), 16, 16);
    p.setBrush(theme.surfaceContainerHighest);
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -1), 16, 16);
    p.setPen(QPen(theme.outlineVariant, 1));
    int x = 0;
    for (int i = 0; i < m_actions.size(); ++i) {
        if (separatorBefore(m_actions, i)) {
            // 4.5 is the middle of the 9 px gap.
            p.drawLine(QPointF(x + 4.5, 4), QPointF(x + 4.5, 28));
            x += 9;
        }
        x += 32;
    }
}

void MessageHoverActionMenu::enterEvent(QEnterEvent*)
{
    Q_EMIT entered();
}

void MessageHoverActionMenu::leaveEvent(QEvent*)
{
    Q_EMIT left();
}
