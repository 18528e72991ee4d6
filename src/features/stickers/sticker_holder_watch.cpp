/*
 * Counts the live watches of each holder and starts a load when a count rises from zero.
 */
#include "features/stickers/sticker_holder_watch.h"

#include "features/messages/stickers/recent_stickers.h"

namespace {
int& holderWatchCount(StickerHolderWatch::Holder holder)
{
    static int packs = 0;
    static int recent = 0;
    return holder == StickerHolderWatch::Holder::collectedPacks ? packs : recent;
}
} // namespace

StickerHolderWatch::StickerHolderWatch(Holder holder) : m_holder(holder)
{
    // Counts up even when it returns early, to match the destructor's decrement.
    if (holderWatchCount(holder)++ > 0) return;
    if (holder == Holder::recentStickers) {
        RecentStickers::instance().refresh();
        return;
    }
    MyStickerPacks& packs = MyStickerPacks::instance();
    if (packs.state() != MyStickerPacks::State::loading) {
        // A QCoro task starts at once and runs on after its Task object is gone, so dropping it
        // does not cancel the load.
        QCoro::Task<void> reload = packs.refresh();
        Q_UNUSED(reload)
    }
}

StickerHolderWatch::~StickerHolderWatch()
{
    --holderWatchCount(m_holder);
}

int StickerHolderWatch::watchers(Holder holder)
{
    return holderWatchCount(holder);
}
