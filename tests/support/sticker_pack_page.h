#pragma once
// The user's own sticker packs as tests reach them: a file dialog that answers
// with a prepared picture, packs made straight through the API, and the list
// page opened through the router.
#include "api/ov_api_client.h"
#include "features/stickers/my_sticker_packs_screen.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/api_test_environment.h"

#include <QFile>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <optional>

namespace packpage {

// A one-pixel GIF.
inline QByteArray gifBytes()
{
    static const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                          0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                          0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                          0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline qint64 signedInUid()
{
    return AuthState::instance().uid().value_or(0);
}

inline QString signedInPassword()
{
    return AuthState::instance().password().value_or(QString());
}

// The signed-in user's pack with that prefix, as the server has it now.
inline std::optional<StickerPack> createdPack(const QString& prefix)
{
    const QList<StickerPack> packs = ApiTestEnvironment::wait(OvApiClient::instance().stickers().getCreatedStickerPacks(
                                                                  signedInUid(), signedInPassword()))
                                         .value();
    for (const StickerPack& pack : packs) {
        if (pack.prefix == prefix) return pack;
    }
    return std::nullopt;
}

// A new pack of the signed-in user with the given stickers (slugs), each a
// one-pixel GIF.
inline std::optional<StickerPack> makePack(const QString& name, const QString& prefix, const QStringList& slugs)
{
    OvApiClient& client = OvApiClient::instance();
    const qint64 uid = signedInUid();
    const QString password = signedInPassword();
    QCoro::waitFor(client.stickers().createStickerPack(uid, password, name, prefix, QStringLiteral("Made in a test")));
    const std::optional<StickerPack> pack = createdPack(prefix);
    if (!pack) return std::nullopt;
    for (const QString& slug : slugs) {
        // Each picture differs from the others by its last byte of comment-free padding.
        QByteArray bytes = gifBytes();
        bytes.append(slug.toUtf8());
        const std::optional<OvJson> reply = QCoro::waitFor(client.stickers().uploadSticker(
            uid, password, slug + QStringLiteral(".gif"), QString::fromLatin1(bytes.toBase64())));
        if (!reply || !reply->contains("hash")) return std::nullopt;
        const QString hash = fromStd((*reply)["hash"].get<std::string>());
        QCoro::waitFor(client.stickers().createStickerItem(uid, password, pack->id, slug, hash));
    }
    return createdPack(prefix);
}

template <typename T>
T* shown(QWidget& root)
{
    for (T* widget : root.findChildren<T*>()) {
        if (widget->isVisible()) return widget;
    }
    return nullptr;
}

// Pushes "/stickers/mine" and waits until its first load is over.
inline MyStickerPacksScreen* openMine(OrvaneApp& app)
{
    QCoro::Task<QVariant> pushed = app.router()->push(QStringLiteral("/stickers/mine"));
    Q_UNUSED(pushed)
    MyStickerPacksScreen* screen = nullptr;
    const bool loaded = QTest::qWaitFor(
        [&] {
            screen = shown<MyStickerPacksScreen>(app);
            return screen && screen->state() != MyStickerPacksScreen::State::loading;
        },
        10000);
    return loaded ? screen : nullptr;
}

} // namespace packpage
