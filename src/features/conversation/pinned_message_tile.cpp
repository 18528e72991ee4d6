/*
 * Lays out one pinned message as labels and an optional button, and turns clicks into two
 * callbacks. What is shown is decided once, in the constructor, from the pin, the message if known
 * and the pinner's name if known; there is no setter, so changed data needs a new tile. Press and
 * release share m_pressed, so a tap needs both on the tile with the left button. The text getters
 * read the labels back and treat a hidden label as empty.
 */
#include "features/conversation/pinned_message_tile.h"

#include "base/app_localizations.h"
#include "models/lenient_readers.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFont pinTileFont(const QWidget* widget, int pixelSize, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Puts the opacity into the alpha of the text colour and changes only the WindowText role, so the
// label's other palette entries stay as they were.
void setPinTileInk(QLabel* label, const QWidget* context, double opacity)
{
    QColor ink = KitStyle::color(context, KitRole::onSurface);
    ink.setAlphaF(opacity);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
}

} // namespace

PinnedMessageTile::PinnedMessageTile(const PinnedMessage& pin, const std::optional<ChatMessage>& message,
                                     const std::optional<QString>& pinnerName, std::function<void()> onTap,
                                     std::function<void()> onUnpin, QWidget* parent)
    : QWidget(parent), m_pin(pin), m_onTap(std::move(onTap)), m_onUnpin(std::move(onUnpin))
{
    setObjectName(QStringLiteral("pinnedMessageTile"));
    setCursor(Qt::PointingHandCursor);
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* badge = new QLabel(this);
    badge->setFixedSize(36, 36);
    badge->setPixmap(kitGlyphBadge(this, KitGlyph::pushPin, 36, 18));
    row->addWidget(badge, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    // A non-empty sender name wins even for an own message; "you" is only the fallback. With no
    // message known the text stays empty and the label is hidden.
    QString sender;
    if (message) {
        if (message->senderName && !message->senderName->isEmpty())
            sender = *message->senderName;
        else if (message->isMe)
            sender = l10n.convPinnedYou();
    }
    m_sender = new QLabel(sender, this);
    m_sender->setObjectName(QStringLiteral("pinnedTileSender"));
    // QLabel guesses the format by default; plain text makes a name such as "<b>Ann</b>" appear
    // literally. The other labels set it for the same reason.
    m_sender->setTextFormat(Qt::PlainText);
    m_sender->setFont(pinTileFont(this, 14, QFont::DemiBold));
    m_sender->setVisible(!sender.isEmpty());
    first->addWidget(m_sender);
    const QString time = formatTime(pin.createdAt);
    auto* timeLabel = new QLabel(time, this);
    timeLabel->setObjectName(QStringLiteral("pinnedTileTime"));
    timeLabel->setTextFormat(Qt::PlainText);
    timeLabel->setFont(pinTileFont(this, 11, QFont::Normal));
    setPinTileInk(timeLabel, this, 0.5);
    timeLabel->setVisible(!time.isEmpty());
    first->addWidget(timeLabel);
    first->addStretch(1);
    texts->addLayout(first);

    // The message's text, else its attachment, else the bare id.
    m_body = new QLabel(this);
    m_body->setObjectName(QStringLiteral("pinnedTileBody"));
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_body->setFont(pinTileFont(this, 14, QFont::Normal));
    if (message && !message->text.isEmpty()) {
        // Room for two lines: a line spacing of 17 gives 2 * 17 + 2 = 36 pixels, and longer text
        // is clipped without an ellipsis. The metrics come from the label, so its font has to be
        // set before this.
        const QFontMetrics metrics(m_body->font());
        m_body->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
        m_body->setText(message->text);
        texts->addWidget(m_body);
    } else if (message && message->media) {
        auto* attachment = new QHBoxLayout();
        attachment->setSpacing(4);
        auto* icon = new QLabel(this);
        QColor faded = KitStyle::color(this, KitRole::onSurface);
        faded.setAlphaF(0.6);
        icon->setPixmap(kitGlyphIcon(KitGlyph::attachFile, faded, 14).pixmap(14, 14));
        attachment->addWidget(icon);
        const std::optional<QString>& name = message->media->fileName;
        m_body->setText(name && !name->isEmpty() ? *name : l10n.convPinnedAttachment());
        // Undoes the wrapping set above, so a file name stays on one line beside the icon.
        m_body->setWordWrap(false);
        setPinTileInk(m_body, this, 0.6);
        attachment->addWidget(m_body, 1);
        texts->addLayout(attachment);
    } else {
        m_body->setText(l10n.convPinnedMid(QString::number(pin.messageId)));
        setPinTileInk(m_body, this, 0.6);
        texts->addWidget(m_body);
    }

    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("pinnedTileFooter"));
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setFont(pinTileFont(this, 11, QFont::Normal));
    setPinTileInk(m_footer, this, 0.4);
    // Only an absent name hides the footer; the test is for a value, not for a non-empty one.
    if (pinnerName) m_footer->setText(l10n.convPinnedBy(l10n.bubblePinned(), *pinnerName));
    m_footer->setVisible(pinnerName.has_value());
    texts->addWidget(m_footer);
    row->addLayout(texts, 1);

    // Without a callback no button is made and unpinButton() stays null. The button takes its own
    // clicks, so unpinning does not also count as a tap on the tile.
    if (m_onUnpin) {
        m_unpin = new QToolButton(this);
        m_unpin->setObjectName(QStringLiteral("pinnedTileUnpin"));
        m_unpin->setAutoRaise(true);
        m_unpin->setIconSize(QSize(18, 18));
        m_unpin->setIcon(kitGlyphIcon(KitGlyph::pushPin, KitRole::error));
        m_unpin->setToolTip(l10n.bubbleActionUnpin());
        m_unpin->setCursor(Qt::ArrowCursor);
        connect(m_unpin, &QToolButton::clicked, this, [this] {
            if (m_onUnpin) m_onUnpin();
        });
        row->addWidget(m_unpin, 0, Qt::AlignVCenter);
    }
}

