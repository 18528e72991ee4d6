/*
 * Shows a band with a one-line hint whose height, visibility and opacity all follow from openness,
 * a number from 0 to 1. setState stores the state and the hint, and applyHeight turns them into a
 * fixed widget height that the surrounding layout follows. Painting only reads this state and
 * never changes the size.
 */
#include "features/conversation/sync_indicator.h"

#include "ui/kit_style.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Measuring and painting both take their font from here; with different fonts the band's height
// would not fit its text.
QFont syncBandFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    return font;
}

} // namespace

SyncIndicator::SyncIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("syncIndicator"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kDurationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] {
        applyHeight();
        update();
    });
    // The animation is already stopped when this arrives, so openness comes from m_syncing and the
    // height lands exactly on its end value.
    connect(m_animation, &QVariantAnimation::finished, this, [this] { applyHeight(); });
    applyHeight();
}

void SyncIndicator::setState(bool isSyncing, const QString& hint)
{
    const bool hintChanged = hint != m_hint;
    m_hint = hint;
    if (isSyncing != m_syncing) {
        m_syncing = isSyncing;
        const double from = openness();
        m_animation->stop();
        m_animation->setDirection(isSyncing ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        m_animation->start();
        // Resume from where the band stands instead of jumping to an end.
        m_animation->setCurrentTime(int(from * kDurationMs));
    } else if (hintChanged) {
        // A new hint can change the height without any change of state, for example when the first
        // text replaces an empty one.
        applyHeight();
    }
    update();
}

// The animation's value counts only while it runs; at rest the stored state decides, which gives
// exactly 0 or 1.
double SyncIndicator::openness() const
{
    if (m_animation->state() != QAbstractAnimation::Running) return m_syncing ? 1.0 : 0.0;
    return std::clamp(m_animation->currentValue().toDouble(), 0.0, 1.0);
}

// The text is gone as soon as syncing ends, even if the band still has some height.
QString SyncIndicator::shownText() const
{
    return m_syncing ? m_hint : QString();
}

int SyncIndicator::contentHeight() const
{
    if (!m_syncing || m_hint.isEmpty()) return 0;
    const QFontMetrics metrics(syncBandFont(font()));
    // A font height of 13 gives 5 + 16 + 6 = 27 px. The 5 and 6 are the top and bottom margins
    // used in paintEvent and must change together with them.
    return 5 + int(std::ceil(metrics.height() * 1.2)) + 6;
}

QSize SyncIndicator::sizeHint() const
{
    return {0, height()};
}

void SyncIndicator::applyHeight()
{
    // While closing the band keeps the height of its last text.
    const int content = contentHeight();
    if (content > 0) m_lastContent = content;
    // The easing is applied here and not on the animation, so openness stays linear for the
    // opacity. An openness of 0.5 becomes 0.875, and a content of 27 px then gives 24.
    const double value = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(openness());
    const int height = int(std::round((content > 0 ? content : m_lastContent) * value));
    setFixedHeight(height);
    // At height 0 the widget is hidden as well, so a layout does not keep spacing for it. The
    // constructor's call makes the band start hidden.
    setVisible(height > 0);
}

void SyncIndicator::paintEvent(QPaintEvent*)
{
    const double value = openness();
    if (value <= 0) return;
    QPainter painter(this);
    painter.setOpacity(std::clamp(value, 0.0, 1.0));
    painter.fillRect(rect(), KitStyle::withAlpha(KitStyle::color(this, KitRole::surface), 0.92));
    const QString text = shownText();
    if (text.isEmpty()) return;
    painter.setFont(syncBandFont(font()));
    painter.setPen(KitStyle::color(this, KitRole::onSurfaceVariant));
    // The side margins of 16 also limit the width for eliding, so a long hint ends in dots instead
    // of reaching the edges.
    const QRect area = rect().adjusted(16, 5, -16, -6);
    const QString elided = painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop, elided);
}
