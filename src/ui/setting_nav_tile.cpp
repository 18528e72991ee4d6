/*
 * Builds a tappable row for the settings pages and turns mouse and key input into one callback.
 * The constructor fixes the enabled state and the colours once; the event handlers afterwards
 * change only the hover and press flags and ask for a repaint. A left press arms m_pressed, and a
 * release inside the row then calls activate(), as do Return, Enter and Space. paintEvent() reads
 * the same flags to tint the background, which lies under the icon and labels.
 */
#include "ui/setting_nav_tile.h"

#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr double kDisabledOpacity = 0.38;

} // namespace

SettingNavTile::SettingNavTile(const QIcon& icon, const QString& title, const QString& subtitle,
                               std::function<void()> onTap, bool enabled, QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_enabled(enabled)
{
    setAttribute(Qt::WA_Hover);
    // A disabled row takes no focus, so Tab skips it.
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (enabled) setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(16);
    m_icon = new KitIcon(icon, 24, enabled ? KitRole::onSurfaceVariant : KitRole::onSurfaceVariant, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new QLabel(subtitle, this);
        m_subtitle->setWordWrap(true);
        QFont small = m_subtitle->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        m_subtitle->setFont(small);
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts, 1);
    m_chevron = new KitIcon(kitGlyphIcon(KitGlyph::chevronRight), 20, KitRole::onSurfaceVariant, this);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);

    // The widget is not disabled in Qt's own sense, so nothing dims by itself: each part gets the
    // alpha here.
    const double alpha = enabled ? 1.0 : kDisabledOpacity;
    m_icon->setOpacity(alpha);
    m_chevron->setOpacity(alpha);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, KitStyle::withAlpha(KitStyle::color(this, KitRole::onSurface), alpha));
    m_title->setPalette(titlePalette);
    if (m_subtitle) {
        QPalette subtitlePalette = m_subtitle->palette();
        subtitlePalette.setColor(QPalette::WindowText,
                                 KitStyle::withAlpha(KitStyle::color(this, KitRole::onSurfaceVariant), alpha));
        m_subtitle->setPalette(subtitlePalette);
    }
}

void SettingNavTile::activate()
{
    // The one gate for taps and keys. The callback is tested too, since calling an empty
    // std::function throws.
    if (m_enabled && m_onTap) m_onTap();
}

void SettingNavTile::mousePressEvent(QMouseEvent* event)
{
    // A press of another button clears the flag, so it cancels a left press still held down.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
    update();
}

void SettingNavTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release here even when the pointer has left the row, so dragging off before
    // letting go cancels the tap.
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    update();
    // Runs last, with no member touched afterwards, because the callback may close the page that
    // holds this row.
    if (tapped) activate();
}

void SettingNavTile::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingNavTile::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SettingNavTile::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void SettingNavTile::paintEvent(QPaintEvent*)
{
    // A press tints at 0.12, hover or focus alone at 0.06; a disabled row is never tinted.
    if (!m_enabled || !(m_hovered || m_pressed || hasFocus())) return;
    QPainter painter(this);
    painter.fillRect(rect(), KitStyle::withAlpha(KitStyle::color(this, KitRole::onSurface), m_pressed ? 0.12 : 0.06));
}
