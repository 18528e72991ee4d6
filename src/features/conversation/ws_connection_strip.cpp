/*
 * Shows or hides a one-line notice that follows the state of the session's web socket. The
 * constructor, the holder's wsChanged signal and palette or language changes all end in refresh(),
 * which reads the state afresh, recolours the strip with its children and is visible only when
 * stripText() returns words. The spinner runs between its show and hide events, so a hidden strip
 * causes no repaints.
 */
#include "features/conversation/ws_connection_strip.h"

#include "base/app_localizations.h"
#include "chat/session.h"
#include "ui/kit_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// A 12 px spinning arc (stroke 1.5) in the strip's text colour.
class StripSpinner : public QWidget
{
public:
    explicit StripSpinner(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(12, 12);
        m_turn = new QVariantAnimation(this);
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(360.0);
        m_turn->setDuration(1000);
        // A loop count of -1 repeats the turn until hideEvent() stops it.
        m_turn->setLoopCount(-1);
        QObject::connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    // Set by refresh() without an update() of its own; the running animation repaints with it on
    // its next tick.
    QColor color;

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        m_turn->start();
    }
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        m_turn->stop();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, 1.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const double start = m_turn->currentValue().toDouble();
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign
        // makes the arc turn clockwise: at 90 degrees the start is -1440. The 1 px inset keeps the
        // 1.5 px stroke inside the 12 px widget.
        painter.drawArc(QRectF(1, 1, 10, 10), int(-start * 16), 270 * 16);
    }

private:
    QVariantAnimation* m_turn = nullptr;
};

} // namespace

WsConnectionStrip::WsConnectionStrip(SessionHolder& sessions, QWidget* parent) : QWidget(parent), m_sessions(sessions)
{
    setObjectName(QStringLiteral("wsConnectionStrip"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    m_spinner = new StripSpinner(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("wsConnectionStripText"));
    m_label->setTextFormat(Qt::PlainText);
    // Ignoring the label's width hint lets the strip shrink below the length of a long translation
    // instead of widening the page.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = m_label->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1);
    connect(&m_sessions, &SessionHolder::wsChanged, this, &WsConnectionStrip::refresh);
    refresh();
}

QString WsConnectionStrip::stripText(const AppLocalizations& l10n, ChatWsState state, int reconnectAttempts)
{
    if (state != ChatWsState::disconnected && state != ChatWsState::connecting) return {};
    const int limit = ChatWsService::kReconnectBurst;
    // With a limit of 5, a count of 7 reads as 5 of 5, while 0 gives the plain connection-lost
    // text.
    const int attempt = std::clamp(reconnectAttempts, 0, limit);
    if (attempt < 1) return l10n.convWsConnectionLost();
    return l10n.convWsReconnecting(QString::number(attempt), QString::number(limit));
}

QString WsConnectionStrip::text() const
{
    return m_label->text();
}

void WsConnectionStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) refresh();
}

void WsConnectionStrip::refresh()
{
    const ChatWsService* ws = m_sessions.ws();
    const QString line = stripText(AppLocalizations::forContext(this), ws ? ws->state() : ChatWsState::disconnected,
                                   ws ? ws->reconnectAttempts() : 0);
    const QColor background = KitStyle::color(this, KitRole::errorContainer);
    const QColor foreground = KitStyle::color(this, KitRole::onErrorContainer);
    QPalette palette = this->palette();
    // setPalette() raises a PaletteChange that comes back here through changeEvent(). The
    // comparison ends that loop, because the nested call finds the colour already in place.
    if (palette.color(QPalette::Window) != background) {
        palette.setColor(QPalette::Window, background);
        setPalette(palette);
    }
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, foreground);
    m_label->setPalette(labelPalette);
    // The cast holds because the constructor stores nothing but a StripSpinner in m_spinner.
    static_cast<StripSpinner*>(m_spinner)->color = foreground;
    m_label->setText(line);
    setVisible(!line.isEmpty());
}
