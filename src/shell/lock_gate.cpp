/*
 * Switches between protected content and lock screen as LockService changes. Each change runs
 * rebuild(), which compares the lock state with the child widgets present and replaces them only
 * if they disagree. On unlocking, a picture of the lock screen is taken before it goes, the
 * content is built beneath, and the picture fades out on top. The children are held in guarded
 * pointers because they are deleted later, through the event loop.
 */
#include "shell/lock_gate.h"

#include "shell/lock_screen.h"
#include "shell/lock_service.h"

#include <QEasingCurve>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>

namespace {

// The outgoing lock screen as a picture, fading out over the new content.
class FadeLayer : public QWidget
{
public:
    FadeLayer(const QPixmap& picture, QWidget* parent) : QWidget(parent), m_picture(picture)
    {
        // Clicks during the fade go through the picture to the new content.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
    double m_opacity = 1.0;
};

} // namespace

LockGate::LockGate(ContentFactory buildContent, QWidget* parent)
    : QWidget(parent), m_buildContent(std::move(buildContent))
{
    connect(&LockService::instance(), &LockService::changed, this, &LockGate::rebuild);
    // The signal reports only later changes, so the initial state has to be built here.
    rebuild();
}

bool LockGate::isFading() const
{
    return !m_fadeLayer.isNull();
}

void LockGate::dispose(QWidget* widget)
{
    if (!widget) return;
    // Gone from view at once; deleted on the next loop turn, so a handler of the
    // widget that caused the switch (a "Lock" button) can still return safely.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void LockGate::rebuild()
{
    const bool locked = LockService::instance().isLocked();
    if (locked) {
        // The service may signal a change that leaves the lock state alone; the existing screen,
        // with any typed text, is then kept.
        if (m_lockScreen) return;
        // Locking again in mid-fade drops the picture at once; its animation is a child of the
        // layer and goes with it.
        if (m_fadeLayer) dispose(m_fadeLayer);
        dispose(m_content);
        // The guarded pointer would clear itself only on deletion. Cleared now, it makes an unlock
        // in the same loop turn build new content instead of keeping the widget about to be
        // deleted.
        m_content = nullptr;
        m_lockScreen = new LockScreen(this);
        m_lockScreen->setGeometry(rect());
        m_lockScreen->show();
        return;
    }
    if (m_content && !m_lockScreen) return;
    QPixmap outgoing;
    if (m_lockScreen) {
        // The picture must be taken before dispose() hides and detaches the screen. A zero
        // duration or a hidden gate leaves it null, and the content appears without a fade.
        if (m_fadeMs > 0 && isVisible()) outgoing = m_lockScreen->grab();
        dispose(m_lockScreen);
        m_lockScreen = nullptr;
    }
    if (!m_content && m_buildContent) {
        m_content = m_buildContent(this);
        if (m_content) {
            m_content->setObjectName(QLatin1String(kContentKey));
            m_content->setGeometry(rect());
            m_content->show();
        }
    }
    if (!outgoing.isNull()) startFade(outgoing);
}

void LockGate::startFade(const QPixmap& outgoing)
{
    auto* layer = new FadeLayer(outgoing, this);
    layer->setGeometry(rect());
    layer->show();
    layer->raise();
    m_fadeLayer = layer;
    auto* animation = new QVariantAnimation(layer);
    animation->setDuration(m_fadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, layer, [layer](const QVariant& value) {
        static const QEasingCurve out(QEasingCurve::OutCubic);
        // The animation value runs evenly and the curve is applied here: at half time OutCubic
        // gives 0.875, so the picture is already down to an opacity of 0.125.
        layer->setOpacity(1.0 - out.valueForProgress(value.toDouble()));
    });
    connect(animation, &QVariantAnimation::finished, this, [this, layer] {
        // A newer fade may have taken the pointer over; only the layer still recorded there may
        // clear it.
        if (m_fadeLayer == layer) m_fadeLayer = nullptr;
        layer->deleteLater();
    });
    animation->start();
}

void LockGate::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The gate has no layout, so the children follow its size only through this loop.
    for (QWidget* child : {static_cast<QWidget*>(m_content), static_cast<QWidget*>(m_lockScreen), m_fadeLayer.data()}) {
        if (child) child->setGeometry(rect());
    }
}
