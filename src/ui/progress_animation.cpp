/*
 * Two animations report through changed(): one eases the current value towards a known target, the
 * other loops a sweep phase while the target is unknown. setTarget chooses between them, and
 * setRunning holds back the sweep but not the value. Each tick stores its number before the
 * signal, so a slot reads the new one.
 */
#include "ui/progress_animation.h"

#include <algorithm>

ProgressAnimation::ProgressAnimation(QObject* parent) : QObject(parent)
{
    m_valueAnimation.setDuration(kDurationMs);
    m_valueAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_valueAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_current = value.toDouble();
        Q_EMIT changed();
    });
    m_sweepAnimation.setDuration(kSweepMs);
    m_sweepAnimation.setStartValue(0.0);
    m_sweepAnimation.setEndValue(1.0);
    m_sweepAnimation.setLoopCount(-1);
    connect(&m_sweepAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_sweep = value.toDouble();
        Q_EMIT changed();
    });
}

void ProgressAnimation::setTarget(std::optional<double> value)
{
    // Without the flag a first call with no value would equal the empty m_target and return early.
    if (value == m_target && m_initialised) return;
    m_initialised = true;
    m_target = value;
    if (value) {
        const double goal = std::clamp(*value, 0.0, 1.0);
        m_valueAnimation.stop();
        // A new target takes over from the value shown: at 0.5 on the way to 0.6, a target of 1.4
        // runs from 0.5 to 1.0.
        m_valueAnimation.setStartValue(m_current);
        m_valueAnimation.setEndValue(goal);
        m_valueAnimation.start();
    } else {
        m_valueAnimation.stop();
        m_current = 0.0;
    }
    updateSweep();
    Q_EMIT changed();
}

void ProgressAnimation::setRunning(bool running)
{
    m_running = running;
    updateSweep();
}

void ProgressAnimation::updateSweep()
{
    const bool wanted = m_running && !m_target;
    if (wanted && m_sweepAnimation.state() != QAbstractAnimation::Running) m_sweepAnimation.start();
    if (!wanted && m_sweepAnimation.state() == QAbstractAnimation::Running) m_sweepAnimation.stop();
}
