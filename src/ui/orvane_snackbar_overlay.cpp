/*
 * Paints the current message of the snackbar service on a transparent widget as large as its
 * parent. The service's changed signal leads to refresh, which copies text and type into members
 * and starts the fade; each fade step stores an opacity and asks for a repaint. Geometry is not
 * cached: snackbarRect computes the box from text, font, size and safe area on every call, and
 * textRect derives the text area from that box. The parent's events keep the widget's size and
 * stacking order right.
 */
#include "ui/orvane_snackbar_overlay.h"

#include "ui/kit_glyphs.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int kPaddingX = 16;
constexpr int kPaddingY = 14;
constexpr int kSnackbarOverlayIconSize = 20;
constexpr int kSnackbarOverlayIconGap = 12;
constexpr int kSnackbarOverlayRadius = 12;
constexpr int kSnackbarOverlayShadow = 6;

} // namespace

OrvaneSnackbarOverlay::OrvaneSnackbarOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("orvaneSnackbarOverlay"));
    // The widget covers the whole parent, so without this it would take the clicks meant for the
    // page below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setProperty(KitNavigation::kTopmostProperty, true);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        update();
    });
    connect(&OrvaneSnackbarService::instance(), &OrvaneSnackbarService::changed, this, &OrvaneSnackbarOverlay::refresh);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    show();
    raise();
    // A message posted before this widget existed has already sent its signal, so the state is
    // read once here.
    refresh();
}

void OrvaneSnackbarOverlay::setBottomSafeArea(int pixels)
{
    m_safeArea = std::max(0, pixels);
    update();
}

bool OrvaneSnackbarOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // A child added later (a page, a sheet) must not cover the snackbar.
        if (event->type() == QEvent::ChildAdded) raise();
    }
    return QWidget::eventFilter(watched, event);
}

void OrvaneSnackbarOverlay::refresh()
{
    const OrvaneSnackbarService& service = OrvaneSnackbarService::instance();
    if (!service.message()) {
        // Cleared: gone at once, without a fade.
        m_fade->stop();
        m_shown = false;
        m_text.clear();
        m_opacity = 0.0;
        update();
        return;
    }
    // Only the step from hidden to shown fades in. A message that replaces another keeps the
    // present opacity, and a fade under way runs on.
    const bool wasShown = m_shown;
    m_shown = true;
    m_text = *service.message();
    m_type = service.type();
    raise();
    if (!wasShown) {
        m_opacity = 0.0;
        m_fade->stop();
        m_fade->start();
    }
    update();
}

QColor OrvaneSnackbarOverlay::backgroundColor() const
{
    switch (m_type) {
    case SnackbarType::success:
        return KitStyle::color(this, KitRole::primary);
    case SnackbarType::error:
        return KitStyle::color(this, KitRole::error);
    case SnackbarType::info:
        // Info takes the inverse surface pair below; foregroundColor must pick the matching
        // partner for each type, or the text loses contrast.
        break;
    }
    return KitStyle::color(this, KitRole::inverseSurface);
}

QColor OrvaneSnackbarOverlay::foregroundColor() const
{
    switch (m_type) {
    case SnackbarType::success:
        return KitStyle::color(this, KitRole::onPrimary);
    case SnackbarType::error:
        return KitStyle::color(this, KitRole::onError);
    case SnackbarType::info:
        break;
    }
    return KitStyle::color(this, KitRole::onInverseSurface);
}

QRect OrvaneSnackbarOverlay::snackbarRect() const
{
    if (!m_shown) return {};
    const int maxWidth = std::max(0, width() - 2 * kSideGap);
    // With an icon this is 32 + 20 + 12 = 64. In a window 400 wide, maxWidth is 368, so a text 500
    // wide wraps at 304 and the box is 368 wide, starting at x = 16.
    const int chrome = 2 * kPaddingX + (hasIcon() ? kSnackbarOverlayIconSize + kSnackbarOverlayIconGap : 0);
    const int natural = fontMetrics().horizontalAdvance(m_text);
    const int textWidth = std::max(1, std::min(natural + 1, maxWidth - chrome));
    // The huge height lets the text wrap to as many lines as it needs; only the resulting height
    // is used.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, m_text);
    const int contentHeight = std::max(bounds.height(), hasIcon() ? kSnackbarOverlayIconSize : 0);
    const int boxWidth = textWidth + chrome;
    const int boxHeight = contentHeight + 2 * kPaddingY;
    // For a content height of 20 in a window 600 high without safe area, the box is 48 high and
    // its top is at 600 - 24 - 48 = 528.
    return {(width() - boxWidth) / 2, height() - m_safeArea - kBottomGap - boxHeight, boxWidth, boxHeight};
}

QRect OrvaneSnackbarOverlay::textRect(const QRect& snackbar) const
{
    const int left = snackbar.left() + kPaddingX + (hasIcon() ? kSnackbarOverlayIconSize + kSnackbarOverlayIconGap : 0);
    // QRect::right() is left + width - 1, hence the + 1. For the box at x = 16 with width 368,
    // this gives 383 - 16 - 64 + 1 = 304, the same width snackbarRect wrapped at; any other width
    // could break lines differently and overflow the box.
    return QRect(left, snackbar.top() + kPaddingY, snackbar.right() - kPaddingX - left + 1,
                 snackbar.height() - 2 * kPaddingY);
}

void OrvaneSnackbarOverlay::paintEvent(QPaintEvent*)
{
    if (!m_shown || m_opacity <= 0.0) return;
    const QRect box = snackbarRect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    // A soft shadow under the raised surface.
    for (int i = kSnackbarOverlayShadow; i > 0; --i) {
        // Six faint shapes, each 1 px smaller than the last, overlap and so darken towards the
        // box; they sit 2 px lower than it.
        QPainterPath shadow;
        shadow.addRoundedRect(QRectF(box).adjusted(-i, -i + 2, i, i + 2), kSnackbarOverlayRadius + i,
                              kSnackbarOverlayRadius + i);
        painter.fillPath(shadow, QColor(0, 0, 0, 6));
    }
    QPainterPath surface;
    surface.addRoundedRect(QRectF(box), kSnackbarOverlayRadius, kSnackbarOverlayRadius);
    painter.fillPath(surface, backgroundColor());
    const QColor foreground = foregroundColor();
    if (hasIcon()) {
        const QRect icon(box.left() + kPaddingX, box.center().y() - kSnackbarOverlayIconSize / 2,
                         kSnackbarOverlayIconSize, kSnackbarOverlayIconSize);
        paintKitGlyph(painter, icon, m_type == SnackbarType::success ? KitGlyph::checkCircle : KitGlyph::errorOutline,
                      foreground);
    }
    painter.setPen(foreground);
    painter.drawText(textRect(box), Qt::TextWordWrap | Qt::AlignVCenter | Qt::AlignLeft, m_text);
}
