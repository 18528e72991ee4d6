/*
 * Shows one queued notification as a card and turns mouse gestures on it into calls to
 * AppNotificationService. Item snapshots come in through the constructor and update(); they fill
 * the labels, start the avatar download and drive two animations, one for the slide and one for
 * the countdown bar. The card does not move itself: it publishes the slide value through
 * entryChanged(). Removal takes two steps: a snapshot marked dismissing starts the exit animation,
 * and the end of that animation calls remove().
 */
#include "features/notifications/notification_banner_card.h"

#include "base/app_localizations.h"
#include "features/notifications/notification_avatar_cache.h"
#include "features/notifications/notification_glyphs.h"
#include "features/notifications/notification_presentation.h"
#include "ui/elided_label.h"
#include "ui/font_chain.h"
#include "ui/image_content_format.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Manhattan distance in pixels: a move of (5, 3) sums to 8 and is still a tap, (5, 4) sums to 9
// and is a drag.
constexpr int kTapSlop = 8;

// The parameters are taken by value because the coroutine outlives the caller's locals once it
// suspends. The card may be destroyed during the download; the QPointer is then null and done,
// which captures the raw card pointer, is not run.
QCoro::Task<void> fetchAvatar(QPointer<NotificationBannerCard> card, std::optional<QString> url,
                              std::function<void(const QString&)> done)
{
    const std::optional<QString> path = co_await cacheNotificationAvatarAttachment(url);
    if (card && path) done(*path);
}

} // namespace

NotificationBannerCard::NotificationBannerCard(const AppNotificationItem& item, bool wide, QWidget* parent)
    : QWidget(parent), m_item(item), m_wide(wide)
{
    setObjectName(QStringLiteral("banner-%1").arg(item.notification.id));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);

    auto* outer = new QHBoxLayout(this);
    // The right margin leaves room for the close button: 4 px of gap and 28 px of button take 32
    // of the 40 px, so the text ends 8 px before it.
    outer->setContentsMargins(kShadow + 12, kShadow + 12, kShadow + 40, kShadow + 12);
    outer->setSpacing(12);
    // Only reserves space. paintEvent() draws the avatar at surface + 12 px, which matches the
    // margins above, so the two must change together.
    auto* avatarSpacer = new QWidget(this);
    avatarSpacer->setFixedSize(kAvatarSize, kAvatarSize);
    avatarSpacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    outer->addWidget(avatarSpacer, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    m_title = new ElidedLabel(this);
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    m_title->setFont(titleFont);
    m_body = new QLabel(this);
    // Message text comes from outside the card; plain text format keeps QLabel from reading markup
    // in it as rich text.
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_subtitle = new QLabel(this);
    m_subtitle->setTextFormat(Qt::PlainText);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_subtitle->setFont(small);
    // Presses on the texts must reach the card itself, which does the tap and fling tracking. The
    // close button is left out so that it handles its own clicks.
    for (QWidget* w :
         {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_body), static_cast<QWidget*>(m_subtitle)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_title);
    column->addWidget(m_body);
    column->addWidget(m_subtitle);
    outer->addLayout(column, 1);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("banner-close"));
    m_close->setAutoRaise(true);
    m_close->setIcon(kitGlyphIcon(KitGlyph::close, KitStyle::color(this, KitRole::onSurfaceVariant), 20));
    m_close->setIconSize(QSize(20, 20));
    m_close->setFixedSize(28, 28);
    m_close->setCursor(Qt::ArrowCursor);
    connect(m_close, &QToolButton::clicked, this,
            [this] { AppNotificationService::instance().dismiss(m_item.notification.id); });

    applyTexts();

    m_entryAnimation = new QVariantAnimation(this);
    m_entryAnimation->setStartValue(0.0);
    m_entryAnimation->setEndValue(1.0);
    m_entryAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The one place that writes m_entry while the slide runs; the signal follows the write, so
    // listeners read the new value through entry().
    connect(m_entryAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_entry = value.toDouble();
        Q_EMIT entryChanged();
    });
    // Both directions end here. The item is checked too, because a snapshot may have revived the
    // card; only a card that slid out and is still dismissing is removed.
    connect(m_entryAnimation, &QVariantAnimation::finished, this, [this] {
        if (m_entryAnimation->direction() == QAbstractAnimation::Backward && m_item.dismissing)
            AppNotificationService::instance().remove(m_item.notification.id);
    });

    m_progressAnimation = new QVariantAnimation(this);
    m_progressAnimation->setStartValue(0.0);
    m_progressAnimation->setEndValue(1.0);
    m_progressAnimation->setDuration(int(item.displayDuration.count()));
    // Drives the bar and nothing else: no handler is tied to its end, so the card does not dismiss
    // itself when the bar runs out. The qualified QWidget::update() is needed because update(item)
    // hides the inherited overloads.
    connect(m_progressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        QWidget::update();
    });

    if (item.dismissing) {
        m_entry = 0; // stays invisible; the presenter's removal timer takes it away
    } else {
        runEntry(true);
        m_progressAnimation->start();
    }
    loadAvatar();
}

