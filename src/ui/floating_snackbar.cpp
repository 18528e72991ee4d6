/*
 * Shows queued messages one after another over a host widget. enqueue adds an entry and, if the
 * timer is idle, showNext takes the oldest one, places the bar and starts the timer. Each timeout
 * calls showNext again, until an empty queue leads to clearAll, which hides the bar. A running
 * timer is thus what marks a message as showing.
 */
#include "ui/floating_snackbar.h"

#include "ui/kit_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>

FloatingSnackbar::FloatingSnackbar(QWidget* host, const Look& look) : QWidget(host), m_host(host), m_look(look)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &FloatingSnackbar::showNext);
    // The bar is in no layout of the host, so it learns of size changes by watching it.
    host->installEventFilter(this);
    hide();
}

void FloatingSnackbar::enqueue(const QString& text, int durationMs, int pointSize)
{
    m_queue.append(Entry{text, durationMs, pointSize});
    if (!m_timer->isActive()) showNext();
}

void FloatingSnackbar::replace(const QString& text, int durationMs)
{
    // Stopping the timer first is what makes enqueue show the new message at once.
    clearAll();
    enqueue(text, durationMs);
}

void FloatingSnackbar::clearAll()
{
    m_queue.clear();
    m_timer->stop();
    m_currentDuration = 0;
    m_label->clear();
    hide();
}

void FloatingSnackbar::setBottomMargin(int bottomMargin)
{
    m_look.bottomMargin = bottomMargin;
    if (isVisible()) place();
}

QString FloatingSnackbar::currentText() const
{
    // The bar is not visible while its host is hidden, but a running timer still means a message
    // is current.
    return isVisible() || m_timer->isActive() ? m_label->text() : QString();
}

void FloatingSnackbar::showNext()
{
    if (m_queue.isEmpty()) {
        clearAll();
        return;
    }
    const Entry entry = m_queue.takeFirst();
    // A style sheet, not the font and palette: the program's own sheet would win over those.
    QString style = QStringLiteral("color: %1;").arg(KitStyle::color(m_host, KitRole::onInverseSurface).name());
    if (entry.pointSize > 0) style += QStringLiteral(" font-size: %1pt;").arg(entry.pointSize);
    m_label->setStyleSheet(style);
    m_label->setText(entry.text);
    m_currentDuration = entry.durationMs;
    // Must follow the style and the text, since the height is measured from the label.
    place();
    show();
    raise();
    m_timer->start(entry.durationMs);
}

void FloatingSnackbar::place()
{
    // With side margins of 16, a host 400 px wide gives 368; with a maxWidth of 600, a host of
    // 1000 gives 600, placed at x = 200. The height then follows from that width, because the text
    // wraps.
    const int width = std::max(0, std::min(m_host->width() - 2 * m_look.sideMargin, m_look.maxWidth));
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((m_host->width() - width) / 2, m_host->height() - m_look.bottomMargin - height, width, height);
}

bool FloatingSnackbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}

void FloatingSnackbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(m_host, KitRole::inverseSurface));
    painter.drawRoundedRect(QRectF(rect()), m_look.cornerRadius, m_look.cornerRadius);
}
