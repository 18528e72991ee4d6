#include "ui/orvane_dialog_overlay.h"

#include "ui/focus_scope.h"
#include "ui/kit_navigation.h"
#include "ui/signal_relay.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace {

constexpr int kSideMargin = 24;
constexpr int kMinBodyWidth = 280;

Q_LOGGING_CATEGORY(lcDialogOverlay, "OrvaneDialogOverlay")

// The stand-in when there is no root overlay: a plain modal dialog that
// Escape closes only when the barrier would.
class StandaloneDialog : public QDialog
{
public:
    StandaloneDialog(QWidget* parent, bool dismissible) : QDialog(parent), m_dismissible(dismissible) {}
    void reject() override
    {
        if (m_dismissible) QDialog::reject();
    }

private:
    bool m_dismissible;
};

} // namespace

// What the fade draws over the layer's live widgets: the picture of what lies
// beneath the layer, the barrier and the body, the last two by the fade's value.
class DialogFadeVeil : public QWidget
{
public:
    explicit DialogFadeVeil(QWidget* layer) : QWidget(layer)
    {
        setObjectName(QStringLiteral("dialogFadeVeil"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    void cover(QPixmap beneath, QPixmap body, QPoint bodyAt)
    {
        m_beneath = std::move(beneath);
        m_body = std::move(body);
        m_bodyAt = bodyAt;
        setGeometry(parentWidget()->rect());
        raise();
        show();
    }

    void uncover()
    {
        hide();
        m_beneath = QPixmap();
        m_body = QPixmap();
    }

    void setValue(double value)
    {
        m_value = std::clamp(value, 0.0, 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_beneath);
        painter.setOpacity(m_value);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.54 * 255)));
        painter.drawPixmap(m_bodyAt, m_body);
    }

private:
    QPixmap m_beneath;
    QPixmap m_body;
    QPoint m_bodyAt;
    double m_value = 0.0;
};

QCoro::Task<QVariant> OrvaneDialogOverlay::show(QWidget* context, const BodyBuilder& builder, bool barrierDismissible)
{
    if (!context) {
        qCWarning(lcDialogOverlay) << "No screen to show a dialog over";
        co_return QVariant();
    }
    if (QWidget* host = KitNavigation::rootOverlay(context)) {
        auto* layer = new OrvaneDialogOverlay(host, barrierDismissible);
        // Closed, it gives the focus back to where it was, else to the page it was opened from.
        layer->m_focus->setFallback(context);
        QPointer<OrvaneDialogOverlay> guard(layer);
        layer->setBody(builder([guard](const QVariant& value) {
            if (guard) guard->requestClose(value);
        }));
        SignalRelay relay;
        connect(layer, &OrvaneDialogOverlay::finished, &relay, &SignalRelay::relayed);
        layer->open();
        const QVariant value = co_await qCoro(&relay, &SignalRelay::relayed);
        co_return value;
    }
    auto* dialog = new StandaloneDialog(context->window(), barrierDismissible);
    // Closed by a button or Escape: the dialog goes once it has answered.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    auto result = std::make_shared<QVariant>();
    QPointer<QDialog> guard(dialog);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(builder([guard, result](const QVariant& value) {
        if (!guard) return;
        *result = value;
        guard->accept();
    }));
    SignalRelay relay;
    connect(dialog, &QDialog::finished, &relay, [&relay] { Q_EMIT relay.relayed(QVariant()); });
    // Closed with its window before any answer: nothing chosen, as the overlay's
    // layer answers when it goes that way (the waiter would wait for ever).
    connect(dialog, &QObject::destroyed, &relay, [&relay] { Q_EMIT relay.relayed(QVariant()); });
    dialog->open();
    co_await qCoro(&relay, &SignalRelay::relayed);
    const QVariant value = *result;
    co_return value;
}

OrvaneDialogOverlay::OrvaneDialogOverlay(QWidget* host, bool barrierDismissible)
    : QWidget(host), m_host(host), m_barrierDismissible(barrierDismissible)
{
    setObjectName(QStringLiteral("orvaneDialogOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    m_veil = new DialogFadeVeil(this);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_veil->setValue(value.toDouble()); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_closing) {
            finish(m_result);
            return;
        }
        // Faded in: the live widgets show.
        m_veil->uncover();
    });
    if (host) host->installEventFilter(this);
    m_focus = new FocusScope(this);
    placeInHost();
}

OrvaneDialogOverlay::~OrvaneDialogOverlay()
{
    if (m_host) m_host->removeEventFilter(this);
    if (!m_finished) {
        m_finished = true;
        Q_EMIT finished(QVariant());
    }
}

void OrvaneDialogOverlay::setBody(QWidget* body)
{
    if (m_body) m_body->deleteLater();
    m_body = body;
    if (!body) return;
    body->setParent(this);
    body->show();
    placeBody();
}

