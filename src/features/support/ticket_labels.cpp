/*
 * Maps ticket enum values and server strings to display text, colours and icon names, and paints
 * the two chip widgets that show them. The enum lookups are stateless switches with a fallback
 * after them, while the string lookups return nullopt for text they do not know. A chip keeps the
 * label and colour given at construction, so a colour taken from the theme does not follow a later
 * theme change. Sizing and painting use the same font helpers and padding constants, which keeps
 * the measured text equal to the painted text.
 */
#include "features/support/ticket_labels.h"

#include "base/app_localizations.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>

namespace {

// The fixed colours of the vocabulary (the rest come from the theme).
const QColor kTicketOrange(0xFF, 0x98, 0x00);
const QColor kTicketGreen(0x4C, 0xAF, 0x50);

// Fractions applied to the chip's own colour. Both chips share the fill, and only the meta chip
// draws the outline.
constexpr double kTicketFillAlpha = 0.12;
constexpr double kTicketOutlineAlpha = 0.18;

constexpr int kTagRadius = 8;
constexpr int kTagPaddingX = 8;
constexpr int kTagPaddingY = 4;
constexpr int kTagFontPixels = 11;

constexpr int kMetaPaddingX = 10;
constexpr int kMetaPaddingY = 5;
constexpr int kMetaIconPixels = 13;
constexpr int kMetaGap = 4;
constexpr int kMetaFontPixels = 12;
constexpr double kMetaLetterSpacing = 0.1;

// Starts from the widget's font to keep its family, then fixes the size in pixels. sizeHint() and
// paintEvent() must both use it, or the label would be cut or sit in too much space.
QFont tagChipFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPixelSize(kTagFontPixels);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont metaChipFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPixelSize(kMetaFontPixels);
    font.setWeight(QFont::Bold);
    // Absolute spacing adds pixels per character, so it widens the measured text too: 20
    // characters take about 2 px more.
    font.setLetterSpacing(QFont::AbsoluteSpacing, kMetaLetterSpacing);
    return font;
}

} // namespace

QString ticketTypeLabel(const AppLocalizations& l10n, TicketType type)
{
    switch (type) {
    case TicketType::report:
        return l10n.ticketTypeReport();
    case TicketType::consult:
        return l10n.ticketTypeConsult();
    case TicketType::appeal:
        return l10n.ticketTypeAppeal();
    }
    // Reached only by a value outside the enumerators. Label, colour and icon fall back to the
    // same type, consult, so such a ticket still looks consistent. Having no default case lets
    // compilers warn about an enumerator that is not handled.
    return l10n.ticketTypeConsult();
}

QString ticketStatusLabel(const AppLocalizations& l10n, TicketStatus status)
{
    switch (status) {
    case TicketStatus::open:
        return l10n.ticketStatusOpen();
    case TicketStatus::processing:
        return l10n.ticketStatusProcessing();
    case TicketStatus::resolved:
        return l10n.ticketStatusResolved();
    case TicketStatus::rejected:
        return l10n.ticketStatusRejected();
    }
    // The status fallback is open in all three status lookups, so label, colour and icon agree.
    return l10n.ticketStatusOpen();
}

QString ticketPriorityLabel(const AppLocalizations& l10n, TicketPriority priority)
{
    switch (priority) {
    case TicketPriority::low:
        return l10n.ticketPriorityLow();
    case TicketPriority::normal:
        return l10n.ticketPriorityNormal();
    case TicketPriority::high:
        return l10n.ticketPriorityHigh();
    case TicketPriority::urgent:
        return l10n.ticketPriorityUrgent();
    }
    return l10n.ticketPriorityNormal();
}

QColor ticketTypeColor(const QWidget* themed, TicketType type)
{
    switch (type) {
    case TicketType::report:
        return KitStyle::color(themed, KitRole::error);
    case TicketType::consult:
        return KitStyle::color(themed, KitRole::primary);
    case TicketType::appeal:
        return kTicketOrange;
    }
    return KitStyle::color(themed, KitRole::primary);
}

