#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

// Guards an irreversible action behind a long press: once the press is
// recognised as a long press, a bar fills the button over the hold time and the
// action runs when it is full. Letting go earlier does nothing.
class HoldToConfirmButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 50;
    static constexpr int kLongPressMs = 500;

    HoldToConfirmButton(const QString& label, std::function<void()> onConfirmed,
                        std::chrono::milliseconds holdDuration = std::chrono::milliseconds(1500),
                        QWidget* parent = nullptr);
    ~HoldToConfirmButton() override;

    QString label() const { return m_label; }
    double progress() const { return m_progress; }
    bool isHolding() const { return m_tickTimer.isActive(); }
    std::chrono::milliseconds holdDuration() const { return m_holdDuration; }

    QSize sizeHint() const override;

public Q_SLOTS:
    // The long press is recognised: the bar starts filling.
    void startHold();
    // One 50 ms step of the hold.
    void tick();
    // The press ended or was cancelled: the bar empties.
    void cancelHold();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString m_label;
    std::function<void()> m_onConfirmed;
    std::chrono::milliseconds m_holdDuration;
    QTimer m_longPressTimer;
    QTimer m_tickTimer;
    int m_ticks = 0;
    double m_progress = 0.0;
};
