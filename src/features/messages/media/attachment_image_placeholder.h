#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The image-shaped face of an image attachment that is not previewed: its
// BlurHash (or an image symbol) with a "Tap to load" pill; a tap previews it.
class AttachmentImagePlaceholder : public QWidget
{
public:
    AttachmentImagePlaceholder(std::optional<QString> blurhash, double aspect, QString label,
                               std::function<void()> onTap, QWidget* parent);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_blur;
    double m_aspect;
    QString m_label;
    std::function<void()> m_onTap;
};
