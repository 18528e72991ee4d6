/*
 * Acts as a plain button whose picture is a StickerImage child, while the tile itself paints only
 * the rounded ground and the tint for hover and press. The child lets the mouse through, so hover,
 * press and click all arrive at the tile.
 */
#include "features/stickers/sticker_tile.h"

#include "features/messages/stickers/sticker_image.h"
#include "ui/kit_style.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kTileInset = 4;
constexpr qreal kTileRadius = 8;
} // namespace

StickerTile::StickerTile(const QString& fileHash, const QString& fileType, bool framed, QWidget* parent)
    : QAbstractButton(parent), m_framed(framed)
{
    setObjectName(QStringLiteral("stickerTile"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    m_image = new StickerImage(fileHash, fileType, this);
    // The press belongs to the tile, not to the picture.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

StickerTile::StickerTile(const StickerItem& sticker, QWidget* parent)
    : StickerTile(sticker.fileHash, sticker.fileType, true, parent)
{
    setToolTip(sticker.displayName());
}

void StickerTile::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // No layout is used, so the picture has to follow each change of size here: a tile of 72 px
    // gives it the 64 px from 4 to 67.
    m_image->setGeometry(rect().adjusted(kTileInset, kTileInset, -kTileInset, -kTileInset));
}

void StickerTile::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void StickerTile::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void StickerTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
    if (m_framed) {
        painter.fillPath(shape, KitStyle::mix(KitStyle::color(this, KitRole::surfaceContainerLow),
                                              KitStyle::color(this, KitRole::surfaceContainerHigh), 0.5));
    }
    // A press wins over hover, with 12 % ink against 6 %. Children are painted after their parent,
    // so the tint lies behind the picture.
    if (isDown() || m_hovered) {
        const QColor ink = KitStyle::color(this, KitRole::onSurface);
        painter.fillPath(shape, KitStyle::withAlpha(ink, isDown() ? 0.12 : 0.06));
    }
}