void OrvaneDialogOverlay::open()
{
    placeInHost();
    QWidget::show();
    KitNavigation::raiseLayer(this);
    veilForFade();
    m_fade->setDirection(QAbstractAnimation::Forward);
    m_fade->start();
    // The focus moves in once the layer is on screen, so Escape reaches it.
    QTimer::singleShot(0, this, [this] {
        if (m_closing || !isVisible()) return;
        // A body that focused one of its fields keeps that focus.
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !isAncestorOf(focused)) setFocus(Qt::OtherFocusReason);
    });
}

void OrvaneDialogOverlay::requestClose(const QVariant& value)
{
    if (m_closing || m_finished) return;
    m_closing = true;
    m_result = value;
    m_fade->setDirection(QAbstractAnimation::Backward);
    if (m_fade->state() != QAbstractAnimation::Running) {
        if (m_fade->currentTime() == 0) {
            // Never faded in (a close before the first frame): nothing to fade.
            finish(m_result);
            return;
        }
        veilForFade();
        m_fade->start();
    }
}

void OrvaneDialogOverlay::veilForFade()
{
    if (!m_host || !isVisible()) return;
    m_veil->hide();
    // Beneath: the host and the layers under this one, as they are now.
    const qreal ratio = devicePixelRatioF();
    QPixmap beneath(size() * ratio);
    beneath.setDevicePixelRatio(ratio);
    beneath.fill(Qt::transparent);
    m_host->render(&beneath, -pos(), QRegion(), QWidget::DrawWindowBackground);
    for (QObject* child : m_host->children()) {
        if (child == this) break;
        auto* layer = qobject_cast<QWidget*>(child);
        if (!layer || !layer->isVisible() || layer->isWindow() || !layer->geometry().intersects(geometry())) continue;
        layer->render(&beneath, layer->pos() - pos(), QRegion(), QWidget::DrawChildren);
    }
    // The body as its first frame shows it: every layout inside it (a scroll
    // area's content too) settled first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPixmap body;
    QPoint bodyAt;
    if (m_body) {
        if (QLayout* layout = m_body->layout()) layout->activate();
        body = QPixmap(m_body->size() * ratio);
        body.setDevicePixelRatio(ratio);
        body.fill(Qt::transparent); // the card's rounded corners
        m_body->render(&body, QPoint(), QRegion(), QWidget::DrawChildren);
        bodyAt = m_body->pos();
    }
    m_veil->cover(std::move(beneath), std::move(body), bodyAt);
    m_veil->setValue(m_fade->currentValue().toDouble());
}

void OrvaneDialogOverlay::finish(const QVariant& value)
{
    if (m_finished) return;
    m_finished = true;
    hide();
    Q_EMIT finished(value);
    deleteLater();
}

bool OrvaneDialogOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize) placeInHost();
    return QWidget::eventFilter(watched, event);
}

void OrvaneDialogOverlay::placeInHost()
{
    if (!m_host) return;
    const QRect area = m_host->rect();
    setGeometry(0, kTopInset, area.width(), std::max(0, area.height() - kTopInset));
}

void OrvaneDialogOverlay::placeBody()
{
    if (!m_body) return;
    const int available = std::max(0, width() - 2 * kSideMargin);
    const int maxWidth = std::min({kMaxBodyWidth, available, m_body->maximumWidth()});
    const int bodyWidth = std::clamp(m_body->sizeHint().width(), std::min(kMinBodyWidth, maxWidth), maxWidth);
    const int wanted = m_body->hasHeightForWidth() ? m_body->heightForWidth(bodyWidth) : m_body->sizeHint().height();
    const int bodyHeight = std::min(wanted, std::max(0, height() - 2 * kSideMargin));
    m_body->setGeometry((width() - bodyWidth) / 2, (height() - bodyHeight) / 2, bodyWidth, bodyHeight);
}

void OrvaneDialogOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBody();
    if (m_veil->isVisible()) m_veil->setGeometry(rect());
}

void OrvaneDialogOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.54 * 255)));
}

void OrvaneDialogOverlay::mousePressEvent(QMouseEvent* event)
{
    // The barrier takes every click, so nothing beneath reacts.
    m_pressOnBarrier = !(m_body && m_body->geometry().contains(event->position().toPoint()));
    event->accept();
}

void OrvaneDialogOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const bool onBarrier = !(m_body && m_body->geometry().contains(event->position().toPoint()));
    if (m_pressOnBarrier && onBarrier && m_barrierDismissible) requestClose();
    m_pressOnBarrier = false;
}

void OrvaneDialogOverlay::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void OrvaneDialogOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_barrierDismissible) {
        requestClose();
        event->accept();
        return;
    }
    event->ignore();
}
