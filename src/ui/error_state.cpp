/*
 * Lays out the failure view once, in the constructor, between two equal stretches that keep the
 * block vertically centred. The message label is created just when there is text for it, so
 * messageLabel() can return null. The retry button is built in either case, and its click runs the
 * caller's callback.
 */
#include "ui/error_state.h"

#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QLabel>
#include <QVBoxLayout>

ErrorState::ErrorState(const QString& title, const QString& message, std::function<void()> onRetry,
                       const QString& retryLabel, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new KitIcon(kitGlyphIcon(KitGlyph::cloudOff), 64, KitRole::outline, this), 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    m_title = new QLabel(title, this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    // A 10 pt font gives an 11.5 pt title here and a 9 pt message below.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    if (!message.isEmpty()) {
        layout->addSpacing(8);
        m_message = new QLabel(message, this);
        m_message->setAlignment(Qt::AlignHCenter);
        m_message->setWordWrap(true);
        QFont small = m_message->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        m_message->setFont(small);
        QPalette palette = m_message->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        m_message->setPalette(palette);
        layout->addWidget(m_message);
    }
    layout->addSpacing(20);
    m_retry = new KitButton(KitButton::Kind::tonal, retryLabel, false, this);
    m_retry->setLeadingIcon(kitGlyphIcon(KitGlyph::refresh));
    // The lambda owns the callback, and the connection ends with this widget. Calling an empty
    // std::function would throw, hence the test.
    connect(m_retry, &QAbstractButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry) onRetry();
    });
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}
