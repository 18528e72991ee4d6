/*
 * Draws one notification as a card that can be tapped, held or swiped left to delete. The
 * constructor builds the contents once from a copy of the record; there is no setter, so a changed
 * record needs a new tile. The content sits in a child widget that paints no background, while the
 * tile paints the card surface and the delete background behind it; both follow m_offset. The
 * mouse handlers tell the gestures apart and only emit signals, so after swipedToDelete() the
 * owner must remove the tile or call springBack().
 */
#include "features/notifications/notification_list_tile.h"

#include "base/app_localizations.h"
#include "features/notifications/notification_presentation.h"
#include "ui/elided_label.h"
#include "ui/font_chain.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kNotificationListTileTapSlop = 8;

// A rounded label on a 12 % tint of its colour, with an optional icon.
class Pill : public QWidget
{
public:
    Pill(const QString& text, KitRole role, std::optional<NotificationGlyph> glyph, QWidget* parent)
        : QWidget(parent), m_text(text), m_role(role), m_glyph(glyph)
    {
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        setFont(f);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        // 8 px of padding on both sides, plus 14 px of glyph and a 4 px gap. A text 40 px wide
        // gives 56, or 74 with a glyph, which leaves paintEvent() exactly 74 - 26 - 8 = 40 px for
        // the text.
        const int w = fontMetrics().horizontalAdvance(m_text) + 16 + (m_glyph ? 18 : 0);
        return {w, FontChain::lineHeight(font()) + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = KitStyle::color(this, m_role);
        QPainterPath path;
        // A radius of half the height makes the ends full semicircles at any font size.
        path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(path, KitStyle::withAlpha(color, 0.12));
        int x = 8;
        if (m_glyph) {
            paintNotificationGlyph(p, QRectF(x, (height() - 14) / 2.0, 14, 14), *m_glyph, color);
            x += 18;
        }
        p.setPen(color);
        p.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_text;
    KitRole m_role;
    std::optional<NotificationGlyph> m_glyph;
};

// The 40 px rounded square with the category symbol.
class CategoryIcon : public QWidget
{
public:
    CategoryIcon(NotificationGlyph glyph, KitRole role, QWidget* parent) : QWidget(parent), m_glyph(glyph), m_role(role)
    {
        setFixedSize(40, 40);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = KitStyle::color(this, m_role);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, KitStyle::withAlpha(color, 0.12));
        // Centred: (40 - 22) / 2 = 9 px on each side.
        paintNotificationGlyph(p, QRectF(9, 9, 22, 22), m_glyph, color);
    }

private:
    NotificationGlyph m_glyph;
    KitRole m_role;
};

} // namespace

NotificationListTile::NotificationListTile(const NotificationInfo& notification, const QDateTime& now, QWidget* parent)
    : QWidget(parent), m_notification(notification)
{
    setObjectName(QStringLiteral("notification-%1").arg(notification.id));
    const AppLocalizations& l10n = NotificationPresentation::l10nOf(parent ? parent : this);
    const NotificationPresentation::Category category = NotificationPresentation::categoryOf(l10n, notification.event);
    // Unread means that no read time is set, the same test as isUnreadStyle(), so the bold title
    // and the pill agree with the painted tint.
    const bool unread = !notification.readAt;

    m_card = new QWidget(this);
    // Mouse events pass through to the tile. The tile stays in place while the card slides, so the
    // handlers can measure a swipe in the tile's own coordinates.
    m_card->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(m_card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new CategoryIcon(category.glyph, category.accent, m_card), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    m_title = new ElidedLabel(m_card);
    QFont titleFont = font();
    titleFont.setBold(unread);
    m_title->setFont(titleFont);
    m_title->setText(notification.title);
    m_time = new QLabel(m_card);
    m_time->setTextFormat(Qt::PlainText);
    // Worked out once against the given time; the text does not advance while the tile stays on
    // screen.
    m_time->setText(NotificationPresentation::relativeTime(l10n, notification.dateTime(), now));
    QPalette timePalette = m_time->palette();
    timePalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_time->setPalette(timePalette);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_time, 0);
    column->addLayout(titleRow);

    m_content = new QLabel(m_card);
    // Keeps markup in the notification from being read as rich text.
    m_content->setTextFormat(Qt::PlainText);
    m_content->setWordWrap(true);
    m_content->setText(notification.content);
    // Three lines at most: with a line spacing of 18 px the label is capped at 56 px.
    m_content->setMaximumHeight(FontChain::lineSpacing(m_content->font()) * 3 + 2);
    m_content->setVisible(!notification.content.isEmpty());
    column->addWidget(m_content);

    m_pills = new QWidget(m_card);
    auto* pills = new QHBoxLayout(m_pills);
    pills->setContentsMargins(0, 2, 0, 0);
    pills->setSpacing(6);
    pills->addWidget(new Pill(category.label, category.accent, std::nullopt, m_pills));
    if (notification.locked)
        pills->addWidget(new Pill(l10n.notifPillLocked(), KitRole::error, NotificationGlyph::lock, m_pills));
    if (unread) pills->addWidget(new Pill(l10n.notifPillUnread(), KitRole::primary, std::nullopt, m_pills));
    pills->addStretch(1);
    column->addWidget(m_pills);
    row->addLayout(column, 1);

    // A long list scrolls; it never squeezes its cards.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    // Remembers that the hold was reported, so that the release which follows does not count as a
    // tap too.
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (!m_pressed || m_dragging) return;
        m_longPressFired = true;
        Q_EMIT longPressed();
    });
}

