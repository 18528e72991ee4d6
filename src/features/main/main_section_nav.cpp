#include "features/main/main_section_nav.h"

#include "ui/kit_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kRailItemHeight = 72;
constexpr int kRailTop = 12;
constexpr int kIndicatorWidth = 56;
constexpr int kIndicatorHeight = 32;
constexpr int kIcon = 24;

} // namespace

MainSectionNav::MainSectionNav(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation)
{
    setObjectName(orientation == Qt::Vertical ? QStringLiteral("mainNavigationRail")
                                              : QStringLiteral("mainNavigationBar"));
    setAttribute(Qt::WA_NoSystemBackground);
    if (orientation == Qt::Vertical)
        setFixedWidth(kRailWidth);
    else
        setFixedHeight(kBarHeight);
}

void MainSectionNav::setItems(const QList<Item>& items, int selected)
{
    m_items = items;
    m_selected = selected;
    update();
}

void MainSectionNav::setBackdrop(bool translucent, double opacity)
{
    m_backdrop = translucent;
    m_backdropOpacity = opacity;
    update();
}

QString MainSectionNav::badgeText(qint64 count)
{
    if (count < 1) return {};
    if (count >= 100) return QStringLiteral("99+");
    return QString::number(count);
}

QSize MainSectionNav::sizeHint() const
{
    if (m_orientation == Qt::Vertical) return QSize(kRailWidth, kRailTop + kRailItemHeight * int(m_items.size()));
    return QSize(kRailWidth * int(m_items.size()), kBarHeight);
}

QRect MainSectionNav::itemRect(int position) const
{
    if (position < 0 || position >= m_items.size()) return {};
    if (m_orientation == Qt::Vertical) return QRect(0, kRailTop + position * kRailItemHeight, width(), kRailItemHeight);
    const int count = static_cast<int>(m_items.size());
    const int left = width() * position / count;
    const int right = width() * (position + 1) / count;
    return QRect(left, 0, right - left, height());
}

void MainSectionNav::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_backdrop) {
        QPainterPath shape;
        if (m_orientation == Qt::Horizontal) {
            // Rounded top corners over the page.
            shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 16), 16, 16);
        } else {
            shape.addRect(rect());
        }
        painter.fillPath(shape, KitStyle::withAlpha(KitStyle::color(this, KitRole::surface), m_backdropOpacity));
    }
    const QColor onSurface = KitStyle::color(this, KitRole::onSurface);
    const QColor muted = KitStyle::color(this, KitRole::onSurfaceVariant);
    QFont labelFont = font();
    labelFont.setPixelSize(12);
    QFont badgeFont = font();
    badgeFont.setPointSize(10);
    for (int i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items.at(i);
        const QRect area = itemRect(i);
        const bool selected = i == m_selected;
        const int indicatorTop = area.top() + (m_orientation == Qt::Vertical ? 8 : 6);
        const QRectF indicator(area.center().x() - kIndicatorWidth / 2.0, indicatorTop, kIndicatorWidth,
                               kIndicatorHeight);
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(KitStyle::color(this, KitRole::secondaryContainer));
            painter.drawRoundedRect(indicator, kIndicatorHeight / 2.0, kIndicatorHeight / 2.0);
        }
        const QRectF icon(indicator.center().x() - kIcon / 2.0, indicator.center().y() - kIcon / 2.0, kIcon, kIcon);
        if (selected)
            paintKitGlyphFilled(painter, icon, item.icon, KitStyle::color(this, KitRole::onSecondaryContainer));
        else
            paintKitGlyph(painter, icon, item.icon, muted);

        const QString badge = badgeText(item.badge);
        if (!badge.isEmpty()) {
            painter.setFont(badgeFont);
            const QFontMetrics metrics(badgeFont);
            const int badgeHeight = metrics.height() + 2;
            const int badgeWidth = std::max(badgeHeight, metrics.horizontalAdvance(badge) + 8);
            const QRectF badgeRect(icon.right() - 6, icon.top() - 6, badgeWidth, badgeHeight);
            painter.setPen(Qt::NoPen);
            painter.setBrush(KitStyle::color(this, KitRole::error));
            painter.drawRoundedRect(badgeRect, badgeHeight / 2.0, badgeHeight / 2.0);
            painter.setPen(KitStyle::color(this, KitRole::onError));
            painter.drawText(badgeRect, Qt::AlignCenter, badge);
        }

        painter.setFont(labelFont);
        painter.setPen(selected ? onSurface : muted);
        const QRect label(area.left(), static_cast<int>(indicator.bottom()) + 4, area.width(),
                          QFontMetrics(labelFont).height());
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetrics(labelFont).elidedText(item.label, Qt::ElideRight, area.width() - 4));
    }
}

void MainSectionNav::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    for (int i = 0; i < m_items.size(); ++i) {
        if (itemRect(i).contains(at)) {
            Q_EMIT tapped(i);
            return;
        }
    }
}
