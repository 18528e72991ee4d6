#pragma once

#include <QPointer>
#include <QWidget>

class RtcVideoRenderer;

// Shows one renderer's picture scaled to cover the whole widget (what does not
// fit is cropped), not mirrored, with fast scaling. Black while there is no picture.
class RtcVideoPreview : public QWidget
{
    Q_OBJECT
public:
    explicit RtcVideoPreview(RtcVideoRenderer* renderer, QWidget* parent = nullptr);

    RtcVideoRenderer* renderer() const;
    // The part of a picture of the given size that covers an area of the given size.
    static QRect coverSource(const QSize& picture, const QSize& area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<RtcVideoRenderer> m_renderer;
};
