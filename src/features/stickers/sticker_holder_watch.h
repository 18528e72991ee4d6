#pragma once

// Keeps a sticker state holder watched while it lives. The first watcher
// after none makes the holder load again: the collected packs are fetched
// anew (a pending load is reused), the recent stickers are read again from
// the preferences. Further watchers share what is there.
class StickerHolderWatch
{
public:
    enum class Holder { collectedPacks, recentStickers };

    explicit StickerHolderWatch(Holder holder);
    ~StickerHolderWatch();
    StickerHolderWatch(const StickerHolderWatch&) = delete;
    StickerHolderWatch& operator=(const StickerHolderWatch&) = delete;

    static int watchers(Holder holder);

private:
    Holder m_holder;
};
