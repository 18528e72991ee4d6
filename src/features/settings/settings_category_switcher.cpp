/*
 * Replaces one page of widgets with the next in a combined fade and slide. setContent swaps the
 * live widget and starts an animation from 0 to 1; its ticks go through applyProgress, which moves
 * and fades the new widget and sets how strongly paintEvent draws the picture of the old one.
 * finish restores the resting state, both when the animation has run out and when it was skipped.
 */
#include "features/settings/settings_category_switcher.h"

#include "ui/ov_motion.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

SettingsCategorySwitcher::SettingsCategorySwitcher(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsCategorySwitcher"));
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyProgress(value.toDouble()); });
    connect(&m_animation, &QVariantAnimation::finished, this, &SettingsCategorySwitcher::finish);
}

void SettingsCategorySwitcher::setContent(QWidget* content, const Transition& transition)
{
    m_animation.stop();
    m_transition = transition;
    QWidget* old = m_content;
    const bool animate = old && old->isVisible() && isVisible() && !size().isEmpty() &&
                         OVMotion::respecting(this, std::chrono::milliseconds(transition.durationMs)).count() > 0;
    // The picture must be taken before the delete below. Without an animation it stays null, and
    // paintEvent then draws nothing.
    m_leaving = animate ? old->grab() : QPixmap();
    delete old;
    m_content = content;
    if (!content) {
        update();
        return;
    }
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    if (!animate) {
        finish();
        return;
    }
    // The entries are painted through the effect only while they fade in.
    auto* fade = new QGraphicsOpacityEffect(content);
    fade->setOpacity(0);
    content->setGraphicsEffect(fade);
    m_animation.setDuration(transition.durationMs);
    applyProgress(0);
    m_animation.start();
}

void SettingsCategorySwitcher::applyProgress(double progress)
{
    const double in = m_transition.incoming.valueForProgress(progress);
    // The outgoing curve runs backwards, from shown to gone.
    m_leavingOpacity = m_transition.outgoing.valueForProgress(1 - progress);
    // With a width of 1000 and a slideFraction of 0.05 the content starts 50 pixels to the right,
    // and is at 25 when the curve gives 0.5.
    m_slide = width() * m_transition.slideFraction * (1 - in);
    if (m_content) {
        m_content->setGeometry(rect().translated(qRound(m_slide), 0));
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_content->graphicsEffect())) fade->setOpacity(in);
    }
    update();
}

void SettingsCategorySwitcher::finish()
{
    m_leaving = QPixmap();
    m_leavingOpacity = 0;
    m_slide = 0;
    if (m_content) {
        // Setting null also deletes the fade effect.
        m_content->setGraphicsEffect(nullptr);
        m_content->setGeometry(rect());
    }
    update();
}

void SettingsCategorySwitcher::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the current offset, so a resize during the slide does not make the content jump.
    if (m_content) m_content->setGeometry(rect().translated(qRound(m_slide), 0));
}

void SettingsCategorySwitcher::paintEvent(QPaintEvent*)
{
    if (m_leaving.isNull() || m_leavingOpacity <= 0) return;
    QPainter painter(this);
    painter.setOpacity(m_leavingOpacity);
    painter.drawPixmap(0, 0, m_leaving);
}