QColor ticketStatusColor(const QWidget* themed, TicketStatus status)
{
    switch (status) {
    case TicketStatus::open:
        return kTicketOrange;
    case TicketStatus::processing:
        return KitStyle::color(themed, KitRole::primary);
    case TicketStatus::resolved:
        return kTicketGreen;
    case TicketStatus::rejected:
        return KitStyle::color(themed, KitRole::outline);
    }
    return kTicketOrange;
}

// Colours are shared across the vocabularies: orange also marks appeals and open tickets, and the
// error role also marks reports. The colour alone therefore does not identify a value.
QColor ticketPriorityColor(const QWidget* themed, TicketPriority priority)
{
    switch (priority) {
    case TicketPriority::low:
        return KitStyle::color(themed, KitRole::outline);
    case TicketPriority::normal:
        return KitStyle::color(themed, KitRole::primary);
    case TicketPriority::high:
        return kTicketOrange;
    case TicketPriority::urgent:
        return KitStyle::color(themed, KitRole::error);
    }
    return KitStyle::color(themed, KitRole::primary);
}

QString ticketTypeIconName(TicketType type)
{
    switch (type) {
    case TicketType::report:
        return QStringLiteral("flag");
    case TicketType::consult:
        return QStringLiteral("help");
    case TicketType::appeal:
        return QStringLiteral("gavel");
    }
    return QStringLiteral("help");
}

QString ticketStatusIconName(TicketStatus status)
{
    switch (status) {
    case TicketStatus::open:
        return QStringLiteral("play_arrow");
    case TicketStatus::processing:
        return QStringLiteral("pending");
    case TicketStatus::resolved:
        return QStringLiteral("check_circle");
    case TicketStatus::rejected:
        return QStringLiteral("cancel");
    }
    return QStringLiteral("play_arrow");
}

// The comparison is exact and case-sensitive, so "Post" has no label. An absent type and an
// unknown one give the same nullopt, and the caller supplies the fallback text.
std::optional<QString> ticketTargetTypeLabel(const AppLocalizations& l10n, const std::optional<QString>& targetType)
{
    if (!targetType) return std::nullopt;
    if (*targetType == u"post") return l10n.ticketTargetPost();
    if (*targetType == u"comment") return l10n.ticketTargetComment();
    if (*targetType == u"user") return l10n.ticketTargetUser();
    if (*targetType == u"forum") return l10n.ticketTargetForum();
    return std::nullopt;
}

// nullopt means the code is not an account restriction, which leaves the caller to choose another
// message.
std::optional<QString> restrictionNotice(const AppLocalizations& l10n, const QString& errorCode)
{
    if (errorCode == u"account_muted") return l10n.restrictionAccountMuted();
    if (errorCode == u"account_banned") return l10n.restrictionAccountBanned();
    if (errorCode == u"pending_activation") return l10n.restrictionPendingActivation();
    return std::nullopt;
}

// ---- TicketTagChip -------------------------------------------------------------

TicketTagChip::TicketTagChip(const QString& label, const QColor& color, QWidget* parent)
    : QWidget(parent), m_label(label), m_color(color)
{
    setObjectName(QStringLiteral("ticketTagChip"));
    // Fixed in both directions makes layouts use exactly sizeHint(), so the tag neither stretches
    // nor shrinks with its row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

QSize TicketTagChip::sizeHint() const
{
    const QFontMetricsF metrics(tagChipFont(this));
    // Rounding up keeps a fractional text width from being lost, which could elide a label that
    // should fit: 40.2 px becomes 41, plus 16 of padding gives 57.
    return QSize(qCeil(metrics.horizontalAdvance(m_label)) + 2 * kTagPaddingX,
                 qCeil(metrics.height()) + 2 * kTagPaddingY);
}

void TicketTagChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::withAlpha(m_color, kTicketFillAlpha));
    painter.drawRoundedRect(QRectF(rect()), kTagRadius, kTagRadius);
    painter.setFont(tagChipFont(this));
    painter.setPen(m_color);
    const QRect inner = rect().adjusted(kTagPaddingX, kTagPaddingY, -kTagPaddingX, -kTagPaddingY);
    // At the hinted size the whole label fits. The ellipsis matters when the widget is given less
    // width than it asked for.
    const QString shown = QFontMetrics(painter.font()).elidedText(m_label, Qt::ElideRight, inner.width());
    painter.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

