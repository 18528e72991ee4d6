/*
 * Draws a checkable chip with a pack's icon and name. The icon is a child widget at a fixed place,
 * while the frame, the background and the name are painted by the chip, so the constructor,
 * sizeHint() and paintEvent() must use the same constants.
 */
#include "features/stickers/sticker_pack_chip.h"

#include "features/messages/stickers/sticker_image.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kChipIcon = 20;
constexpr int kChipHeight = 32;
constexpr int kChipPadding = 10;
constexpr int kChipGap = 6;
} // namespace

StickerPackChip::StickerPackChip(const StickerPack& pack, QWidget* parent) : QAbstractButton(parent), m_name(pack.name)
{
    setObjectName(QStringLiteral("stickerPackChip"));
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(pack.name);
    std::optional<QString> iconHash = pack.iconHash;
    // Falls back to the first sticker's file when the pack has no icon hash or an empty one; a
    // pack without stickers either ends up with the symbol.
    if ((!iconHash || iconHash->isEmpty()) && !pack.stickers.isEmpty()) iconHash = pack.stickers.first().fileHash;
    if (iconHash && !iconHash->isEmpty()) {
        m_icon = new StickerImage(*iconHash, QStringLiteral("unknown"), this);
    } else {
        m_icon = new KitIcon(Symbols::icon({"music_note"}), kChipIcon, KitRole::onSurfaceVariant, this);
    }
    // Lets clicks on the icon reach the chip beneath; otherwise the child widget would receive
    // them first.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Centred in the chip's height: (32 - 20) / 2 puts the top at 6.
    m_icon->setGeometry(kChipPadding, (kChipHeight - kChipIcon) / 2, kChipIcon, kChipIcon);
}

QSize StickerPackChip::sizeHint() const
{
    // A long name is capped: at 200 px it counts as 140, so the width is 10 + 20 + 6 + 140 + 10 +
    // 2 = 188.
    const int text = std::min(kMaxNameWidth, QFontMetrics(font()).horizontalAdvance(m_name));
    return {kChipPadding + kChipIcon + kChipGap + text + kChipPadding + 2, kChipHeight};
}

void StickerPackChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 8, 8);
    if (isChecked()) {
        painter.fillPath(shape, KitStyle::color(this, KitRole::secondaryContainer));
    } else {
        painter.setPen(KitStyle::color(this, KitRole::outlineVariant));
        painter.drawPath(shape);
    }
    // The pressed tint goes over either look, before the name is drawn, so the text is not tinted.
    if (isDown()) painter.fillPath(shape, KitStyle::withAlpha(KitStyle::color(this, KitRole::onSurface), 0.1));
    const int left = kChipPadding + kChipIcon + kChipGap;
    const QRect textRect(left, 0, width() - left - kChipPadding, height());
    painter.setPen(KitStyle::color(this, isChecked() ? KitRole::onSecondaryContainer : KitRole::onSurface));
    // A name wider than the space left, such as one capped by sizeHint(), ends in an ellipsis.
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(m_name, Qt::ElideRight, textRect.width()));
}
