#include "features/calls/rtc_video_preview.h"

#include "features/calls/rtc_video_renderer.h"

#include <QPainter>

RtcVideoPreview::RtcVideoPreview(RtcVideoRenderer* renderer, QWidget* parent) : QWidget(parent), m_renderer(renderer)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (renderer) connect(renderer, &RtcVideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
}

RtcVideoRenderer* RtcVideoPreview::renderer() const
{
    return m_renderer.data();
}

QRect RtcVideoPreview::coverSource(const QSize& picture, const QSize& area)
{
    if (picture.isEmpty() || area.isEmpty()) return {};
    // Scale so that both sides cover the area, then keep the centred part.
    const qreal scale = std::max(qreal(area.width()) / picture.width(), qreal(area.height()) / picture.height());
    const int width = std::min(picture.width(), qRound(area.width() / scale));
    const int height = std::min(picture.height(), qRound(area.height() / scale));
    return {(picture.width() - width) / 2, (picture.height() - height) / 2, width, height};
}

void RtcVideoPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_renderer) return;
    const QImage frame = m_renderer->frame();
    const QRect source = coverSource(frame.size(), size());
    if (source.isEmpty()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), frame, source);
}
