/*
 * Measures, draws and hit-tests one chat message as a bubble, and holds the factory that can
 * replace this painter for message rows. sizeFor, paint and hitTest each recompute a Geometry
 * through layout and store nothing between calls, so they agree only when given the same message,
 * context, width and font. A null rectangle in Geometry means the part is absent, and the drawing
 * code tests for that instead of repeating the layout conditions. The text and small-font helpers
 * serve both measuring and drawing, so a change in them moves both together.
 */
#include "features/conversation/plain_bubble_painter.h"

#include "base/app_localizations.h"
#include "features/conversation/selection_row_decor.h"
#include "ui/kit_style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The factory is created on the first call, so install works even during another file's static
// initialisation. It is returned by reference because install assigns to the same object that
// create reads.
MessageRowPainter::Factory& installed()
{
    static MessageRowPainter::Factory factory;
    return factory;
}

QFont smallFont(const QFont& font)
{
    QFont small = font;
    // A font set in pixels reports a point size of -1, so the size is scaled in the unit it was
    // set in. The pixel branch rounds down: 13 px gives 1066 / 100 = 10 px, and nothing goes below
    // 9 px.
    if (font.pointSizeF() > 0)
        small.setPointSizeF(font.pointSizeF() * 0.82);
    else
        small.setPixelSize(std::max(9, font.pixelSize() * 82 / 100));
    return small;
}

QString metaText(const ChatMessage& message)
{
    // An invalid timestamp gives no time, which leaves an own message with its status mark alone.
    QString text =
        message.timestamp.isValid() ? message.timestamp.toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
    if (!message.isMe) return text;
    switch (message.status) {
    case MessageStatus::pending:
        return text + QStringLiteral("  \u25F7");
    case MessageStatus::sent:
        return text + QStringLiteral("  \u2713");
    case MessageStatus::delivered:
        return text + QStringLiteral("  \u2713\u2713");
    // No mark here: the resend circle and the line below the bubble tell of the failure.
    case MessageStatus::failed:
        return text;
    }
    return text;
}

bool isFailedOwn(const ChatMessage& message)
{
    return message.isMe && message.status == MessageStatus::failed;
}

} // namespace

// An installed factory is asked first and may decline by returning null; the plain painter then
// takes over, so the caller gets a painter either way.
std::unique_ptr<MessageRowPainter> MessageRowPainter::create()
{
    if (installed()) {
        if (std::unique_ptr<MessageRowPainter> painter = installed()()) return painter;
    }
    return std::make_unique<PlainBubblePainter>();
}

// Replaces any earlier factory. Painters already created are unaffected, as the factory is read
// only in create.
void MessageRowPainter::install(Factory factory)
{
    installed() = std::move(factory);
}

// Codes are compared exactly, case included; an unknown or missing code ends at the general
// failure text.
QString PlainBubblePainter::failureText(const QString& code)
{
    const AppLocalizations& l10n = AppLocalizations::forContext();
    if (code == u"send.rejected") return l10n.convFailureRejected();
    if (code == u"send.network") return l10n.convFailureNetwork();
    if (code == u"send.upload") return l10n.convFailureUpload();
    if (code == u"banned") return l10n.convAckBanned();
    if (code == u"rate_limited") return l10n.convAckRateLimited();
    if (code == u"not_friends") return l10n.convAckNotFriends();
    if (code == u"not_group_member") return l10n.convAckNotGroupMember();
    if (code == u"message_too_long") return l10n.convAckMessageTooLong();
    return l10n.convSendFailed();
}

QString PlainBubblePainter::bodyText(const ChatMessage& message)
{
    // Tested first, so a recalled message never shows its former text or file name.
    if (message.isDeleted) return AppLocalizations::forContext().convRecalled();
    // Media with a caption shows the caption; without one it shows the file name in brackets, or a
    // general label if there is no name.
    if (message.type != MessageType::text && message.text.isEmpty()) {
        if (message.media && message.media->fileName) return QStringLiteral("[") + *message.media->fileName + u']';
        return AppLocalizations::forContext().convReplyFile();
    }
    return message.text;
}

