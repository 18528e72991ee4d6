#pragma once

#include "base/ov_json.h"
#include "models/sticker_records.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// One recently used sticker.
struct RecentStickerItem {
    QString packId;
    QString packPrefix;
    QString stickerId;
    QString stickerSlug;
    QString fileHash;
    QString fileType;
    QDateTime lastUsed; // local time

    OvJson toJson() const;
    // Throws std::invalid_argument unless all seven values are texts and the
    // time parses.
    static RecentStickerItem fromJson(const OvJson& object);
};

// The recently used stickers, most recent first, at most 30, one entry per
// (pack, sticker); kept in the preferences under "recent_stickers".
class RecentStickers : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLimit = 30;
    static inline const QString kStoreKey = QStringLiteral("recent_stickers");

    static RecentStickers& instance();
    const QList<RecentStickerItem>& items() const { return m_items; }
    // Records a use: published at once, then written.
    void recordUsage(const StickerPack& pack, const StickerItem& sticker);
    // Reads the stored list again.
    void refresh();
    // The stored list; empty when anything about it is unreadable.
    static QList<RecentStickerItem> loadFromStorage();

Q_SIGNALS:
    void changed();

private:
    RecentStickers();
    QList<RecentStickerItem> m_items;
};

// The sticker packs the signed-in user collected, in their order. Loaded again
// whenever the sign-in state changes; empty and without a request while
// signed out.
class MyStickerPacks : public QObject
{
    Q_OBJECT
public:
    enum class State { loading, data, error };
    static MyStickerPacks& instance();
    State state() const { return m_state; }
    const QList<OwnedStickerPack>& packs() const { return m_packs; }
    QString error() const { return m_error; }
    QCoro::Task<void> refresh();

Q_SIGNALS:
    void changed();

private:
    MyStickerPacks();
    QCoro::Task<void> build();

    State m_state = State::loading;
    QList<OwnedStickerPack> m_packs;
    QString m_error;
    quint64 m_generation = 0;
};
