/*
 * Checks how a sticker gets from a code typed in a message to a picture: finding codes in text,
 * looking them up, downloading, caching and drawing. The text, key and SVG checks are plain calls
 * over data rows, while the download and picture tests talk to a test server and run the event
 * loop until a result arrives. Slots, lookup cache, inline store and file cache are process-wide
 * singletons, so init() resets them before a test and cleanup() lets go of the cache folder
 * afterwards.
 */
#include "api/ip_override_service.h"
#include "api/ov_api_client.h"
#include "features/messages/stickers/lottie_animation.h"
#include "features/messages/stickers/recent_stickers.h"
#include "features/messages/stickers/sticker_image.h"
#include "features/messages/stickers/sticker_inline_store.h"
#include "features/messages/stickers/sticker_loader.h"
#include "features/messages/stickers/sticker_lookup_cache.h"
#include "features/messages/stickers/sticker_patterns.h"
#include "features/messages/stickers/sticker_state.h"
#include "models/settings_service.h"
#include "storage/sticker_cache.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"
#include "test_server.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives the hash under which the test server offers a seeded sticker. For cats and wave it is the
// SHA-256 of "sticker:cats:wave" as 64 lower-case hex characters.
QString seededHash(const QString& prefix, const QString& slug)
{
    return QString::fromLatin1(QCryptographicHash::hash((QStringLiteral("sticker:") + prefix + u':' + slug).toUtf8(),
                                                        QCryptographicHash::Sha256)
                                   .toHex());
}

