#pragma once

#include "features/messages/stickers/recent_stickers.h"
#include "features/messages/stickers/sticker_image.h"
#include "features/messages/stickers/sticker_inline_store.h"
#include "features/messages/stickers/sticker_loader.h"
#include "features/messages/stickers/sticker_lookup_cache.h"
#include "support/login_test_fixture.h"

#include <QTest>

#include <memory>

namespace stickertest {

// The test server's seeded packs, made on its first sticker request.
inline const QString kCatsPack = QStringLiteral("1001");  // "cats": wave, sleep, hungry
inline const QString kBlobPack = QStringLiteral("1002");  // "blob": yes, no
inline const QString kLightPack = QStringLiteral("1003"); // "light": beam

// Alice signed in on the local test server with an empty recent list and the
// packs given collected, in that order; the collection holder loaded.
class Fixture
{
public:
    bool start(const QStringList& ownedPacks)
    {
        login = std::make_unique<LoginFixture>();
        if (!login->start() || login->signIn()) return false;
        StickerDownloadSlots::instance().resetForTests();
        StickerLookupCache::instance().clear();
        StickerInlineStore::instance().clear();
        SettingsService::instance().setValue(RecentStickers::kStoreKey, QString());
        RecentStickers::instance().refresh();
        for (const QString& pack : ownedPacks) {
            if (!setOwned(pack, true)) return false;
        }
        return reloadPacks();
    }

    bool setOwned(const QString& packId, bool owned)
    {
        return QCoro::waitFor(OvApiClient::instance().stickers().setStickerOwnership(
            login->aliceUid, QString::fromLatin1(LoginFixture::kPassword), packId, owned));
    }

    bool reloadPacks()
    {
        QCoro::waitFor(MyStickerPacks::instance().refresh());
        return MyStickerPacks::instance().state() == MyStickerPacks::State::data;
    }

    std::unique_ptr<LoginFixture> login;
};

} // namespace stickertest