QString PinnedMessageTile::formatTime(double seconds, const QDateTime& now)
{
    // Whole milliseconds; the fraction below one is dropped.
    const qint64 ms = LenientReaders::truncatedToInt(seconds * 1000.0).value_or(0);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    // Whole days of 24 hours, not calendar days.
    const qint64 ageDays = time.msecsTo(now) / (24LL * 60 * 60 * 1000);
    // A pin from 23:50 seen at 00:10 is 20 minutes old, 0 whole days, and shows just "23:50". A
    // time later than now gives zero or a negative age and lands here too.
    if (ageDays < 1) return time.toString(QStringLiteral("HH:mm"));
    // 365 days still show no year; 366 days do.
    if (ageDays < 366) return time.toString(QStringLiteral("MM/dd HH:mm"));
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

QString PinnedMessageTile::senderText() const
{
    // isVisibleTo() asks whether the label would show if the tile did, so the answer is right
    // before the tile itself is on screen; isVisible() would be false then.
    return m_sender->isVisibleTo(this) ? m_sender->text() : QString();
}

QString PinnedMessageTile::bodyText() const
{
    // The whole text, including what the two-line limit clips.
    return m_body->text();
}

QString PinnedMessageTile::footerText() const
{
    return m_footer->isVisibleTo(this) ? m_footer->text() : QString();
}

void PinnedMessageTile::mousePressEvent(QMouseEvent* event)
{
    // A press with another button clears the flag, so it cannot complete an earlier left press.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PinnedMessageTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The widget that took the press also gets the release when the pointer has left it, hence the
    // test against the tile's rectangle.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // Comes last because the callback may close the sheet that holds this tile; no member is used
    // after it.
    if (tap && m_onTap) m_onTap();
}