// Builds a gzip stream out of what qCompress makes, which is zlib format with another header and
// checksum. The deflate data is cut out and put between a gzip header and a trailer of CRC-32 and
// length.
QByteArray gzip(const QByteArray& data)
{
    quint32 table[256];
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    // The checksum starts with all bits set and is inverted at the end; without either step a gzip
    // reader rejects it.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
    // qCompress puts a four-byte length before the zlib stream, which is no part of either format.
    const QByteArray zlib = qCompress(data, 9).mid(4);
    // The length is passed because the header holds zero bytes, where a plain C string would end.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    // Drops the two-byte zlib header and the four-byte Adler-32 at the end, six bytes together,
    // which leaves the bare deflate data.
    out.append(zlib.mid(2, zlib.size() - 6));
    // Both trailer fields go out lowest byte first: a length of 258, or 0x0102, becomes 02 01 00
    // 00.
    for (const quint32 value : {crc, static_cast<quint32>(data.size())})
        for (int shift = 0; shift < 32; shift += 8)
            out.append(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

StickerPack pack(const QString& id, const QString& prefix)
{
    StickerPack p;
    p.id = id;
    p.prefix = prefix;
    return p;
}

StickerItem sticker(const QString& id, const QString& slug = QStringLiteral("s"))
{
    StickerItem s;
    s.id = id;
    s.slug = slug;
    s.fileHash = QStringLiteral("h") + id;
    s.fileType = QStringLiteral("png");
    return s;
}

} // namespace

class TestSticker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. Test mode gives QStandardPaths separate locations, so code
    // that asks it for a folder stays away from the user's own data.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
    }

    // Runs before each test function and each data row. State would otherwise carry over, such as
    // the two slots that cached_sticker_takes_no_slot() acquires and does not release.
    void init()
    {
        StickerDownloadSlots::instance().resetForTests();
        StickerLookupCache::instance().clear();
        StickerInlineStore::instance().clear();
        // A sticker folder of this test's own: other test programs running at
        // the same time use the shared one.
        m_cacheDir.emplace();
        StickerCache::instance().useFolderForTests(m_cacheDir->filePath(QStringLiteral("sticker_cache")));
    }

    void cleanup()
    {
        // The cache singleton outlives the folder, so it is reset first, before the directory is
        // deleted with its files.
        StickerCache::instance().resetForTests();
        m_cacheDir.reset();
    }

    // A code needs both colons, a plus and at least one character on either side of it. A dash may
    // stand in the slug but not in the prefix.
    void presence_test_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("between words") << QStringLiteral("hello :cat+wave: there") << true;
        QTest::newRow("slug with dash") << QStringLiteral(":cat+wave-2:") << true;
        QTest::newRow("no plus") << QStringLiteral(":cat:") << false;
        QTest::newRow("empty slug") << QStringLiteral(":cat+:") << false;
        QTest::newRow("empty prefix") << QStringLiteral(":+wave:") << false;
        QTest::newRow("dash in prefix") << QStringLiteral(":my-cat+wave:") << false;
        QTest::newRow("no colons") << QStringLiteral("cat+wave") << false;
    }
    void presence_test()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QCOMPARE(stickerTestPattern().match(text).hasMatch(), found);
    }

    void codes_in_text()
    {
        const QList<StickerCodeMatch> codes = findStickerCodes(QStringLiteral("Hi :cat+wave: and :dog+run:"));
        QCOMPARE(codes.size(), 2);
        QCOMPARE(codes[0].code, QStringLiteral("cat+wave"));
        QCOMPARE(codes[0].rawText, QStringLiteral(":cat+wave:"));
        // The start is the index of the opening colon, not of the code: "Hi " takes up 0 to 2, so
        // the match begins at 3.
        QCOMPARE(codes[0].start, 3);
        QCOMPARE(codes[1].code, QStringLiteral("dog+run"));
    }

    // An empty expected query stands for no query. That is so once a second colon closes the code,
    // right after a bare colon, and when a line break follows the code.
    void autocomplete_trigger_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("query");
        QTest::newRow("prefix") << QStringLiteral("hi :ca") << QStringLiteral("ca");
        QTest::newRow("prefix and plus") << QStringLiteral("hi :cat+") << QStringLiteral("cat+");
        QTest::newRow("no space needed") << QStringLiteral("x:cat+wa") << QStringLiteral("cat+wa");
        QTest::newRow("complete code") << QStringLiteral("hi :cat+wave:") << QString();
        QTest::newRow("bare colon") << QStringLiteral("hi :") << QString();
        QTest::newRow("line break after the code") << QStringLiteral("hi :ca\n") << QString();
    }
    void autocomplete_trigger()
    {
        QFETCH(QString, before);
        QFETCH(QString, query);
        QCOMPARE(stickerAutocompleteQuery(before).value_or(QString()), query);
    }

    void slug_suggestion()
    {
        // Text from the first dot on is dropped, so .final goes along with .png. The space and
        // brackets left then become one dash each, without merging or trimming, hence the double
        // dash before 1 and the one at the end.
        QCOMPARE(stickerSlugSuggestion(QStringLiteral("my sticker (1).final.png")), QStringLiteral("my-sticker--1-"));
    }

    // The longest accepted key has 128 characters and an empty one is refused. Dots and slashes
    // are refused too, so a key cannot step into another folder.
    void cache_key_shape_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("cacheable");
        QTest::newRow("hex hash") << QString(64, u'a') << true;
        QTest::newRow("dash and underscore") << QStringLiteral("a-b_c") << true;
        QTest::newRow("128 characters") << QString(128, u'z') << true;
        QTest::newRow("129 characters") << QString(129, u'z') << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("path") << QStringLiteral("../../etc/passwd") << false;
        QTest::newRow("dot") << QStringLiteral("a.b") << false;
    }
    void cache_key_shape()
    {
        QFETCH(QString, key);
        QFETCH(bool, cacheable);
        QCOMPARE(StickerLoader::isCacheableKey(key), cacheable);
    }

    void recent_list()
    {
        SettingsService::instance().init();
        SettingsService::instance().remove(RecentStickers::kStoreKey);
        RecentStickers& recent = RecentStickers::instance();
        recent.refresh();
        recent.recordUsage(pack(QStringLiteral("p1"), QStringLiteral("cats")), sticker(QStringLiteral("1")));
        recent.recordUsage(pack(QStringLiteral("p1"), QStringLiteral("cats")), sticker(QStringLiteral("2")));
        recent.recordUsage(pack(QStringLiteral("p1"), QStringLiteral("cats")), sticker(QStringLiteral("1")));
        // Using 1, 2 and 1 again leaves two entries: a repeated sticker moves to the front instead
        // of being added twice.
        QCOMPARE(recent.items().size(), 2);
        QCOMPARE(recent.items().first().stickerId, QStringLiteral("1"));
        // The same sticker id in another pack is another entry.
        recent.recordUsage(pack(QStringLiteral("p2"), QStringLiteral("dogs")), sticker(QStringLiteral("1")));
        QCOMPARE(recent.items().size(), 3);
        // Three entries plus 31 new ones make 34, of which the newest 30 stay. The new ids run
        // from 100 to 130, so 101 is last, and 100 is pushed out with the three older ones.
        for (int i = 0; i < 31; ++i)
            recent.recordUsage(pack(QStringLiteral("p3"), QStringLiteral("x")), sticker(QString::number(100 + i)));
        QCOMPARE(recent.items().size(), RecentStickers::kLimit);
        QCOMPARE(recent.items().first().stickerId, QStringLiteral("130"));
        QCOMPARE(recent.items().last().stickerId, QStringLiteral("101"));
        // The stored order comes back, whatever the times say.
        const QList<RecentStickerItem> stored = RecentStickers::loadFromStorage();
        QCOMPARE(stored.size(), 30);
        QCOMPARE(stored.first().stickerId, QStringLiteral("130"));
    }

    void unreadable_recent_list_is_empty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << QStringLiteral("nope");
        QTest::newRow("not an array") << QStringLiteral("{}");
        // One bad entry empties the whole list: the first entry here is complete and still does
        // not come back, because the second lacks its fileType.
        QTest::newRow("missing fileType") << QStringLiteral(
            R"([{"packId":"1","packPrefix":"a","stickerId":"1","stickerSlug":"s","fileHash":"h","fileType":"png","lastUsed":"2026-01-01T10:00:00.000"},)"
            R"({"packId":"1","packPrefix":"a","stickerId":"2","stickerSlug":"s","fileHash":"h","lastUsed":"2026-01-01T10:00:00.000"}])");
        QTest::newRow("number instead of text") << QStringLiteral(
            R"([{"packId":1,"packPrefix":"a","stickerId":"1","stickerSlug":"s","fileHash":"h","fileType":"png","lastUsed":"2026-01-01T10:00:00.000"}])");
        QTest::newRow("bad date") << QStringLiteral(
            R"([{"packId":"1","packPrefix":"a","stickerId":"1","stickerSlug":"s","fileHash":"h","fileType":"png","lastUsed":"yesterday"}])");
    }
    void unreadable_recent_list_is_empty()
    {
        QFETCH(QString, stored);
        SettingsService::instance().init();
        SettingsService::instance().setValue(RecentStickers::kStoreKey, stored);
        QVERIFY(RecentStickers::loadFromStorage().isEmpty());
    }

    void lookup_cache_keeps_200_recent_codes()
    {
        StickerLookupCache& cache = StickerLookupCache::instance();
        // Fills the cache to its limit with c0 as the oldest. Reading c0 makes c1 the oldest, so
        // adding one more code drops c1 and keeps c0.
        for (int i = 0; i < 200; ++i)
            cache.remember(QStringLiteral("p+c%1").arg(i), sticker(QString::number(i)));
        QCOMPARE(cache.size(), 200);
        QVERIFY(cache.get(QStringLiteral("p+c0"))); // a hit becomes the most recent
        cache.remember(QStringLiteral("p+new"), sticker(QStringLiteral("x")));
        QCOMPARE(cache.size(), 200);
        QVERIFY(cache.contains(QStringLiteral("p+c0")));
        QVERIFY(!cache.contains(QStringLiteral("p+c1")));
        QCOMPARE(cache.codesOldestFirst().last(), QStringLiteral("p+new"));
    }

    // What decides is whether the picture needs something from outside itself. An external entity
    // and a file link are refused, while a data: link carries its bytes along and passes.
    void svg_safety_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << QByteArray(
                                      "<svg xmlns='http://www.w3.org/2000/svg'><rect width='4' height='4'/></svg>")
                               << true;
        QTest::newRow("entity") << QByteArray("<!DOCTYPE svg [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><svg>&x;</svg>")
                                << false;
        QTest::newRow("linked picture") << QByteArray("<svg><image href='file:///home/u/p.png'/></svg>") << false;
        QTest::newRow("embedded picture")
            << QByteArray("<svg><image href='data:image/png;base64,AAAA'/></svg>") << true;
    }
    void svg_safety()
    {
        QFETCH(QByteArray, svg);
        QFETCH(bool, safe);
        QCOMPARE(isSafeStickerSvg(svg), safe);
    }

    void inflated_animation_is_capped()
    {
        // Small on the wire, far larger than allowed once inflated.
        QByteArray huge = "{\"v\":\"5\",\"layers\":[],\"pad\":\"";
        // Twenty MiB of one letter deflate to roughly 20 KB, near the format's best ratio of about
        // 1000 to 1. The text around it keeps the JSON well-formed, so syntax is no ground for
        // refusal.
        huge.append(QByteArray(20 * 1024 * 1024, 'a'));
        huge.append("\"}");
        const QByteArray bomb = gzip(huge);
        QVERIFY(bomb.size() < 100 * 1024);
        // Refusal may show as an exception or as a payload that is not taken for an animation and
        // holds no JSON.
        bool refused = false;
        try {
            const StickerPayload payload = StickerPayload::fromBytes(bomb);
            refused = payload.type != DetectedFileType::tgs && !payload.animationJson;
        } catch (const std::exception&) {
            refused = true;
        }
        QVERIFY(refused);
    }

    void lottie_referring_to_files_is_refused()
    {
        // The asset names a file through p. No layer uses it, as layers is empty, so the refusal
        // has to come from the asset list and not from drawing.
        const QByteArray json =
            R"({"v":"5.5.2","fr":30,"ip":0,"op":10,"w":8,"h":8,"assets":[{"id":"i","p":"/etc/x.png","u":""}],"layers":[]})";
        QVERIFY(!LottieAnimation::fromJson(json, {}));
    }

    void two_downloads_at_a_time_in_order()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        const QStringList hashes = {seededHash(QStringLiteral("cats"), QStringLiteral("wave")),
                                    seededHash(QStringLiteral("cats"), QStringLiteral("sleep")),
                                    seededHash(QStringLiteral("blob"), QStringLiteral("yes")),
                                    seededHash(QStringLiteral("blob"), QStringLiteral("no")),
                                    seededHash(QStringLiteral("light"), QStringLiteral("beam"))};
        for (const QString& hash : hashes) {
            // A quarter of a second per answer keeps the downloads overlapping long enough for the
            // 5 ms probe to see the peaks.
            ovtest::TestServer::Fault slow;
            slow.delayMs = 250;
            env.server().injectFault(QStringLiteral("/sticker/get/") + hash, slow);
        }
        env.server().clearRequests();
        int done = 0;
        int maxRunning = 0;
        int maxWaiting = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            maxRunning = std::max(maxRunning, StickerDownloadSlots::instance().running());
            maxWaiting = std::max(maxWaiting, StickerDownloadSlots::instance().waiting());
        });
        probe.start(5);
        // A QCoro task starts running when it is called, so the five loads are under way or queued
        // before the first is waited for: two hold a slot and three wait.
        std::vector<QCoro::Task<StickerPayload>> loads;
        for (const QString& hash : hashes)
            loads.push_back(StickerLoader::load(hash));
        for (auto& task : loads) {
            const StickerPayload payload = QCoro::waitFor(std::move(task));
            QCOMPARE(payload.type, DetectedFileType::png);
            ++done;
        }
        probe.stop();
        QCOMPARE(done, 5);
        QCOMPARE(maxRunning, 2);
        QCOMPARE(maxWaiting, 3);
        QStringList order;
        for (const auto& request : env.server().requests()) {
            // The prefix "/sticker/get/" is 13 characters long, so mid(13) leaves the bare hash.
            if (request.path.startsWith(u"/sticker/get/")) order << request.path.mid(13);
        }
        QCOMPARE(order, hashes);
        QCOMPARE(StickerDownloadSlots::instance().running(), 0);

        // Now cached: no request, no slot.
        env.server().clearRequests();
        const StickerPayload again = QCoro::waitFor(StickerLoader::load(hashes.first()));
        QCOMPARE(again.type, DetectedFileType::png);
        QCOMPARE(env.server().requestCount(QStringLiteral("/sticker/get/") + hashes.first()), 0);
    }

    // A sticker file comes through the address override like every request.
    void download_goes_through_the_address_override()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        QVERIFY(env.selectServerThroughOverride(QStringLiteral("stickers")));
        const QString hash = seededHash(QStringLiteral("cats"), QStringLiteral("wave"));
        env.server().clearRequests();
        const StickerPayload payload = QCoro::waitFor(StickerLoader::load(hash));
        QCOMPARE(payload.type, DetectedFileType::png);
        QStringList hosts;
        for (const auto& request : env.server().requests()) {
            if (request.path == QStringLiteral("/sticker/get/") + hash)
                hosts << QString::fromUtf8(request.headers.value("host"));
        }
        // The request reached the test server while its host header still carries the chosen name
        // and port: the override changes where the connection goes, not what the request says. A
        // single entry also means a single request.
        QCOMPARE(hosts, QStringList{QStringLiteral("stickers.orvane.test:9")});
        // The mode belongs to a singleton and would still be in force in the tests that follow.
        IpOverrideService::instance().setMode(IpOverrideMode::off);
    }

    void cached_sticker_takes_no_slot()
    {
        const QString key = QStringLiteral("cached-one");
        QCoro::waitFor(
            StickerCache::instance().put(key, QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='8' "
                                                         "height='8'><rect width='8' height='8' fill='red'/></svg>")));
        // Both slots busy.
        QCoro::waitFor(StickerDownloadSlots::instance().acquire());
        QCoro::waitFor(StickerDownloadSlots::instance().acquire());
        // If a cached file needed a slot, this wait would not end, since nothing releases the two
        // taken above. The test starts no server either, so the bytes come from the cache.
        const StickerPayload payload = QCoro::waitFor(StickerLoader::load(key));
        QCOMPARE(payload.type, DetectedFileType::svg);
        QVERIFY(!renderStickerPicture(payload, QSize(16, 16)).isNull());
    }

    void not_found_shows_the_fallback_and_frees_the_slot()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        StickerImage missing(QStringLiteral("no-such-sticker"), QStringLiteral("png"));
        StickerImage next(seededHash(QStringLiteral("cats"), QStringLiteral("wave")), QStringLiteral("png"));
        missing.resize(96, 96);
        next.resize(96, 96);
        // The macro runs the event loop while it polls, which is what lets the downloads progress.
        QTRY_COMPARE_WITH_TIMEOUT(missing.phase(), StickerImage::Phase::failed, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(next.phase(), StickerImage::Phase::shown, 10000);
        QCOMPARE(StickerDownloadSlots::instance().running(), 0);
        // Returns the error text, or an empty string if the load succeeds. The key is taken by
        // value so that the coroutine owns it across a suspension.
        const auto failure = [](QString key) -> QCoro::Task<QString> {
            try {
                co_await StickerLoader::load(key);
            } catch (const std::exception& error) {
                co_return QString::fromUtf8(error.what());
            }
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(failure(QStringLiteral("another-missing"))), QStringLiteral("Sticker unavailable"));
        QCOMPARE(StickerDownloadSlots::instance().running(), 0);
    }

    void lottie_sticker_plays_a_frame()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        // The file type text does not choose the decoder: the bytes do.
        StickerImage image(seededHash(QStringLiteral("cats"), QStringLiteral("hungry")), QStringLiteral("png"));
        image.resize(96, 96);
        image.show();
        QTRY_COMPARE_WITH_TIMEOUT(image.phase(), StickerImage::Phase::shown, 10000);
        QCOMPARE(image.shownType(), std::optional(DetectedFileType::tgs));
        QVERIFY(image.isAnimating());
        const QImage frame = image.currentFrame();
        QVERIFY(!frame.isNull());
        // Looks at every fourth pixel in both directions, so a 96 by 96 frame gives 24 times 24,
        // or 576 samples. More than ten with some alpha show that something was drawn.
        int opaque = 0;
        for (int y = 0; y < frame.height(); y += 4)
            for (int x = 0; x < frame.width(); x += 4)
                if (qAlpha(frame.pixel(x, y)) > 0) ++opaque;
        QVERIFY(opaque > 10);
    }

    void tap_to_load_when_automatic_loading_is_off()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        SettingsService::instance().setValue(QStringLiteral("autoLoadingStickers"), false);
        env.server().clearRequests();
        StickerImage image(seededHash(QStringLiteral("blob"), QStringLiteral("yes")), QStringLiteral("png"));
        image.resize(96, 96);
        // Lets the event loop run for a while, so a load that started by itself would show up in
        // the checks below.
        QTest::qWait(100);
        QCOMPARE(image.phase(), StickerImage::Phase::placeholder);
        QCOMPARE(image.loadCount(), 0);
        image.tapToLoad();
        QCOMPARE(image.phase(), StickerImage::Phase::loading);
        image.tapToLoad(); // a second tap while loading does nothing
        QCOMPARE(image.loadCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(image.phase(), StickerImage::Phase::shown, 10000);
        // The settings outlive this test, and the pictures in other tests load without a tap.
        SettingsService::instance().setValue(QStringLiteral("autoLoadingStickers"), true);
    }

    void inline_lookup_through_the_server()
    {
        ApiTestEnvironment env;
        QVERIFY(env.start({0, 0, false}));
        env.selectServer(env.httpEntry());
        StickerInlineStore& store = StickerInlineStore::instance();
        // state() is both question and trigger: the first call for an unknown code starts the
        // lookup and reports loading, and later calls report how it went. The polling macros rely
        // on this.
        QCOMPARE(store.state(QStringLiteral("cats+wave")), StickerState::loading);
        QTRY_COMPARE_WITH_TIMEOUT(store.state(QStringLiteral("cats+wave")), StickerState::ready, 10000);
        QVERIFY(StickerLookupCache::instance().contains(QStringLiteral("cats+wave")));
        store.state(QStringLiteral("cats+nope"));
        QTRY_COMPARE_WITH_TIMEOUT(store.state(QStringLiteral("cats+nope")), StickerState::missing, 10000);
        QVERIFY(!StickerLookupCache::instance().contains(QStringLiteral("cats+nope")));
        // A new view asks again for a code that was not found.
        store.forgetMisses({QStringLiteral("cats+nope")});
        env.server().clearRequests();
        QCOMPARE(store.state(QStringLiteral("cats+nope")), StickerState::loading);
        // The plus may arrive as it is or as %2B, so both spellings are counted and their sum has
        // to be one.
        QTRY_COMPARE_WITH_TIMEOUT(env.server().requestCount(QStringLiteral("/sticker/lookup/cats%2Bnope")) +
                                      env.server().requestCount(QStringLiteral("/sticker/lookup/cats+nope")),
                                  1, 10000);
    }

private:
    std::optional<QTemporaryDir> m_cacheDir;
};

ORVANE_TEST_MAIN(TestSticker)
#include "tst_features_sticker.moc"
