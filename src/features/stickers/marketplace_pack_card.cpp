/*
 * Builds the card for one market pack: an optional preview strip on top, and below it a row with
 * icon, texts and toggle button. Everything is laid out once in the constructor from the copied
 * pack and the owned flag. The button only runs the caller's callback; the card never changes its
 * own flag or label, so showing the new state takes a new card.
 */
#include "features/stickers/marketplace_pack_card.h"

#include "base/app_localizations.h"
#include "features/messages/stickers/sticker_image.h"
#include "features/stickers/sticker_market_glyphs.h"
#include "ui/elided_label.h"
#include "ui/kit_button.h"
#include "ui/kit_icon.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int kMarketStripHeight = 80;
constexpr int kMarketStripPadding = 12;
constexpr int kMarketSlotGap = 8;
constexpr int kMarketIconBox = 44;

// Muted text takes its colour from the parent's style when the label is made; other text keeps the
// default colour and becomes semi-bold.
ElidedLabel* marketCardLabel(const QString& text, bool muted, QWidget* parent)
{
    auto* label = new ElidedLabel(parent);
    label->setText(text);
    if (muted) {
        label->setColor(KitStyle::color(parent, KitRole::onSurfaceVariant));
    } else {
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    return label;
}

} // namespace

MarketplacePackCard::MarketplacePackCard(const StickerPack& pack, bool owned, std::function<void()> onToggle,
                                         QWidget* parent)
    : RoundedPanel(KitRole::surfaceContainerHighest, 16, parent), m_pack(pack), m_owned(owned)
{
    setObjectName(QStringLiteral("marketPackCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    // Without stickers buildStrip is not called, so m_strip stays null and both preview lists stay
    // empty.
    if (!m_pack.stickers.isEmpty()) column->addWidget(buildStrip());

    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(buildIcon(), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_name = marketCardLabel(m_pack.name, false, this);
    m_name->setObjectName(QStringLiteral("marketPackName"));
    texts->addWidget(m_name);
    if (!m_pack.description.isEmpty()) {
        m_description = marketCardLabel(m_pack.description, true, this);
        m_description->setObjectName(QStringLiteral("marketPackDescription"));
        texts->addWidget(m_description);
    }
    // The stretch gives the texts all spare width, which pushes the button to the right edge.
    row->addLayout(texts, 1);

    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Text and glyph both follow the owned flag and name the action a click asks for, not the
    // present state.
    m_toggle = new KitButton(KitButton::Kind::tonal,
                             owned ? l10n.stickerMarketRemovePack() : l10n.stickerMarketAddPack(), false, this);
    m_toggle->setObjectName(QStringLiteral("marketPackToggle"));
    m_toggle->setLeadingIcon(
        stickerMarketIcon(owned ? StickerMarketGlyph::remove : StickerMarketGlyph::add, KitRole::onSecondaryContainer));
    m_toggle->setIconSize(QSize(18, 18));
    connect(m_toggle, &KitButton::clicked, this, [onToggle = std::move(onToggle)] {
        // Calling an empty std::function throws, so a card made without a callback ignores the
        // click.
        if (onToggle) onToggle();
    });
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // The fixed vertical policy holds the card at the height its content asks for when the
    // surrounding layout has room to spare.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QWidget* MarketplacePackCard::buildStrip()
{
    auto* strip = new RoundedPanel(KitRole::surfaceContainerHigh, 12, this);
    strip->setObjectName(QStringLiteral("marketPackPreview"));
    strip->setFixedHeight(kMarketStripHeight);
    auto* slots = new QHBoxLayout(strip);
    slots->setContentsMargins(kMarketStripPadding, kMarketStripPadding, kMarketStripPadding, kMarketStripPadding);
    slots->setSpacing(kMarketSlotGap);
    // 80 - 2 * 12 = 56, so a square slot exactly fills the strip between its paddings.
    const int side = kMarketStripHeight - 2 * kMarketStripPadding;
    // Runs over the slots, not the stickers, so the strip has the same shape for each pack. Two
    // stickers give two pictures and two placeholders; six give four pictures, and the last two
    // are not shown.
    for (int i = 0; i < kPreviewSlots; ++i) {
        auto* slot = new RoundedPanel(KitRole::surfaceContainerLow, 8, strip);
        slot->setFixedSize(side, side);
        auto* inside = new QVBoxLayout(slot);
        inside->setContentsMargins(0, 0, 0, 0);
        if (i < m_pack.stickers.size()) {
            const StickerItem& sticker = m_pack.stickers.at(i);
            auto* image = new StickerImage(sticker.fileHash, sticker.fileType, slot);
            image->setObjectName(QStringLiteral("marketPackPreviewImage"));
            inside->addWidget(image);
            m_previews << image;
        } else {
            auto* faint =
                new KitIcon(stickerMarketIcon(StickerMarketGlyph::sticker), 20, KitRole::onSurfaceVariant, slot);
            faint->setObjectName(QStringLiteral("marketPackPreviewPlaceholder"));
            faint->setOpacity(0.3);
            inside->addWidget(faint, 0, Qt::AlignCenter);
            m_placeholders << faint;
        }
        slots->addWidget(slot);
    }
    // Takes up the leftover width so that the slots stay together on the left.
    slots->addStretch(1);
    m_strip = strip;
    return strip;
}

QWidget* MarketplacePackCard::buildIcon()
{
    auto* box = new RoundedPanel(KitRole::surfaceContainerLow, 10, this);
    box->setObjectName(QStringLiteral("marketPackIcon"));
    box->setFixedSize(kMarketIconBox, kMarketIconBox);
    auto* stack = new QStackedLayout(box);
    auto* fallback = new QWidget(box);
    auto* fallbackLayout = new QVBoxLayout(fallback);
    fallbackLayout->setContentsMargins(0, 0, 0, 0);
    fallbackLayout->addWidget(
        new KitIcon(stickerMarketIcon(StickerMarketGlyph::sticker), 24, KitRole::onSurfaceVariant, fallback), 0,
        Qt::AlignCenter);
    // Added first, which makes it the stack's current page. It therefore stays visible when the
    // pack has no icon.
    stack->addWidget(fallback);
    // A missing hash and an empty one are treated alike: no picture is created.
    if (m_pack.iconHash && !m_pack.iconHash->isEmpty()) {
        auto* icon = new StickerImage(*m_pack.iconHash, QStringLiteral("unknown"), box);
        icon->setObjectName(QStringLiteral("marketPackIconImage"));
        stack->addWidget(icon);
        // Adding a second page does not switch to it, so the picture has to be made current
        // explicitly.
        stack->setCurrentWidget(icon);
        // A picture that cannot be had shows the sticker symbol instead.
        connect(icon, &StickerImage::phaseChanged, box, [stack, fallback](StickerImage::Phase phase) {
            // Only a failure switches the page, and nothing switches back afterwards. With the box
            // as context, the connection ends when the box is destroyed.
            if (phase == StickerImage::Phase::failed) stack->setCurrentWidget(fallback);
        });
    }
    return box;
}
