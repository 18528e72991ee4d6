/*
 * Shows how many messages failed to send and offers one button to retry them all. The bar sends
 * nothing itself: a click runs the callback the owner installed, and the owner reports the new
 * number through setCount, which updates the text and the visibility together.
 */
#include "features/conversation/failed_messages_bar.h"

#include "base/app_localizations.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

FailedMessagesBar::FailedMessagesBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("failedMessagesBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 8, 4);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    const QColor onError = KitStyle::color(this, KitRole::onErrorContainer);
    icon->setPixmap(kitGlyphIcon(KitGlyph::errorOutline, onError, 18).pixmap(18, 18));
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, onError);
    m_text->setPalette(palette);
    m_button = new QPushButton(AppLocalizations::forContext(this).convRetryAll(), this);
    m_button->setObjectName(QStringLiteral("retryAllButton"));
    m_button->setFlat(true);
    m_button->setMinimumSize(44, 32);
    m_button->setPalette(palette);
    // The callback is looked up at click time, so it can be installed or replaced after
    // construction; without one a click does nothing.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_onRetryAll) m_onRetryAll();
    });
    row->addWidget(icon);
    row->addWidget(m_text, 1);
    row->addWidget(m_button);
    // Starts hidden, because a count of 0 hides the bar.
    setCount(0);
}

QString FailedMessagesBar::countTextFor(int count, const AppLocalizations& l10n)
{
    // Only English has a singular form of its own.
    if (count == 1 && l10n.kind() == AppLocalizations::Kind::En) return l10n.convFailedOne();
    return l10n.convFailedMany(QString::number(count));
}

QString FailedMessagesBar::countText() const
{
    return m_text->text();
}

void FailedMessagesBar::setCount(int count)
{
    m_count = count;
    m_text->setText(countTextFor(count, AppLocalizations::forContext(this)));
    // Hiding explicitly keeps the bar hidden even when its parent is shown later; the next count
    // of 1 or more brings it back.
    setVisible(count >= 1);
}

void FailedMessagesBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KitStyle::color(this, KitRole::errorContainer));
}
