#pragma once

#include <QImage>
#include <QObject>

// The latest picture of one video (the local capture or the other side). The
// peer hands it frames on the interface thread; previews repaint from it.
class RtcVideoRenderer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QImage frame() const { return m_frame; }
    qint64 frameCount() const { return m_frameCount; }

    void showFrame(const QImage& frame);
    // Released with its peer: the picture is dropped and no frame comes any more.
    void release();
    bool isReleased() const { return m_released; }

Q_SIGNALS:
    void frameChanged();

private:
    QImage m_frame;
    qint64 m_frameCount = 0;
    bool m_released = false;
};
