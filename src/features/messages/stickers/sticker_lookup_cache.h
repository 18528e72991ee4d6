#pragma once

#include "models/sticker_records.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The program-wide memory of sticker-code lookups: at most 200 codes, the
// least recently used dropped first. Only successful lookups enter it.
class StickerLookupCache
{
public:
    static constexpr int kCapacity = 200;
    static StickerLookupCache& instance();
    // The sticker of a code; a hit becomes the most recently used entry.
    std::optional<StickerItem> get(const QString& code);
    void remember(const QString& code, const StickerItem& item);
    bool contains(const QString& code) const { return m_items.contains(code); }
    QStringList codesOldestFirst() const { return m_order; }
    int size() const { return static_cast<int>(m_order.size()); }
    void clear();

private:
    QHash<QString, StickerItem> m_items;
    QStringList m_order; // least recently used first
};
