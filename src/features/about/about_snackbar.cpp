#include "features/about/about_snackbar.h"

#include "ui/kit_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace {
constexpr int kAboutSnackbarMargin = 16;
} // namespace

AboutSnackbar::AboutSnackbar(QWidget* host) : QWidget(host), m_host(host)
{
    setObjectName(QStringLiteral("aboutSnackbar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &AboutSnackbar::showNext);
    host->installEventFilter(this);
    hide();
}

void AboutSnackbar::enqueue(const QString& text, int durationMs, int pointSize)
{
    m_queue.append(Entry{text, durationMs, pointSize});
    if (!m_timer->isActive()) showNext();
}

void AboutSnackbar::clearAll()
{
    m_queue.clear();
    m_timer->stop();
    m_currentDuration = 0;
    m_label->clear();
    hide();
}

QString AboutSnackbar::currentText() const
{
    return isVisible() || m_timer->isActive() ? m_label->text() : QString();
}

void AboutSnackbar::showNext()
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
    place();
    show();
    raise();
    m_timer->start(entry.durationMs);
}

void AboutSnackbar::place()
{
    const int width = qMax(0, m_host->width() - 2 * kAboutSnackbarMargin);
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry(kAboutSnackbarMargin, m_host->height() - kAboutSnackbarMargin - height, width, height);
}

bool AboutSnackbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}

void AboutSnackbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(m_host, KitRole::inverseSurface));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
