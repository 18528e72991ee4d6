/*
 * Keeps a hash for finding stickers and a list for their age; both must hold the same codes.
 */
#include "features/messages/stickers/sticker_lookup_cache.h"

StickerLookupCache& StickerLookupCache::instance()
{
    static StickerLookupCache cache;
    return cache;
}

std::optional<StickerItem> StickerLookupCache::get(const QString& code)
{
    const auto it = m_items.constFind(code);
    if (it == m_items.constEnd()) return std::nullopt;
    // Copied first, because remember() removes the entry that the iterator points to.
    const StickerItem item = *it;
    remember(code, item);
    return item;
}

void StickerLookupCache::remember(const QString& code, const StickerItem& item)
{
    m_order.removeAll(code);
    m_items.remove(code);
    // The code itself is already out, so refreshing a known one evicts nothing.
    while (m_order.size() >= kCapacity)
        m_items.remove(m_order.takeFirst());
    m_items.insert(code, item);
    m_order.append(code);
}

void StickerLookupCache::clear()
{
    m_items.clear();
    m_order.clear();
}
