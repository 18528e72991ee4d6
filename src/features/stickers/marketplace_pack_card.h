#pragma once

#include "features/stickers/rounded_panel.h"
#include "models/sticker_records.h"

#include <QList>

#include <functional>

class ElidedLabel;
class KitButton;
class KitIcon;
class StickerImage;

// One pack of the market: a strip of its first four stickers (faint
// placeholders fill the rest; no strip for a pack without stickers), its icon,
// name and description, and a button that adds it to the collection or takes
// it out.
class MarketplacePackCard : public RoundedPanel
{
    Q_OBJECT
public:
    static constexpr int kPreviewSlots = 4;

    MarketplacePackCard(const StickerPack& pack, bool owned, std::function<void()> onToggle, QWidget* parent = nullptr);

    const StickerPack& pack() const { return m_pack; }
    bool isOwned() const { return m_owned; }
    // Null for a pack without stickers.
    QWidget* previewStrip() const { return m_strip; }
    const QList<StickerImage*>& previewImages() const { return m_previews; }
    const QList<KitIcon*>& previewPlaceholders() const { return m_placeholders; }
    ElidedLabel* nameLabel() const { return m_name; }
    ElidedLabel* descriptionLabel() const { return m_description; } // null when there is none
    KitButton* toggleButton() const { return m_toggle; }

private:
    QWidget* buildStrip();
    QWidget* buildIcon();

    StickerPack m_pack;
    bool m_owned;
    QWidget* m_strip = nullptr;
    QList<StickerImage*> m_previews;
    QList<KitIcon*> m_placeholders;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_description = nullptr;
    KitButton* m_toggle = nullptr;
};
