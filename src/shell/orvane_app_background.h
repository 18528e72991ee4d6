#pragma once

#include <QImage>
#include <QWidget>

// The background image behind every page: the surface colour, over it the
// surface at 85 % and the image scaled to cover the window at 20 %, blended
// in the darken mode. Hidden while no image is set.
class OrvaneAppBackground : public QWidget
{
    Q_OBJECT
public:
    explicit OrvaneAppBackground(QWidget* parent = nullptr);

    // The largest size the picture is decoded at.
    static constexpr QSize kDecodedBounds{3840, 2160};

    // An empty path removes the layer; a file that cannot be read (missing,
    // not a picture, too large) shows the plain surface.
    void setImagePath(const QString& path);
    QString imagePath() const { return m_path; }
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_path;
    QImage m_image;
};