// Reads only the left, top and width of the row, never its height. That lets sizeFor pass a height
// of 0 and take the needed height from the result.
PlainBubblePainter::Geometry PlainBubblePainter::layout(const ChatMessage& message, const MessageRowContext& context,
                                                        const QRect& row, const QFont& font) const
{
    Geometry g;
    // In selection mode the indicator's slot takes the row's leading pixels.
    const QRect rect = row.adjusted(SelectionRowDecor::leadingWidth(context), 0, 0, 0);
    const QFontMetrics fm(font);
    const QFontMetrics small(smallFont(font));
    const int top = rect.top() + (context.startsGroup ? 8 : 2);
    const bool own = message.isMe;
    const bool failed = isFailedOwn(message);

    // Space kept beside the bubble: 12 for an own message, 12 + 22 + 8 = 42 when it also needs the
    // resend mark, and 12 + 36 + 8 = 56 for the avatar of others.
    const int sideSpace = own ? kSideInset + (failed ? kResend + kGap : 0) : kSideInset + kAvatar + kGap;
    // For another's message in a 400 px row the 72% limit wins (288 against 332); at 200 px the
    // free space wins (132 against 144). The floor of 80 keeps the text width positive in very
    // narrow rows.
    const int maxBubble = std::max(80, std::min(rect.width() * 72 / 100, rect.width() - sideSpace - kSideInset));
    const int maxText = maxBubble - 2 * kPadding;

    const QString body = bodyText(message);
    // The very tall box lets the text wrap without a height limit, and the space stands in for an
    // empty body so that a line is still measured.
    const QRect textBox = fm.boundingRect(QRect(0, 0, maxText, 1 << 20), Qt::TextWordWrap, body.isEmpty() ? " " : body);
    const QString meta = metaText(message);
    const int metaWidth = small.horizontalAdvance(meta);
    // The wider of text and meta line decides: 30 px of text over a 60 px time gives 60 + 20 = 80.
    // The cap also holds for a word too long to wrap.
    const int bubbleWidth = std::min(maxBubble, std::max(textBox.width(), metaWidth) + 2 * kPadding);
    const int bubbleHeight = textBox.height() + small.height() + 2 * kPadding + 2;

    int y = top;
    // The name pushes the bubble down, while the avatar stays at the top of the group beside the
    // name.
    if (!own && context.isGroupRoom && context.startsGroup) {
        g.name = QRect(rect.left() + kSideInset + kAvatar + kGap, y, maxBubble, small.height());
        y += small.height() + 2;
    }
    // QRect::right() is the last pixel inside, hence the + 1: a 100 px bubble in a row spanning 0
    // to 399 starts at 288, ends at 387 and leaves 12 px free.
    const int bubbleLeft =
        own ? rect.right() - kSideInset - bubbleWidth + 1 : rect.left() + kSideInset + kAvatar + kGap;
    g.bubble = QRect(bubbleLeft, y, bubbleWidth, bubbleHeight);
    g.text = QRect(bubbleLeft + kPadding, y + kPadding, bubbleWidth - 2 * kPadding, textBox.height());
    // QRect::bottom() is the last line inside the text box, so + 2 leaves one free pixel in
    // between.
    g.meta = QRect(bubbleLeft + kPadding, g.text.bottom() + 2, bubbleWidth - 2 * kPadding, small.height());
    if (!own && context.startsGroup) g.avatar = QRect(rect.left() + kSideInset, top, kAvatar, kAvatar);
    if (failed) g.resend = QRect(bubbleLeft - kGap - kResend, y + (bubbleHeight - kResend) / 2, kResend, kResend);
    y += bubbleHeight;
    // Failure text and read label share this one line; paint gives the failure text priority.
    if (failed || !context.readLabel.isEmpty()) {
        g.below = QRect(rect.left() + kSideInset, y + 2, rect.width() - 2 * kSideInset, small.height());
        y += small.height() + 2;
    }
    // The avatar can reach lower than a short bubble. With top 8 px into the row it ends at 44, so
    // the row is at least 46 high with the bottom margin.
    g.height = std::max(y, g.avatar.isNull() ? 0 : g.avatar.bottom() + 1) - rect.top() + 2;
    if (context.selectionMode) g.height = std::max(g.height, int(SelectionRowDecor::kIndicator));
    return g;
}

QSize PlainBubblePainter::sizeFor(const ChatMessage& message, const MessageRowContext& context, int width,
                                  const QFont& font)
{
    const Geometry g = layout(message, context, QRect(0, 0, width, 0), font);
    return {width, g.height};
}

