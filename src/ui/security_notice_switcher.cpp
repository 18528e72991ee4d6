/*
 * Fades a notice card in and out and keeps it only while it is needed. setNoticeVisible creates
 * the card and plays one 0 to 1 animation forwards to show it, or backwards to hide it. The
 * finished handler then reads m_visible to decide whether to drop the card and hide the widget, or
 * just to remove the opacity effect.
 */
#include "ui/security_notice_switcher.h"

#include "ui/notice_card.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>
#include <QVariantAnimation>

SecurityNoticeSwitcher::SecurityNoticeSwitcher(Notice notice, bool visible, QWidget* parent)
    : QWidget(parent), m_notice(std::move(notice))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, kTopGap, 0, 0);
    layout->setSpacing(0);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_card && m_card->graphicsEffect())
            static_cast<QGraphicsOpacityEffect*>(m_card->graphicsEffect())->setOpacity(value.toDouble());
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        // Stopping the animation midway does not emit finished, so a card shown again during its
        // fade-out is kept and reused.
        if (!m_visible && m_card) {
            m_card->deleteLater();
            m_card = nullptr;
            hide();
        } else if (m_card) {
            // The effect is only needed during a fade; without it the card paints directly, and
            // the valueChanged handler must allow for its absence.
            m_card->setGraphicsEffect(nullptr);
        }
    });
    // Sets the hidden state by hand, as setNoticeVisible returns early when the state does not
    // change.
    setObjectName(m_notice.key + QStringLiteral("-hidden"));
    hide();
    setNoticeVisible(visible);
}

void SecurityNoticeSwitcher::setNoticeVisible(bool visible)
{
    if (visible == m_visible) return;
    m_visible = visible;
    // The name switches when the fade starts, not when it ends.
    setObjectName(visible ? m_notice.key : m_notice.key + QStringLiteral("-hidden"));
    if (visible) {
        if (!m_card) {
            m_card = new NoticeCard(m_notice.icon, m_notice.title, m_notice.message, m_notice.dismissLabel,
                                    m_notice.onDismiss, this);
            layout()->addWidget(m_card);
            layout()->setAlignment(m_card, Qt::AlignHCenter);
        }
        auto* effect = new QGraphicsOpacityEffect(m_card);
        effect->setOpacity(0.0);
        // The card takes ownership of the effect and deletes one left from an unfinished fade.
        m_card->setGraphicsEffect(effect);
        show();
        m_fade->stop();
        m_fade->setEasingCurve(QEasingCurve::OutCubic);
        m_fade->setDirection(QAbstractAnimation::Forward);
        m_fade->start();
        return;
    }
    if (!m_card) {
        hide();
        return;
    }
    // A finished fade-in has removed the effect, so a fully opaque one is put back for the
    // fade-out to work on.
    if (!m_card->graphicsEffect()) {
        auto* effect = new QGraphicsOpacityEffect(m_card);
        effect->setOpacity(1.0);
        m_card->setGraphicsEffect(effect);
    }
    m_fade->stop();
    m_fade->setEasingCurve(QEasingCurve::InCubic);
    // Started from a stop, a backward run begins at the end value, so the opacity goes from 1 to
    // 0.
    m_fade->setDirection(QAbstractAnimation::Backward);
    m_fade->start();
}