// Fills the labels from m_item, so m_item must be current before the call. The lock state is read
// here and not watched: a change reaches a visible card with the next update().
void NotificationBannerCard::applyTexts()
{
    const AppNotification& n = m_item.notification;
    // While the app lock is engaged a banner tells that something came, not
    // what: the body and the subtitle are not even kept in the labels, and the
    // card takes no input (a tap would open a page behind the lock).
    const bool locked = AppNotificationService::instance().isLocked();
    m_title->setText(n.title);
    m_body->setText(locked ? QString() : n.body);
    m_body->setVisible(!locked && !n.body.isEmpty());
    // Two lines at most.
    m_body->setMaximumHeight(FontChain::lineSpacing(m_body->font()) * 2 + 2);
    QString subtitle = n.subtitle.value_or(QString());
    // With a count of 3 and the subtitle "Team" the line reads "Team · " plus the localized count
    // text; without a subtitle the count text stands alone. A count of 1 adds nothing.
    if (m_item.count > 1) {
        const QString count = NotificationPresentation::l10nOf(this).notifNewMessages(QString::number(m_item.count));
        subtitle = subtitle.isEmpty() ? count : subtitle + QStringLiteral(" · ") + count;
    }
    m_subtitle->setText(locked ? QString() : subtitle);
    m_subtitle->setVisible(!locked && !subtitle.isEmpty());
    setLocked(locked);
}

void NotificationBannerCard::setLocked(bool locked)
{
    m_locked = locked;
    // Child widgets are covered by this as well, and presses go to whatever lies behind the card.
    // The mouse handlers test m_locked besides, for a gesture already under way when the lock
    // engages.
    setAttribute(Qt::WA_TransparentForMouseEvents, locked);
    setCursor(locked ? Qt::ArrowCursor : Qt::PointingHandCursor);
    m_close->setVisible(!locked);
    if (locked) m_pressed = false; // a press that began before the lock leads nowhere
}

void NotificationBannerCard::loadAvatar()
{
    const std::optional<QString> url = m_item.notification.avatarUrl;
    // Without an address the card keeps the bell that paintEvent() draws for a null m_avatar.
    if (!url || url->isEmpty()) return;
    const qreal dpr = devicePixelRatioF();
    fetchAvatar(this, url, [this, dpr](const QString& path) {
        QImageReader reader(path);
        ImageContentFormat::apply(reader);
        // Decodes at device pixels: at a ratio of 1.5 the box is 42 x 42, and a 512 x 512 source
        // is read straight to that size. A source that reports no size is decoded unscaled.
        const QSize box(qRound(kAvatarSize * dpr), qRound(kAvatarSize * dpr));
        const QSize source = reader.size();
        if (source.isValid()) reader.setScaledSize(source.scaled(box, Qt::KeepAspectRatioByExpanding));
        const QImage image = reader.read();
        if (image.isNull()) return; // the plain circle stays
        m_avatar = QPixmap::fromImage(image);
        m_avatar.setDevicePixelRatio(dpr);
        QWidget::update();
    });
}

std::chrono::milliseconds NotificationBannerCard::progressDuration() const
{
    return std::chrono::milliseconds(m_progressAnimation->duration());
}

// Compares the new snapshot with the old one and restarts only what changed. m_item is replaced
// first, because loadAvatar(), applyTexts() and the slide's finished handler all read it.
void NotificationBannerCard::update(const AppNotificationItem& item)
{
    const AppNotificationItem previous = m_item;
    m_item = item;
    // A new revision restarts the countdown even when the duration is the same. A dismissing item
    // just stops it, which leaves the bar where it was.
    if (item.displayDuration != previous.displayDuration || item.revision != previous.revision) {
        m_progressAnimation->stop();
        m_progressAnimation->setDuration(int(item.displayDuration.count()));
        if (!item.dismissing) restartProgress();
    }
    if (item.notification.avatarUrl != previous.notification.avatarUrl) {
        // Cleared before loading, so the bell stands in rather than the previous sender's picture.
        m_avatar = {};
        loadAvatar();
    }
    // The slide is started only when the flag flips; repeated snapshots in the same state leave a
    // running slide alone.
    if (item.dismissing && !previous.dismissing) {
        // A card whose time ran out has no running progress left to hold.
        if (m_progressAnimation->state() == QAbstractAnimation::Running) m_progressAnimation->pause();
        runEntry(false);
    } else if (!item.dismissing && previous.dismissing) {
        runEntry(true);
    }
    applyTexts();
}

// m_progress is reset by hand so that it is 0 whatever the animation reports on starting.
void NotificationBannerCard::restartProgress()
{
    m_progressAnimation->stop();
    m_progress = 0;
    m_progressAnimation->start();
}