// ---- TicketMetaChip ------------------------------------------------------------

TicketMetaChip::TicketMetaChip(const QString& label, const QColor& color, const QString& iconName, QWidget* parent)
    : QWidget(parent), m_label(label), m_color(color), m_iconName(iconName)
{
    setObjectName(QStringLiteral("ticketMetaChip"));
    // Shrinks to its content, and below it (the label is cut) when the row is narrow.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(label);
    // The painted label may be cut, so the tooltip carries the full text.
    setToolTip(label);
}

QSize TicketMetaChip::sizeHint() const
{
    const QFontMetricsF metrics(metaChipFont(this));
    // The taller of text and icon sets the height: a 16 px text line gives 16 + 10 = 26, while a
    // 12 px line would give 13 + 10 = 23.
    const int height = std::max(qCeil(metrics.height()), kMetaIconPixels) + 2 * kMetaPaddingY;
    const int width = 2 * kMetaPaddingX + kMetaIconPixels + kMetaGap + qCeil(metrics.horizontalAdvance(m_label));
    return QSize(width, height);
}

// The narrowest useful pill holds the icon and an ellipsis: with a 9 px ellipsis, 20 + 13 + 4 + 9
// = 46. Taking the smaller of this and the full width keeps the minimum from exceeding sizeHint()
// for a very short label.
QSize TicketMetaChip::minimumSizeHint() const
{
    const QFontMetricsF metrics(metaChipFont(this));
    const int ellipsis = qCeil(metrics.horizontalAdvance(QStringLiteral("\u2026")));
    const QSize full = sizeHint();
    return QSize(std::min(full.width(), 2 * kMetaPaddingX + kMetaIconPixels + kMetaGap + ellipsis), full.height());
}

void TicketMetaChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px outline on the edge pixels, so it stays sharp and is
    // not clipped by the widget. A height of 26 leaves a box of 25 and a radius of 12.5, which
    // makes the ends fully round.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    painter.setPen(QPen(KitStyle::withAlpha(m_color, kTicketOutlineAlpha), 1.0));
    painter.setBrush(KitStyle::withAlpha(m_color, kTicketFillAlpha));
    painter.drawRoundedRect(box, radius, radius);

    const QRect inner = rect().adjusted(kMetaPaddingX, kMetaPaddingY, -kMetaPaddingX, -kMetaPaddingY);
    // QRect::center() rounds down because its bottom edge is inclusive, and the added 1 makes up
    // for that: top 5 and height 16 give a centre of 12, so the icon is centred on 13, the true
    // middle.
    const QRectF iconRect(inner.left(), inner.center().y() + 1 - kMetaIconPixels / 2.0, kMetaIconPixels,
                          kMetaIconPixels);
    // The named array keeps the characters alive while paint() uses the pointer into it. With an
    // empty name no icon is drawn, but the text still starts after the icon's space.
    const QByteArray name = m_iconName.toLatin1();
    if (!name.isEmpty()) Symbols::paint(painter, iconRect, Symbols::Symbol{name.constData()}, m_color);

    painter.setFont(metaChipFont(this));
    painter.setPen(m_color);
    QRect textRect = inner;
    // setLeft() moves only the left edge, so the text area loses the icon and gap (17 px) and the
    // right padding is kept.
    textRect.setLeft(inner.left() + kMetaIconPixels + kMetaGap);
    const QString shown = QFontMetrics(painter.font()).elidedText(m_label, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
