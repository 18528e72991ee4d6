/*
 * Draws a pill-shaped status banner whose text, colours, icon and size follow from one phase
 * value. setPhase swaps the phase and the retry callback together and refreshes what depends on
 * them, while painting and sizeHint read the phase through the same text and font helpers. The
 * progress ring runs only while the banner is visible and connecting, and each change it signals
 * asks for a repaint. A click reaches the retry callback only in the disconnected phase.
 */
#include "shell/server_connection_banner.h"

#include "base/app_localizations.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPaddingX = 16;
constexpr int kPaddingY = 10;
constexpr int kLeading = 18;
constexpr int kGap = 10;
constexpr int kHintGap = 8;
// Margin around the pill for its shadow. sizeHint adds it on both sides and paintEvent takes it
// off again, so the two must agree.
constexpr int kShadow = 8;

} // namespace

ServerConnectionBanner::ServerConnectionBanner(ServerConnectionBannerPhase phase, std::function<void()> onRetry,
                                               QWidget* parent)
    : QWidget(parent), m_phase(phase), m_onRetry(std::move(onRetry))
{
    setObjectName(QStringLiteral("serverConnectionBanner"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_ring, &ProgressAnimation::changed, this, qOverload<>(&QWidget::update));
}

void ServerConnectionBanner::setPhase(ServerConnectionBannerPhase phase, std::function<void()> onRetry)
{
    m_phase = phase;
    m_onRetry = std::move(onRetry);
    // While the banner is not visible the ring stays off; showEvent starts it when the banner
    // appears.
    m_ring.setRunning(isVisible() && m_phase == ServerConnectionBannerPhase::connecting);
    setCursor(m_phase == ServerConnectionBannerPhase::disconnected ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(text());
    updateGeometry();
    // Label and hint differ between phases, so the widget takes its new size hint at once.
    adjustSize();
    update();
}

QString ServerConnectionBanner::text() const
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    switch (m_phase) {
    case ServerConnectionBannerPhase::connecting:
        return l10n.kitBannerConnecting();
    case ServerConnectionBannerPhase::disconnected:
        return l10n.kitBannerDisconnected();
    case ServerConnectionBannerPhase::connected:
        return l10n.kitBannerConnected();
    case ServerConnectionBannerPhase::hidden:
        break;
    }
    // Reached in the hidden phase; the empty text adds no width in sizeHint.
    return {};
}

QString ServerConnectionBanner::hintText() const
{
    // sizeHint and paintEvent both test for the empty string to leave out the hint together with
    // its gap.
    if (m_phase != ServerConnectionBannerPhase::disconnected) return {};
    return AppLocalizations::forContext(this).kitBannerTapToRetry();
}

// Each container role here is paired with the "on" role that contentColor returns for the same
// phase, so change the two together to keep the text readable.
QColor ServerConnectionBanner::surfaceColor() const
{
    switch (m_phase) {
    case ServerConnectionBannerPhase::connecting:
        return KitStyle::color(this, KitRole::primaryContainer);
    case ServerConnectionBannerPhase::disconnected:
        return KitStyle::color(this, KitRole::errorContainer);
    case ServerConnectionBannerPhase::connected:
        return KitStyle::color(this, KitRole::tertiaryContainer);
    case ServerConnectionBannerPhase::hidden:
        break;
    }
    return KitStyle::color(this, KitRole::surface);
}

QColor ServerConnectionBanner::contentColor() const
{
    switch (m_phase) {
    case ServerConnectionBannerPhase::connecting:
        return KitStyle::color(this, KitRole::onPrimaryContainer);
    case ServerConnectionBannerPhase::disconnected:
        return KitStyle::color(this, KitRole::onErrorContainer);
    case ServerConnectionBannerPhase::connected:
        return KitStyle::color(this, KitRole::onTertiaryContainer);
    case ServerConnectionBannerPhase::hidden:
        break;
    }
    return KitStyle::color(this, KitRole::onSurface);
}

QFont ServerConnectionBanner::labelFont() const
{
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    return bold;
}

QFont ServerConnectionBanner::hintFont() const
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    return small;
}

