/*
 * Paints a pill made of a glyph and the role string, in colours picked by that string. The string
 * is the whole state: lookFor derives the look from it at each paint, and it also gives the text,
 * the accessible name and the width. sizeHint and paintEvent must go on using the same constants
 * and badgeFont, or the text no longer fits the pill.
 */
#include "features/account/account_role_badge.h"

#include <QPainter>

namespace {

constexpr int kBadgeIcon = 14;
constexpr int kBadgePadX = 8;
constexpr int kBadgePadY = 3;
constexpr int kBadgeGap = 4;

} // namespace

AccountRoleBadge::Look AccountRoleBadge::lookFor(const QString& normalizedStat)
{
    // The match is exact and case-sensitive, so "Admin" or an empty string falls through to the
    // person look.
    if (normalizedStat == u"root") return {KitGlyph::shield, KitRole::errorContainer, KitRole::onErrorContainer};
    if (normalizedStat == u"admin")
        return {KitGlyph::adminPanel, KitRole::primaryContainer, KitRole::onPrimaryContainer};
    if (normalizedStat == u"banned")
        return {KitGlyph::block, KitRole::surfaceContainerHighest, KitRole::onSurfaceVariant};
    return {KitGlyph::person, KitRole::secondaryContainer, KitRole::onSecondaryContainer};
}

AccountRoleBadge::AccountRoleBadge(const QString& normalizedStat, QWidget* parent)
    : QWidget(parent), m_role(normalizedStat)
{
    setObjectName(QStringLiteral("accountRoleBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_role);
}

void AccountRoleBadge::setRole(const QString& normalizedStat)
{
    if (normalizedStat == m_role) return;
    m_role = normalizedStat;
    setAccessibleName(m_role);
    // The size policy is fixed, so the layout has to be told that sizeHint changed with the text;
    // update alone would repaint at the old width.
    updateGeometry();
    update();
}

QFont AccountRoleBadge::badgeFont() const
{
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Bold);
    return f;
}

QSize AccountRoleBadge::sizeHint() const
{
    const QFontMetrics metrics(badgeFont());
    const int text = metrics.horizontalAdvance(m_role);
    const int height = qMax(kBadgeIcon, metrics.height()) + 2 * kBadgePadY;
    // A text 30 px wide gives 16 + 14 + 4 + 30 = 64 px.
    return {kBadgePadX * 2 + kBadgeIcon + kBadgeGap + text, height};
}

void AccountRoleBadge::paintEvent(QPaintEvent*)
{
    const Look l = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(this, l.background));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const QColor ink = KitStyle::color(this, l.foreground);
    const QRectF icon(kBadgePadX, (height() - kBadgeIcon) / 2.0, kBadgeIcon, kBadgeIcon);
    paintKitGlyph(painter, icon, l.glyph, ink);
    painter.setFont(badgeFont());
    painter.setPen(ink);
    // Mirrors sizeHint: at 64 px wide the icon ends at 22, the text starts at 26 and gets 64 - 22
    // - 4 - 8 = 30 px.
    const QRectF text(icon.right() + kBadgeGap, 0, width() - icon.right() - kBadgeGap - kBadgePadX, height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, m_role);
}
