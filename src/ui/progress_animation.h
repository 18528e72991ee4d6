#pragma once

#include <QObject>
#include <QVariantAnimation>

#include <optional>

// The moving value behind a progress bar or ring: a known value is reached over
// 260 ms (ease-out cubic) from the previous one, starting from 0 the first time;
// an unknown value runs an endless indeterminate sweep instead.
class ProgressAnimation : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 260;
    static constexpr int kSweepMs = 1400;

    explicit ProgressAnimation(QObject* parent = nullptr);

    void setTarget(std::optional<double> value);
    std::optional<double> target() const { return m_target; }
    bool isIndeterminate() const { return !m_target.has_value(); }
    // The value to paint now (0..1 shown; the raw target may lie outside).
    double current() const { return m_current; }
    // Phase 0..1 of the indeterminate sweep.
    double sweepPhase() const { return m_sweep; }
    // Pauses the sweep while nothing is visible.
    void setRunning(bool running);

Q_SIGNALS:
    void changed();

private:
    void updateSweep();

    QVariantAnimation m_valueAnimation;
    QVariantAnimation m_sweepAnimation;
    std::optional<double> m_target;
    double m_current = 0.0;
    double m_sweep = 0.0;
    bool m_running = false;
    bool m_initialised = false;
};