// Must add up the same parts that paintEvent lays out from left to right. A disconnected banner
// with a label of 100 and a hint of 60 is 32 + 16 + 28 + 100 + 8 + 60 = 244 wide; with a label
// height of 16 it is 18 + 20 + 16 = 54 high.
QSize ServerConnectionBanner::sizeHint() const
{
    int width = 2 * kPaddingX + 2 * kShadow;
    if (m_phase != ServerConnectionBannerPhase::hidden) width += kLeading + kGap;
    width += QFontMetrics(labelFont()).horizontalAdvance(text());
    if (!hintText().isEmpty()) width += kHintGap + QFontMetrics(hintFont()).horizontalAdvance(hintText());
    const int height = std::max(kLeading, QFontMetrics(labelFont()).height()) + 2 * kPaddingY + 2 * kShadow;
    return {width, height};
}

void ServerConnectionBanner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_ring.setRunning(m_phase == ServerConnectionBannerPhase::connecting);
}

void ServerConnectionBanner::hideEvent(QHideEvent* event)
{
    // Keeps the ring from asking for repaints while nothing can be seen.
    m_ring.setRunning(false);
    QWidget::hideEvent(event);
}

void ServerConnectionBanner::mousePressEvent(QMouseEvent* event)
{
    // Accepted so that the press does not pass on to the parent widget.
    event->accept();
}

void ServerConnectionBanner::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Letting go outside the banner cancels the click. The callback is tested first because
    // calling an empty std::function throws.
    if (m_phase == ServerConnectionBannerPhase::disconnected && m_onRetry &&
        rect().contains(event->position().toPoint()))
        m_onRetry();
}

void ServerConnectionBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill sits 2 px above the middle, with 6 px free above and 10 px below, which leaves more
    // room for the shadow that falls downwards.
    const QRectF pill = QRectF(rect()).adjusted(kShadow, kShadow - 2, -kShadow, -kShadow - 2);
    const double radius = pill.height() / 2;
    // Eight faint outlines, from the widest to the narrowest, lie on top of each other, so the
    // shadow is darkest next to the pill and fades outwards. The 3 px offset moves it down.
    for (int i = kShadow; i > 0; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(pill.adjusted(-i, -i + 3, i, i + 3), radius + i, radius + i);
        painter.fillPath(shadow, QColor(0, 0, 0, 5));
    }
    QPainterPath shape;
    shape.addRoundedRect(pill, radius, radius);
    painter.fillPath(shape, surfaceColor());
    if (m_phase == ServerConnectionBannerPhase::hidden) return;

    const QColor content = contentColor();
    double x = pill.left() + kPaddingX;
    const QRectF leading(x, pill.center().y() - kLeading / 2.0, kLeading, kLeading);
    if (m_phase == ServerConnectionBannerPhase::connecting) {
        const double stroke = 2.2;
        painter.setPen(QPen(content, stroke, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // minus sign makes the ring turn clockwise: a phase of 0.25 starts the arc at -90 degrees.
        // The span of 270 degrees leaves a quarter open, and the inset by half the stroke keeps
        // the line inside its square.
        painter.drawArc(leading.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2),
                        static_cast<int>(-m_ring.sweepPhase() * 360 * 16), 270 * 16);
    } else {
        paintKitGlyph(painter, leading,
                      m_phase == ServerConnectionBannerPhase::connected ? KitGlyph::cloudDone : KitGlyph::cloudOff,
                      content);
    }
    x += kLeading + kGap;
    painter.setFont(labelFont());
    painter.setPen(content);
    const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(text());
    // The extra pixel is slack, so the label is not cut off at its measured width.
    painter.drawText(QRectF(x, pill.top(), labelWidth + 1, pill.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!hintText().isEmpty()) {
        x += labelWidth + kHintGap;
        painter.setFont(hintFont());
        painter.setPen(KitStyle::withAlpha(content, 0.82));
        painter.drawText(QRectF(x, pill.top(), pill.right() - x, pill.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         hintText());
    }
}