void PlainBubblePainter::paint(QPainter& painter, const QRect& rect, const ChatMessage& message,
                               const MessageRowContext& context, const QPalette& palette, const QFont& font)
{
    // Must be the same rect and font the row was sized with, or parts land outside the row.
    const Geometry g = layout(message, context, rect, font);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = KitStyle::color(palette, KitRole::primary);
    const QColor bubbleColor = message.isMe ? KitStyle::color(palette, KitRole::primaryContainer)
                                            : KitStyle::color(palette, KitRole::surfaceContainerHigh);
    const QColor textColor = message.isMe ? KitStyle::color(palette, KitRole::onPrimaryContainer)
                                          : KitStyle::color(palette, KitRole::onSurface);
    const QColor muted = KitStyle::color(palette, KitRole::onSurfaceVariant);
    const QColor error = KitStyle::color(palette, KitRole::error);

    // Highlight and selection decoration go first, so the bubble covers them. They get the whole
    // row, since layout does its own shift for the indicator.
    if (context.highlighted) painter.fillRect(rect, KitStyle::withAlpha(primary, 0.16 * context.highlightLevel));
    SelectionRowDecor::paint(
        painter, rect, context,
        {primary, KitStyle::color(palette, KitRole::onPrimary), KitStyle::color(palette, KitRole::outline)});

    if (!g.avatar.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitStyle::color(palette, KitRole::primaryContainer));
        painter.drawEllipse(g.avatar);
        const QString name = message.senderName.value_or(QString());
        const QString initial = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
        painter.setPen(KitStyle::color(palette, KitRole::onPrimaryContainer));
        painter.setFont(font);
        painter.drawText(g.avatar, Qt::AlignCenter, initial);
    }
    const QFont small = smallFont(font);
    if (!g.name.isNull()) {
        painter.setFont(small);
        painter.setPen(primary);
        // Without a name the sender's number is shown, or 0 if that is missing too.
        const QString name = message.senderName.value_or(QString::number(message.senderUid.value_or(0)));
        painter.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(small).elidedText(name, Qt::ElideRight, g.name.width()));
    }

    QPainterPath path;
    path.addRoundedRect(QRectF(g.bubble), 14, 14);
    painter.fillPath(path, message.isDeleted ? KitStyle::withAlpha(bubbleColor, 0.5) : bubbleColor);
    painter.setFont(font);
    painter.setPen(message.isDeleted ? muted : textColor);
    // The text and the wrap flag match what layout measured; a difference could change the line
    // count and overflow the bubble.
    painter.drawText(g.text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, bodyText(message));
    painter.setFont(small);
    painter.setPen(KitStyle::withAlpha(textColor, 0.7));
    painter.drawText(g.meta, Qt::AlignRight | Qt::AlignVCenter, metaText(message));

    if (!g.resend.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(error);
        painter.drawEllipse(g.resend);
        painter.setPen(KitStyle::color(palette, KitRole::onError));
        QFont bold = font;
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(g.resend, Qt::AlignCenter, QStringLiteral("!"));
    }
    if (!g.below.isNull()) {
        painter.setFont(small);
        const Qt::Alignment align = (message.isMe ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        if (isFailedOwn(message)) {
            painter.setPen(error);
            painter.drawText(g.below, align, failureText(message.ackError.value_or(QString())));
        } else {
            painter.setPen(muted);
            painter.drawText(g.below, align, context.readLabel);
        }
    }
    painter.restore();
}

MessageRowHit PlainBubblePainter::hitTest(const QPoint& point, const QRect& rect, const ChatMessage& message,
                                          const MessageRowContext& context, const QFont& font)
{
    const Geometry g = layout(message, context, rect, font);
    // Widens the 22 px mark to a 30 px target. With a gap of 8 to the bubble, 4 px stay free, so
    // the two areas never overlap. The returned rectangle is the drawn mark, not the wider target.
    if (!g.resend.isNull() && g.resend.adjusted(-4, -4, 4, 4).contains(point))
        return {MessageBubble::HitKind::failedIcon, g.resend, {}};
    if (g.bubble.contains(point)) return {MessageBubble::HitKind::body, g.bubble, {}};
    // The row comes last because it contains the other parts; a point outside it gives a default
    // hit.
    if (rect.contains(point)) return {MessageBubble::HitKind::row, rect, {}};
    return {};
}
