/*
 * Lays a dimmed barrier over the host with a card at its right edge, and reports once how it was
 * closed. The owner calls setPanel() with the content; panelRect() then computes the card's place,
 * again on each resize of the host. A press outside the card, Escape or a call from the content
 * all end in close(), which emits the result and schedules the layer's deletion.
 */
#include "shell/responsive_sidebar_layer.h"

#include "ui/kit_navigation.h"
#include "ui/kit_style.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPanelRadius = 16;

// The raised card that holds the panel's content.
class PanelCard : public QWidget
{
public:
    explicit PanelCard(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("responsiveSidebarPanel"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitStyle::color(this, KitRole::surfaceContainerHigh));
        painter.drawRoundedRect(rect(), kPanelRadius, kPanelRadius);
    }
};

} // namespace

ResponsiveSidebarLayer::ResponsiveSidebarLayer(QWidget* host) : QWidget(host), m_host(host)
{
    setObjectName(QStringLiteral("responsiveSidebarLayer"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    if (host) {
        // The layer is not in a layout, so it has to follow the host's size by watching its resize
        // events.
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
}

void ResponsiveSidebarLayer::setPanel(QWidget* content)
{
    auto* card = new PanelCard(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) layout->addWidget(content);
    // Set before panelRect() is called, which reads the card's size hint through this field.
    m_panel = card;
    card->setGeometry(panelRect());
    card->show();
}

// Keeps the card within the margins and centres it vertically. A hint of 400 in a layer 700 high
// puts the top at 150. Without a card or a usable hint it takes the full height between the
// margins.
QRect ResponsiveSidebarLayer::panelRect() const
{
    const int margin = kEdgeMargin;
    const int width = std::min(kMaxPanelWidth, std::max(0, this->width() - 2 * margin));
    const int maxHeight = std::max(0, height() - 2 * margin);
    int wanted = maxHeight;
    if (m_panel) {
        const int hint = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : m_panel->sizeHint().height();
        if (hint > 0) wanted = std::min(maxHeight, hint);
    }
    return QRect(this->width() - margin - width, (height() - wanted) / 2, width, wanted);
}

void ResponsiveSidebarLayer::close(const QVariant& result)
{
    // A second close, for example from a callback run by finished, is ignored, so the result is
    // emitted only once.
    if (m_closed) return;
    m_closed = true;
    hide();
    Q_EMIT finished(result);
    // Deferred because close() may be running inside an event handler of the layer or of its
    // content.
    deleteLater();
}

bool ResponsiveSidebarLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        if (m_panel) m_panel->setGeometry(panelRect());
    }
    return QWidget::eventFilter(watched, event);
}

void ResponsiveSidebarLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black at 32 %: 0.32 * 255 is 81.6, rounded to an alpha of 82.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.32 * 255)));
}

void ResponsiveSidebarLayer::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // Presses the content left unhandled arrive here too; inside the card they are swallowed
    // without closing it.
    if (m_panel && m_panel->geometry().contains(event->position().toPoint())) return;
    close();
}

void ResponsiveSidebarLayer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // The base class ignores other keys, so they travel on to the host.
    QWidget::keyPressEvent(event);
}
