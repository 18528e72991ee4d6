#pragma once

#include "ui/kit_glyphs.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

// A circular avatar of a given radius: the image behind imageUrl, decoded at
// the size it is drawn at, or a person symbol on the primary-container colour
// when there is no address. An address that fails to load leaves the plain
// circle, or the caller's own fallback icon when it named one. Emits
// clicked() when tapped (a pointing cursor only while someone listens is up to
// the owner).
class ProfilePictureWidget : public QWidget
{
    Q_OBJECT
public:
    ProfilePictureWidget(std::optional<QString> imageUrl, qreal radius, QWidget* parent = nullptr);

    void setImageUrl(const std::optional<QString>& imageUrl);
    // The icon drawn without a picture (a person unless set). A caller that sets
    // its own also gets it when the picture cannot be loaded: a forum has an
    // avatar address whether or not it has a picture.
    void setFallbackGlyph(KitGlyph glyph);
    // Whether the fallback icon is drawn (no address, or a named fallback whose picture failed).
    bool showsFallback() const { return !m_url || (m_failed && m_fallbackOnFailure); }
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
    KitGlyph m_fallback = KitGlyph::person;
    bool m_fallbackOnFailure = false;
    bool m_failed = false;
};
