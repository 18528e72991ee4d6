#pragma once

#include <QEasingCurve>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

// Holds the entries of the selected settings category and animates a change
// of category: the new entries fade in while sliding in from the right, the
// old ones fade out. The old entries leave as a picture of themselves, so
// only the new ones are live widgets during the change.
class SettingsCategorySwitcher : public QWidget
{
    Q_OBJECT
public:
    struct Transition {
        int durationMs = 0;
        double slideFraction = 0; // of the width, where the new entries start
        QEasingCurve incoming;
        QEasingCurve outgoing;
    };

    explicit SettingsCategorySwitcher(QWidget* parent = nullptr);

    // Shows content (taking it); the first content appears at once, a later
    // one with the transition (at once where animations are off).
    void setContent(QWidget* content, const Transition& transition);
    QWidget* content() const { return m_content; }
    bool isSwitching() const { return m_animation.state() == QAbstractAnimation::Running; }
    const Transition& lastTransition() const { return m_transition; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyProgress(double progress);
    void finish();

    QPointer<QWidget> m_content;
    QPixmap m_leaving;
    double m_leavingOpacity = 0;
    double m_slide = 0; // the incoming content's offset, in pixels
    Transition m_transition;
    QVariantAnimation m_animation;
};