void NotificationBannerCard::runEntry(bool forward)
{
    m_entryAnimation->stop();
    // One animation serves both ways: backward runs the same 0 to 1 curve in reverse, and the
    // finished handler tells the two apart by this direction.
    m_entryAnimation->setDirection(forward ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    m_entryAnimation->setDuration(forward ? kEntryMs : kExitMs);
    // Continue from where the card stands now.
    m_entryAnimation->start();
    m_entryAnimation->setCurrentTime(forward ? int(m_entry * kEntryMs) : int(m_entry * kExitMs));
}

QSize NotificationBannerCard::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // The floor is the avatar with its margins: 28 + 2 * 18 = 64, plus 2 gives 66 px. A layout
    // hint of 80 becomes 82.
    hint.setHeight(std::max(hint.height(), kAvatarSize + 2 * (kShadow + 12)) + 2);
    return hint;
}

void NotificationBannerCard::resizeEvent(QResizeEvent*)
{
    // The close icon sits 4 px from the surface's top right corner.
    m_close->move(width() - kShadow - 4 - m_close->width(), kShadow + 4);
    m_close->raise();
}

void NotificationBannerCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);

    // Elevation: a soft shadow below the surface.
    for (int i = kShadow; i > 0; --i) {
        QColor shade(0, 0, 0, int(10 * (kShadow - i + 1) / double(kShadow)));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(surface.adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
    }
    QPainterPath clip;
    clip.addRoundedRect(surface, 8, 8);
    p.fillPath(clip, KitStyle::color(this, KitRole::surfaceContainerHigh));

    // Avatar.
    const QRectF avatar(surface.left() + 12, surface.top() + 12, kAvatarSize, kAvatarSize);
    QPainterPath circle;
    circle.addEllipse(avatar);
    // The circular clip must be undone before the bar is drawn, or the bar would be cut to the
    // avatar's circle.
    p.save();
    p.setClipPath(circle);
    if (!m_avatar.isNull()) {
        p.drawPixmap(avatar.toRect(), m_avatar);
    } else {
        p.fillPath(circle, KitStyle::color(this, KitRole::primaryContainer));
        const QRectF bell(avatar.center().x() - 9, avatar.center().y() - 9, 18, 18);
        paintNotificationGlyph(p, bell, NotificationGlyph::bell, KitStyle::color(this, KitRole::onPrimaryContainer));
    }
    p.restore();

    // Remaining display time.
    p.save();
    // Clipping to the surface keeps the bar inside the rounded bottom corners. At a progress of
    // 0.25 a surface 348 px wide gets a bar of 261 px.
    p.setClipPath(clip);
    const double remaining = std::clamp(1.0 - m_progress, 0.0, 1.0);
    const QRectF bar(surface.left(), surface.bottom() - 2, surface.width() * remaining, 2);
    p.fillRect(bar, KitStyle::withAlpha(KitStyle::color(this, KitRole::primary), 0.5));
    p.restore();
}

void NotificationBannerCard::mousePressEvent(QMouseEvent* event)
{
    if (m_locked) return event->ignore();
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragged = false;
    // Global coordinates, so that a card moving under the pointer during its slide does not
    // distort the distance or the speed.
    m_pressPos = m_lastPos = event->globalPosition();
    m_lastTime = event->timestamp();
    m_velocity = {};
    event->accept();
}

void NotificationBannerCard::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) return;
    const QPointF pos = event->globalPosition();
    const quint64 time = event->timestamp();
    if ((pos - m_pressPos).manhattanLength() > kTapSlop) m_dragged = true;
    // Speed of the latest step only: 12 px in 16 ms gives 750 px/s. Events with equal time stamps
    // keep the previous speed, which also avoids a division by zero.
    if (time > m_lastTime) m_velocity = (pos - m_lastPos) * (1000.0 / double(time - m_lastTime));
    m_lastPos = pos;
    m_lastTime = time;
}

void NotificationBannerCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_locked) return event->ignore();
    if (!m_pressed || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    const QPointF pos = event->globalPosition();
    const quint64 time = event->timestamp();
    if ((pos - m_pressPos).manhattanLength() > kTapSlop) m_dragged = true;
    // A release at the position of the last move would compute a speed of zero and cancel the
    // fling, so the speed of that move is kept.
    if (time > m_lastTime && pos != m_lastPos) m_velocity = (pos - m_lastPos) * (1000.0 / double(time - m_lastTime));
    AppNotificationService& service = AppNotificationService::instance();
    // A copy, like the notification below: the service call may lead to an update() that replaces
    // m_item.
    const QString id = m_item.notification.id;
    if (!m_dragged) {
        const AppNotification notification = m_item.notification;
        service.open(notification);
        return;
    }
    const QPointF delta = pos - m_pressPos;
    // The whole path since the press picks the axis, the last step gives the speed. A delta of
    // (60, -20) at 750 px/s to the right dismisses; a leftward or slow drag does nothing, and it
    // does not open the notification either.
    const bool horizontal = std::abs(delta.x()) >= std::abs(delta.y());
    if (horizontal && m_velocity.x() > kFlingVelocity) {
        service.dismiss(id);
    } else if (!horizontal && !m_wide && m_velocity.y() < -kFlingVelocity) {
        service.dismiss(id);
    }
}
