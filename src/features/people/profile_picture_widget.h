#pragma once

#include <QPixmap>
#include <QWidget>

#include <optional>

// A circular avatar of a given radius: the image behind imageUrl, decoded at
// the size it is drawn at, or a person symbol on the primary-container colour
// when there is no address. An address that fails to load leaves the plain
// circle. Emits clicked() when tapped (a pointing cursor only while someone
// listens is up to the owner).
class ProfilePictureWidget : public QWidget
{
    Q_OBJECT
public:
    ProfilePictureWidget(std::optional<QString> imageUrl, qreal radius, QWidget* parent = nullptr);

    void setImageUrl(const std::optional<QString>& imageUrl);
    std::optional<QString> imageUrl() const { return m_url; }
    qreal radius() const { return m_radius; }
    bool hasImage() const { return !m_image.isNull(); }

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void load();

    std::optional<QString> m_url;
    qreal m_radius;
    QPixmap m_image;
    quint64 m_generation = 0;
};