QStringList NotificationListTile::pillTexts() const
{
    QStringList texts;
    // The children include the layout, which the cast skips. Pill has no Q_OBJECT macro, so
    // qobject_cast is not an option. Children are listed in creation order: category, locked,
    // unread.
    for (QObject* child : m_pills->children())
        if (auto* pill = dynamic_cast<Pill*>(child)) texts << pill->text();
    return texts;
}

QSize NotificationListTile::sizeHint() const
{
    // The tile has no layout of its own, so its size has to be taken from the card; resizeEvent()
    // then passes the real size back down.
    return m_card->sizeHint();
}

QSize NotificationListTile::minimumSizeHint() const
{
    // A zero width lets the list become narrower than the card's preferred width, while the full
    // height is still demanded.
    return {0, m_card->sizeHint().height()};
}

void NotificationListTile::resizeEvent(QResizeEvent*)
{
    placeCard();
}

void NotificationListTile::placeCard()
{
    // A negative offset pushes the card out past the left edge, where the tile clips it. The
    // repaint is needed because the surface and border are drawn by the tile and must move along.
    m_card->setGeometry(m_offset, 0, width(), height());
    update();
}

void NotificationListTile::springBack()
{
    m_offset = 0;
    placeCard();
}

void NotificationListTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the 1 px border on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_offset < 0) {
        // The delete background, aligned to the end.
        QPainterPath back;
        back.addRoundedRect(all, 12, 12);
        p.fillPath(back, KitStyle::color(this, KitRole::errorContainer));
        const QColor on = KitStyle::color(this, KitRole::onErrorContainer);
        const QString label = NotificationPresentation::l10nOf(this).notifDelete();
        const int textWidth = fontMetrics().horizontalAdvance(label);
        // Laid out from the right edge: in a tile 400 px wide with a 50 px label, the text spans
        // 330 to 380 and the bin 302 to 324, 6 px before it.
        const int right = width() - 20;
        p.setPen(on);
        p.drawText(QRect(right - textWidth, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignRight, label);
        paintNotificationGlyph(p, QRectF(right - textWidth - 28, height() / 2.0 - 11, 22, 22),
                               NotificationGlyph::deleteBin, on);
    }
    const QRectF card = all.translated(m_offset, 0);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    const QColor surface = KitStyle::color(this, KitRole::surface);
    if (isUnreadStyle()) {
        const QColor tint = KitStyle::withAlpha(KitStyle::color(this, KitRole::primaryContainer), 0.22);
        // The opaque surface goes first, because the tint alone is 22 % opaque and would let the
        // delete background show through during a swipe.
        p.fillPath(path, surface);
        p.fillPath(path, tint);
        p.setPen(QPen(KitStyle::withAlpha(KitStyle::color(this, KitRole::primary), 0.35), 1));
    } else {
        p.fillPath(path, surface);
        p.setPen(QPen(KitStyle::color(this, KitRole::outlineVariant), 1));
    }
    p.drawPath(path);
}

void NotificationListTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    // Cleared on every left press, otherwise an earlier hold would swallow the next tap.
    m_longPressFired = false;
    m_pressPos = event->position();
    m_longPress->start();
}

void NotificationListTile::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) return;
    const QPointF delta = event->position() - m_pressPos;
    // A swipe begins once the move is over 8 px sideways and more sideways than vertical: (10, 4)
    // starts one, (10, 12) does not. Once begun it lasts until the release, whatever the
    // direction.
    if (!m_dragging && std::abs(delta.x()) > kNotificationListTileTapSlop &&
        std::abs(delta.x()) > std::abs(delta.y())) {
        m_dragging = true;
        m_longPress->stop();
    }
    if (!m_dragging) {
        // A vertical or diagonal move cancels the hold without starting a swipe. The tap is judged
        // separately, by where the button is released.
        if (delta.manhattanLength() > kNotificationListTileTapSlop) m_longPress->stop();
        return;
    }
    // Only towards the start.
    m_offset = std::min(0, int(delta.x()));
    placeCard();
}

void NotificationListTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    m_longPress->stop();
    if (m_dragging) {
        m_dragging = false;
        // The offset is zero or negative, hence the sign: a tile 400 px wide deletes from -140 on.
        // Short of that the card returns at once, without an animation.
        if (m_offset <= -width() * kSwipeFraction) {
            Q_EMIT swipedToDelete();
        } else {
            springBack();
        }
        // A swipe ends here in both outcomes, so it cannot also be reported as a tap.
        return;
    }
    if (m_longPressFired) return;
    if ((event->position() - m_pressPos).manhattanLength() <= kNotificationListTileTapSlop) Q_EMIT tapped();
}
