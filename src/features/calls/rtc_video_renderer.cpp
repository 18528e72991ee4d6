#include "features/calls/rtc_video_renderer.h"

void RtcVideoRenderer::showFrame(const QImage& frame)
{
    if (m_released) return;
    m_frame = frame;
    ++m_frameCount;
    Q_EMIT frameChanged();
}

void RtcVideoRenderer::release()
{
    if (m_released) return;
    m_released = true;
    m_frame = QImage();
    Q_EMIT frameChanged();
}
