// Sticker packs: the public market, each user's collection, the packs a user
// created with their stickers, uploads of sticker images and the lookup of a
// sticker by its code ":prefix+slug:".
//
// The first request seeds three market packs made by the account with the
// lowest uid. Only a pack's creator changes the pack; an administrator may also
// delete it. Refusals answer {"success": false, "error": code, ...}.
#include "route_args.h"
#include "route_families.h"
#include "test_server.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace ovtest {

namespace sticker_routes {
namespace {

using Request = TestServer::EnvelopeRequest;
using Reply = TestServer::EnvelopeReply;

// A sticker does not know its position; its index in Pack::stickers is the "order" sent to
// clients.
struct Sticker {
    QString id;
    QString slug;
    // May be missing, in which case clients get null.
    std::optional<QString> name;
    QString fileHash;
    QString fileType;
    qint64 size = 0;
    qint64 mode = 0;
};

// The seeds and createPack fill this by position in braces, so a field added or moved here must be
// changed there too.
struct Pack {
    QString id;
    qint64 creatorUid = 0;
    QString name;
    QString description;
    QString prefix;
    // File hash of the sticker shown as the pack's icon. createItem sets it when it is missing and
    // deleteItem replaces it when its sticker goes.
    std::optional<QString> iconHash;
    // Raised when a user adds the pack to a collection and not lowered on removal, so it counts
    // additions, not present holders.
    qint64 usageCount = 0;
    // The market sorts by this for the order "date"; packObject does not send it.
    qint64 createdAt = 0; // seconds since the epoch
    QList<Sticker> stickers;
};

// What is known about an image apart from its bytes. createItem copies the type and size from here
// into the sticker.
struct Upload {
    QString fileType;
    qint64 size = 0;
    qint64 uploaderUid = 0;
};

// uploads and images share their keys and are filled together: createItem checks the first, and
// stickerFile finds the bytes in the second. Reach the state through stateOf, which puts the seeds
// in.
struct StickerState {
    bool seeded = false;
    // findPack hands out pointers into this list, so adding or removing a pack can make them
    // invalid.
    QList<Pack> packs;
    QHash<qint64, QStringList> collections; // uid -> pack ids in the user's order
    QHash<QString, Upload> uploads;         // file hash -> image
    QHash<QString, QByteArray> images;      // file hash -> the stored file
    // uid -> packs created; createPack compares it with the daily limit. Deleting a pack does not
    // lower it.
    QHash<qint64, int> packsCreatedToday;
    // The three seeds take 1001 to 1003, so the first pack a user creates is 1004.
    qint64 nextPackId = 1001;
    qint64 nextStickerId = 5001;
};

// Gives 64 lower-case hex digits, the form in which clients send the hash back.
QString hashOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A refusal is sent through Reply::ok, so callers must look at "success" in the body to tell it
// from a result.
Reply failure(const QString& code, const QString& message)
{
    OvJson body = OvJson::object();
    body["success"] = false;
    body["error"] = toStd(code);
    body["error_message"] = toStd(message);
    return Reply::ok(std::move(body));
}

Reply invalid(const QString& message)
{
    return failure(QStringLiteral("VALIDATION_INVALID_REQUEST"), message);
}

Reply notFound()
{
    return failure(QStringLiteral("RESOURCE_NOT_FOUND"), QStringLiteral("Requested resource was not found"));
}

Reply denied()
{
    return failure(QStringLiteral("PERMISSION_DENIED"),
                   QStringLiteral("You do not have permission to perform this action"));
}

Reply quotaExceeded()
{
    return failure(QStringLiteral("STICKER_QUOTA_EXCEEDED"), QStringLiteral("Sticker storage quota has been exceeded"));
}

// Puts the fields of extra beside "success" at the top level: {"pack_id": "1004"} becomes
// {"success": true, "pack_id": "1004"}. An extra field named "success" would overwrite the flag.
Reply succeeded(OvJson extra = OvJson::object())
{
    OvJson body = OvJson::object();
    body["success"] = true;
    for (const auto& [key, value] : extra.items())
        body[key] = value;
    return Reply::ok(std::move(body));
}

using route_args::textField;

// A list of texts; nullopt when the value is missing or anything else.
std::optional<QStringList> textListField(const OvJson& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_array()) return std::nullopt;
    QStringList list;
    for (const OvJson& value : *it) {
        // One element that is not a text refuses the whole list. An empty list is valid.
        if (!value.is_string()) return std::nullopt;
        list << fromStd(value.get<std::string>());
    }
    return list;
}

// Reads the server's info at the time of the call, so a changed limit applies to the next request.
// A value that is not an integer counts as missing and gives the fallback.
qint64 infoInteger(TestServer& server, const char* key, qint64 fallback)
{
    const auto it = server.info().find(key);
    return it != server.info().end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}

bool isAdmin(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    if (!user) return false;
    const QString role = user->stat.trimmed().toLower();
    return role == u"admin" || role == u"root";
}

// The CRC-32 that both PNG chunks and the gzip trailer require, so solidPng and lottieSticker
// share it.
quint32 crc32Of(const QByteArray& bytes)
{
    static quint32 table[256] = {};
    // The table is built on the first call. Entry 0 is zero even when the table is complete, so
    // entry 1 has to tell whether it was built.
    if (table[1] == 0) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// PNG stores its numbers with the highest byte first: 64 becomes 00 00 00 40.
void appendBigEndian(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

// The gzip trailer stores its numbers with the lowest byte first: 64 becomes 40 00 00 00.
void appendLittleEndian(QByteArray& out, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

// A square PNG of one colour, built without an image library.
QByteArray solidPng(int size, quint32 rgba)
{
    QByteArray raw;
    for (int y = 0; y < size; ++y) {
        // PNG wants a filter byte before each row, and zero means unfiltered. A 64-pixel square
        // thus gives 64 * (1 + 64 * 4) = 16448 raw bytes.
        raw.append('\0');
        for (int x = 0; x < size; ++x)
            appendBigEndian(raw, rgba);
    }
    // Writes one PNG chunk: length, type, data and checksum. The length counts the data alone,
    // while the checksum covers type and data together.
    const auto chunk = [](QByteArray& out, const char* type, const QByteArray& data) {
        appendBigEndian(out, static_cast<quint32>(data.size()));
        const QByteArray typed = QByteArray(type) + data;
        out.append(typed);
        appendBigEndian(out, crc32Of(typed));
    };
    QByteArray header;
    appendBigEndian(header, static_cast<quint32>(size));
    appendBigEndian(header, static_cast<quint32>(size));
    // The length is given because the literal contains zero bytes, which would otherwise end it
    // early.
    header.append("\x08\x06\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    // qCompress puts four bytes with the uncompressed length before the zlib stream; PNG wants the
    // bare stream, so they are cut off.
    chunk(png, "IDAT", qCompress(raw).mid(4));
    chunk(png, "IEND", QByteArray());
    return png;
}

// A one-second Lottie animation of a square, gzip-compressed as sticker files are.
QByteArray lottieSticker()
{
    const QByteArray json =
        R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":64,"h":64,"nm":"square","ddd":0,"assets":[],)"
        R"("layers":[{"ddd":0,"ind":1,"ty":4,"nm":"box","sr":1,"ip":0,"op":30,"st":0,"bm":0,)"
        R"("ks":{"o":{"a":0,"k":100},"r":{"a":1,"k":[{"t":0,"s":[0],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":30,"s":[90]}]},)"
        R"("p":{"a":0,"k":[32,32,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},)"
        R"("shapes":[{"ty":"rc","nm":"r","d":1,"p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[40,40]},"r":{"a":0,"k":4}},)"
        R"({"ty":"fl","nm":"f","c":{"a":0,"k":[1,0.5,0,1]},"o":{"a":0,"k":100},"r":1}]}]})";
    const QByteArray zlib = qCompress(json).mid(4);
    QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    // A zlib stream is deflate data between a 2-byte header and a 4-byte checksum, and gzip wants
    // the deflate data alone. Of 300 bytes, the 294 from index 2 on are kept.
    gzip.append(zlib.mid(2, zlib.size() - 6));
    // The gzip trailer holds the checksum and then the length, both of the uncompressed JSON.
    appendLittleEndian(gzip, crc32Of(json));
    appendLittleEndian(gzip, static_cast<quint32>(json.size()));
    return gzip;
}

// Makes a seeded sticker and also registers its upload and its image, so the file can be fetched
// and used for further stickers like an uploaded one.
Sticker seededSticker(StickerState& state, const QString& prefix, const QString& slug,
                      const std::optional<QString>& name, const QString& type)
{
    // The hash is taken from a text such as "sticker:cats:wave", not from the picture. It stays
    // the same when the drawing code changes, and stickers whose pictures are equal still get
    // different hashes.
    const QString hash = hashOf((QStringLiteral("sticker:") + prefix + u':' + slug).toUtf8());
    state.uploads.insert(hash, {type, 24576, 0});
    // Seeded pictures: an animation for the Lottie sticker, a square otherwise.
    state.images.insert(hash, type == u"tgs"
                                  ? lottieSticker()
                                  : solidPng(64, 0xF59E0BFFu - static_cast<quint32>(slug.size()) * 0x101000u));
    // The size is a fixed figure, the same as in the upload entry, and not the length of the
    // generated picture.
    return {QString::number(state.nextStickerId++), slug, name, hash, type, 24576, 0};
}

// Returns the server's sticker state and puts in the three seeded packs on the first call. The
// handlers start here, so any of them may be the first request.
StickerState& stateOf(TestServer& server)
{
    auto& state = server.state<StickerState>();
    if (state.seeded) return state;
    state.seeded = true;
    // The users are ordered by uid, so the first key is the lowest. With no users the packs belong
    // to uid 0.
    const qint64 creator = server.data().users().isEmpty() ? 0 : server.data().users().firstKey();

    Pack cats{QString::number(state.nextPackId++),
              creator,
              QStringLiteral("Harbour cats"),
              QStringLiteral("The cats that live around the harbour"),
              QStringLiteral("cats"),
              std::nullopt,
              420,
              1700000000,
              {}};
    // Elements in braces are evaluated from left to right, so the ids are 5001, 5002 and 5003. The
    // prefix must already be set, as it goes into the hashes.
    cats.stickers = {seededSticker(state, cats.prefix, QStringLiteral("wave"), QStringLiteral("Wave"), "png"),
                     seededSticker(state, cats.prefix, QStringLiteral("sleep"), QStringLiteral("Sleepy"), "gif"),
                     seededSticker(state, cats.prefix, QStringLiteral("hungry"), std::nullopt, "tgs")};
    // Of the seeds only this pack gets an icon; the other two are sent with a null "icon_hash".
    cats.iconHash = cats.stickers.first().fileHash;
    Pack blobs{QString::number(state.nextPackId++),
               creator,
               QStringLiteral("Blob friends"),
               QStringLiteral("Round and cheerful"),
               QStringLiteral("blob"),
               std::nullopt,
               75,
               1700500000,
               {}};
    blobs.stickers = {seededSticker(state, blobs.prefix, QStringLiteral("yes"), QStringLiteral("Yes"), "png"),
                      seededSticker(state, blobs.prefix, QStringLiteral("no"), QStringLiteral("No"), "png")};
    Pack light{QString::number(state.nextPackId++),
               creator,
               QStringLiteral("Lighthouse"),
               QStringLiteral("Signals from the coast"),
               QStringLiteral("light"),
               std::nullopt,
               12,
               1701000000,
               {}};
    light.stickers = {seededSticker(state, light.prefix, QStringLiteral("beam"), QStringLiteral("Beam"), "webp")};
    state.packs = {cats, blobs, light};
    return state;
}

// Returns a pointer into state.packs for changing the pack in place, or null for an unknown id. Do
// not keep it across an addition or removal of packs.
Pack* findPack(StickerState& state, const QString& id)
{
    for (Pack& pack : state.packs) {
        if (pack.id == id) return &pack;
    }
    return nullptr;
}

// The caller passes the position, since the sticker does not store it.
OvJson stickerObject(const Pack& pack, const Sticker& sticker, qsizetype order)
{
    OvJson object = OvJson::object();
    object["id"] = toStd(sticker.id);
    object["slug"] = toStd(sticker.slug);
    object["name"] = sticker.name ? OvJson(toStd(*sticker.name)) : OvJson();
    object["file_hash"] = toStd(sticker.fileHash);
    object["file_type"] = toStd(sticker.fileType);
    object["pack_id"] = toStd(pack.id);
    object["order"] = order;
    object["size"] = sticker.size;
    object["mode"] = sticker.mode;
    return object;
}

OvJson packObject(const Pack& pack)
{
    OvJson stickers = OvJson::array();
    for (qsizetype i = 0; i < pack.stickers.size(); ++i)
        stickers.push_back(stickerObject(pack, pack.stickers[i], i));
    OvJson object = OvJson::object();
    object["id"] = toStd(pack.id);
    object["creator_uid"] = pack.creatorUid;
    object["name"] = toStd(pack.name);
    object["description"] = toStd(pack.description);
    object["prefix"] = toStd(pack.prefix);
    object["icon_hash"] = pack.iconHash ? OvJson(toStd(*pack.iconHash)) : OvJson();
    object["usage_count"] = pack.usageCount;
    object["stickers"] = std::move(stickers);
    return object;
}

// Both lists hold the same ids, each once.
bool samePermutation(QStringList a, QStringList b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // After sorting, equal neighbours reveal duplicates. [2,1] matches [1,2], while [1,1] fails
    // even against [1,1]. Two empty lists match, so reordering an empty collection succeeds.
    return a == b && std::adjacent_find(a.cbegin(), a.cend()) == a.cend();
}

// The pack named by "pack_id" when the requesting user created it; else the refusal.
Pack* ownPack(TestServer& server, const Request& request, Reply* refusal)
{
    // The refusal is written only when null is returned, so callers test the pointer and then
    // return the refusal. An administrator gets no exception here, unlike in deletePack.
    const std::optional<QString> packId = textField(request.body, "pack_id");
    if (!packId) {
        *refusal = invalid(QStringLiteral("\"pack_id\" must be a text"));
        return nullptr;
    }
    Pack* pack = findPack(stateOf(server), *packId);
    if (!pack) {
        *refusal = notFound();
        return nullptr;
    }
    if (pack->creatorUid != *request.uid) {
        *refusal = denied();
        return nullptr;
    }
    return pack;
}

// The image type by its first bytes; empty when it is not a sticker image.
QString imageType(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return QStringLiteral("png");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return QStringLiteral("gif");
    if (bytes.startsWith("\xff\xd8\xff")) return QStringLiteral("jpeg");
    // RIFF is a container that other formats use too, such as WAV, so the format name at bytes 8
    // to 11 must match as well.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return QStringLiteral("webp");
    if (bytes.startsWith("\x1f\x8b")) return QStringLiteral("tgs"); // gzip-compressed Lottie
    return {};
}

// --- plain reads ------------------------------------------------------------------

HttpResponse errorPage(int status, const char* code, const char* message)
{
    // Plain routes report errors by HTTP status and have no "success" field, unlike the replies
    // made by failure.
    OvJson body = OvJson::object();
    body["error"] = code;
    body["error_message"] = message;
    return HttpResponse::json(status, dumpJsonBytes(body));
}

HttpResponse market(TestServer& server, const HttpRequest& request)
{
    StickerState& state = stateOf(server);
    const QString order = request.query.queryItemValue(QStringLiteral("order"), QUrl::FullyDecoded);
    const QString query = request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
    bool offsetOk = false;
    bool limitOk = false;
    // A missing value gives an empty text, which does not convert, so "offset" and "limit" are
    // both required. "order" is too, as nothing but "usage" and "date" passes the check below.
    const int offset = request.query.queryItemValue(QStringLiteral("offset")).toInt(&offsetOk);
    const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&limitOk);
    if (!offsetOk || !limitOk || offset < 0 || limit < 1 || limit > 100 || (order != u"usage" && order != u"date"))
        return errorPage(400, "VALIDATION_INVALID_REQUEST", "Request parameters are invalid");

    // The matches are copies, so sorting them leaves the stored order of the packs alone.
    QList<Pack> matches;
    for (const Pack& pack : state.packs) {
        // An empty query matches every pack. Otherwise a part of the name, prefix or description
        // is enough, in any letter case: "HARB" finds "Harbour cats".
        if (query.isEmpty() || pack.name.contains(query, Qt::CaseInsensitive) ||
            pack.prefix.contains(query, Qt::CaseInsensitive) || pack.description.contains(query, Qt::CaseInsensitive))
            matches.append(pack);
    }
    // Highest first in both orders. The seeds come as 1001, 1002, 1003 by usage and the other way
    // round by date; packs with equal values keep their stored order.
    std::stable_sort(matches.begin(), matches.end(), [&](const Pack& a, const Pack& b) {
        return order == u"usage" ? a.usageCount > b.usageCount : a.createdAt > b.createdAt;
    });
    OvJson items = OvJson::array();
    // An offset past the end gives an empty page, not an error. With 3 matches, offset 2 and limit
    // 2 give one item.
    for (qsizetype i = offset; i < std::min<qsizetype>(matches.size(), offset + limit); ++i)
        items.push_back(packObject(matches[i]));
    OvJson body = OvJson::object();
    body["items"] = std::move(items);
    body["total"] = matches.size();
    body["offset"] = offset;
    body["limit"] = limit;
    // With 3 matches, offset 0 and limit 2 give 2 < 3, so there is more; offset 2 gives 4 < 3, so
    // there is not.
    body["has_more"] = offset + limit < matches.size();
    return HttpResponse::json(200, dumpJsonBytes(body));
}

HttpResponse packById(TestServer& server, const HttpRequest& request)
{
    // The id is what follows the route's prefix in the path, with percent codes decoded.
    const QString id = QUrl::fromPercentEncoding(request.path.mid(QStringLiteral("/sticker/pack/").size()).toUtf8());
    const Pack* pack = findPack(stateOf(server), id);
    if (!pack) return errorPage(404, "RESOURCE_NOT_FOUND", "Requested resource was not found");
    return HttpResponse::json(200, dumpJsonBytes(packObject(*pack)));
}

// The stored file of a sticker (plain GET, no credentials).
HttpResponse stickerFile(TestServer& server, const HttpRequest& request)
{
    const QString hash = QUrl::fromPercentEncoding(request.path.mid(QStringLiteral("/sticker/get/").size()).toUtf8());
    StickerState& state = stateOf(server);
    const auto it = state.images.constFind(hash);
    if (it == state.images.constEnd()) return errorPage(404, "RESOURCE_NOT_FOUND", "Requested resource was not found");
    // The type becomes part of the content type, for example "image/png". The two lines after it
    // replace that for Lottie files and for an empty type.
    const QString type = state.uploads.value(hash).fileType;
    QByteArray contentType = QByteArray("image/") + type.toLatin1();
    if (type == u"tgs") contentType = QByteArray("application/x-tgsticker");
    if (type.isEmpty()) contentType = QByteArray("application/octet-stream");
    HttpResponse response = HttpResponse::text(200, *it, contentType);
    // Clients may keep the file for 365 days. That suits uploads, whose address is the hash of
    // their bytes, so a changed picture gets a new address.
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("public, max-age=31536000")));
    return response;
}

HttpResponse lookup(TestServer& server, const HttpRequest& request)
{
    const QString code =
        QUrl::fromPercentEncoding(request.path.mid(QStringLiteral("/sticker/lookup/").size()).toUtf8());
    // The outer colons are optional: ":cats+wave:" and "cats+wave" both give the prefix "cats" and
    // the slug "wave". Decoding percent codes leaves a plain "+" as it is.
    static const QRegularExpression pattern(QStringLiteral("^:?([^:+]+)\\+([^:]+):?$"));
    const auto match = pattern.match(code);
    if (match.hasMatch()) {
        for (const Pack& pack : stateOf(server).packs) {
            // createPack keeps prefixes unique and createItem keeps slugs unique within a pack, so
            // at most one sticker can match.
            if (pack.prefix != match.captured(1)) continue;
            for (qsizetype i = 0; i < pack.stickers.size(); ++i) {
                if (pack.stickers[i].slug == match.captured(2))
                    return HttpResponse::json(200, dumpJsonBytes(stickerObject(pack, pack.stickers[i], i)));
            }
        }
    }
    return errorPage(404, "RESOURCE_NOT_FOUND", "Requested resource was not found");
}

// --- encrypted actions ------------------------------------------------------------

Reply created(TestServer& server, const Request& request)
{
    OvJson items = OvJson::array();
    for (const Pack& pack : stateOf(server).packs) {
        if (pack.creatorUid == *request.uid) items.push_back(packObject(pack));
    }
    OvJson body = OvJson::object();
    body["items"] = std::move(items);
    return Reply::ok(std::move(body));
}

Reply mine(TestServer& server, const Request& request)
{
    StickerState& state = stateOf(server);
    OvJson list = OvJson::array();
    // value() gives an empty list for a user without a collection and does not create one.
    const QStringList ids = state.collections.value(*request.uid);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const Pack* pack = findPack(state, ids[i]);
        // An id without a pack is skipped, but "order" remains the position in the stored
        // collection.
        if (!pack) continue;
        OvJson entry = OvJson::object();
        entry["pack_id"] = toStd(pack->id);
        entry["order"] = i;
        entry["pack"] = packObject(*pack);
        list.push_back(std::move(entry));
    }
    return Reply::ok(std::move(list));
}

// Adds a pack to the user's collection or takes it out, depending on "owned". Repeating a request
// succeeds and changes nothing.
Reply ownership(TestServer& server, const Request& request)
{
    StickerState& state = stateOf(server);
    const std::optional<QString> packId = textField(request.body, "pack_id");
    const auto owned = request.body.find("owned");
    if (!packId || owned == request.body.end() || !owned->is_boolean())
        return invalid(QStringLiteral("\"pack_id\" (text) and \"owned\" (boolean) are required"));
    Pack* pack = findPack(state, *packId);
    if (!pack) return notFound();
    QStringList& collection = state.collections[*request.uid];
    if (owned->get<bool>()) {
        // This comes before the quota check, so asking for a pack already held succeeds even when
        // the collection is full, and usageCount is not raised twice.
        if (collection.contains(*packId)) return succeeded();
        if (collection.size() >= infoInteger(server, "max_sticker_packs_per_user", 24)) return quotaExceeded();
        collection.append(*packId);
        ++pack->usageCount;
    } else {
        collection.removeAll(*packId);
    }
    return succeeded();
}

// The client sends its whole collection in the new order. With 1001 and 1002 held, ["1002","1001"]
// is accepted and ["1001"] alone is refused.
Reply reorderOwnership(TestServer& server, const Request& request)
{
    StickerState& state = stateOf(server);
    const std::optional<QStringList> ids = textListField(request.body, "pack_ids");
    if (!ids) return invalid(QStringLiteral("\"pack_ids\" must be a list of texts"));
    QStringList& collection = state.collections[*request.uid];
    if (!samePermutation(*ids, collection))
        return invalid(QStringLiteral("\"pack_ids\" must list the collection's packs once each"));
    collection = *ids;
    return succeeded();
}

// The refusals all come before the first change, so a refused request uses up no id and does not
// count towards the daily limit.
Reply createPack(TestServer& server, const Request& request)
{
    StickerState& state = stateOf(server);
    static const QRegularExpression prefixPattern(QStringLiteral("^[a-z0-9_]{2,16}$"));
    const std::optional<QString> name = textField(request.body, "name");
    const std::optional<QString> prefix = textField(request.body, "prefix");
    const std::optional<QString> description = textField(request.body, "description");
    // The length is measured before trimming, while the stored name is trimmed: " Cats " counts as
    // 6 characters and is kept as "Cats".
    if (!name || name->trimmed().isEmpty() || name->size() > 50)
        return invalid(QStringLiteral("The name must have 1 to 50 characters"));
    // The allowed characters leave out ":" and "+", which separate the parts of a sticker code in
    // lookup.
    if (!prefix || !prefixPattern.match(*prefix).hasMatch())
        return invalid(QStringLiteral("The prefix must be 2 to 16 lower-case letters, digits or underscores"));
    if (!description) return invalid(QStringLiteral("\"description\" must be a text"));
    // The prefix must be unique among the packs of all users, because a sticker code names no
    // creator.
    for (const Pack& pack : state.packs) {
        if (pack.prefix == *prefix) return failure(QStringLiteral("CONFLICT"), QStringLiteral("Resource conflict"));
    }
    const qint64 daily = infoInteger(server, "daily_sticker_pack_creation_limit", -1);
    // Without the setting the limit is -1 and does not apply; a limit of 0 forbids creating packs
    // altogether.
    if (daily >= 0 && state.packsCreatedToday.value(*request.uid) >= daily)
        return failure(QStringLiteral("RATE_LIMITED"), QStringLiteral("Too many requests"));
    const qint64 id = state.nextPackId++;
    // The creation time is derived from the id, not the clock: 1004 gives 1702001004. New packs
    // therefore sort after the seeds and in the order they were made.
    Pack pack{QString::number(id),
              *request.uid,
              name->trimmed(),
              *description,
              *prefix,
              std::nullopt,
              0,
              1702000000 + id,
              {}};
    state.packs.append(pack);
    ++state.packsCreatedToday[*request.uid];
    state.collections[*request.uid].append(pack.id); // the creator holds the new pack
    OvJson extra = OvJson::object();
    extra["pack_id"] = toStd(pack.id);
    extra["pack"] = packObject(pack);
    return succeeded(std::move(extra));
}

Reply reorderItems(TestServer& server, const Request& request)
{
    Reply refusal;
    Pack* pack = ownPack(server, request, &refusal);
    if (!pack) return refusal;
    const std::optional<QStringList> ids = textListField(request.body, "sticker_ids");
    QStringList current;
    for (const Sticker& sticker : pack->stickers)
        current << sticker.id;
    if (!ids || !samePermutation(*ids, current))
        return invalid(QStringLiteral("\"sticker_ids\" must list the pack's stickers once each"));
    QList<Sticker> reordered;
    // samePermutation has made sure that each id occurs in the pack, so indexOf always finds a
    // valid position.
    for (const QString& id : *ids)
        reordered.append(pack->stickers[current.indexOf(id)]);
    pack->stickers = reordered;
    return succeeded();
}

Reply deleteItem(TestServer& server, const Request& request)
{
    Reply refusal;
    Pack* pack = ownPack(server, request, &refusal);
    if (!pack) return refusal;
    const std::optional<QString> stickerId = textField(request.body, "sticker_id");
    if (!stickerId) return invalid(QStringLiteral("\"sticker_id\" must be a text"));
    // removeIf returns how many stickers went; none means the id is not in this pack. The image
    // stays stored, so other stickers with the same file keep working.
    if (pack->stickers.removeIf([&](const Sticker& sticker) { return sticker.id == *stickerId; }) == 0)
        return notFound();
    // The icon is kept while some sticker still uses its file. Deleting "wave" from the seeded
    // cats moves the icon to "sleep", and a pack left empty has none.
    const bool iconKept = std::any_of(pack->stickers.cbegin(), pack->stickers.cend(),
                                      [&](const Sticker& s) { return pack->iconHash == s.fileHash; });
    if (!iconKept)
        pack->iconHash = pack->stickers.isEmpty() ? std::nullopt : std::optional(pack->stickers.first().fileHash);
    return succeeded();
}

// Adds a sticker for an image sent through upload before, which is named by its hash. The checks
// all come before the id is taken.
Reply createItem(TestServer& server, const Request& request)
{
    StickerState& state = stateOf(server);
    static const QRegularExpression slugPattern(QStringLiteral("^[a-z0-9_]{1,32}$"));
    Reply refusal;
    Pack* pack = ownPack(server, request, &refusal);
    if (!pack) return refusal;
    const std::optional<QString> slug = textField(request.body, "slug");
    const std::optional<QString> fileHash = textField(request.body, "file_hash");
    const auto nameValue = request.body.find("name");
    const auto size = request.body.find("size");
    const auto mode = request.body.find("mode");
    if (!slug || !slugPattern.match(*slug).hasMatch())
        return invalid(QStringLiteral("The slug must be 1 to 32 lower-case letters, digits or underscores"));
    // "name" must be present but may be null, which creates a sticker without a name.
    if (nameValue == request.body.end() || !(nameValue->is_null() || nameValue->is_string()) ||
        size == request.body.end() || !size->is_number_integer() || mode == request.body.end() ||
        !mode->is_number_integer())
        return invalid(QStringLiteral("\"name\", \"size\" and \"mode\" are required"));
    if (!fileHash || !state.uploads.contains(*fileHash))
        return failure(QStringLiteral("VALIDATION_INVALID_FILE_HASH"), QStringLiteral("File hash is invalid"));
    // Slugs need to be unique only within their pack; the prefix tells packs apart in a code.
    for (const Sticker& sticker : pack->stickers) {
        if (sticker.slug == *slug) return failure(QStringLiteral("CONFLICT"), QStringLiteral("Resource conflict"));
    }
    if (pack->stickers.size() >= infoInteger(server, "max_stickers_per_pack", 24)) return quotaExceeded();
    const Upload upload = state.uploads.value(*fileHash);
    std::optional<QString> name;
    if (nameValue->is_string()) name = fromStd(nameValue->get<std::string>());
    // The type and size come from the stored upload. The "size" in the request is checked to be an
    // integer and then not used.
    const Sticker sticker{QString::number(state.nextStickerId++),
                          *slug,
                          name,
                          *fileHash,
                          upload.fileType,
                          upload.size,
                          mode->get<qint64>()};
    pack->stickers.append(sticker);
    // The first sticker added to a pack without an icon becomes its icon.
    if (!pack->iconHash) pack->iconHash = sticker.fileHash;
    OvJson extra = OvJson::object();
    // The sticker was appended last, so its position is the new count minus one.
    extra["sticker"] = stickerObject(*pack, sticker, pack->stickers.size() - 1);
    return succeeded(std::move(extra));
}

// Checks and stores an image and returns its hash, which the client then sends to createItem as
// "file_hash". No sticker is made here.
Reply upload(TestServer& server, const Request& request)
{
    StickerState& state = stateOf(server);
    const std::optional<QString> fileName = textField(request.body, "filename");
    const std::optional<QString> content = textField(request.body, "file_b64");
    // The name is only checked; the file is stored under its hash.
    if (!fileName || fileName->trimmed().isEmpty() || fileName->contains(u'/') || fileName->contains(u'\\'))
        return failure(QStringLiteral("VALIDATION_INVALID_FILENAME"), QStringLiteral("Filename is invalid"));
    if (!content) return invalid(QStringLiteral("\"file_b64\" must be a text"));
    // With this option an invalid character makes the decoding fail, where the default would skip
    // it and give different bytes.
    const auto decoded = QByteArray::fromBase64Encoding(content->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return failure(QStringLiteral("VALIDATION_INVALID_BASE64"), QStringLiteral("Base64 data is invalid"));
    const QString type = imageType(decoded.decoded);
    if (type.isEmpty())
        return failure(QStringLiteral("STICKER_UNSUPPORTED_TYPE"), QStringLiteral("Sticker type is not supported"));
    const qint64 maxSize = infoInteger(server, "max_sticker_size", -1);
    // The limit applies to the decoded bytes, not to the Base64 text, which is about a third
    // longer. A negative limit, the fallback, means none.
    if (maxSize >= 0 && decoded.decoded.size() > maxSize)
        return failure(QStringLiteral("STICKER_TOO_LARGE"), QStringLiteral("Sticker exceeds the maximum size"));
    const QString hash = hashOf(decoded.decoded);
    // The same bytes give the same hash, so sending an image again replaces the entry, with the
    // latest sender as uploader, and adds no second copy.
    state.uploads.insert(hash, {type, decoded.decoded.size(), *request.uid});
    state.images.insert(hash, decoded.decoded);
    OvJson extra = OvJson::object();
    extra["hash"] = toStd(hash);
    extra["file_type"] = toStd(type);
    extra["size"] = decoded.decoded.size();
    return succeeded(std::move(extra));
}

// Does not use ownPack, because an administrator may delete a pack made by someone else.
Reply deletePack(TestServer& server, const Request& request)
{
    StickerState& state = stateOf(server);
    const std::optional<QString> packId = textField(request.body, "pack_id");
    if (!packId) return invalid(QStringLiteral("\"pack_id\" must be a text"));
    const Pack* pack = findPack(state, *packId);
    if (!pack) return notFound();
    if (pack->creatorUid != *request.uid && !isAdmin(server, *request.uid)) return denied();
    // The pointer from findPack is no longer valid after this line, so the code below works with
    // the id.
    state.packs.removeIf([&](const Pack& p) { return p.id == *packId; });
    // Taking the id out of all collections frees the place in each holder's quota and keeps the
    // lists in step with what mine shows, which reorderOwnership compares against.
    for (QStringList& collection : state.collections)
        collection.removeAll(*packId);
    return succeeded();
}

} // namespace
} // namespace sticker_routes

void registerStickerRoutes(TestServer& server)
{
    using namespace sticker_routes;
    TestServer* s = &server;
    s->onPlain("GET", QStringLiteral("/sticker/market"), [s](const HttpRequest& r) { return market(*s, r); });
    // The final true goes with the routes whose handlers read an id, code or hash from the rest of
    // the path.
    s->onPlain(
        "GET", QStringLiteral("/sticker/pack/"), [s](const HttpRequest& r) { return packById(*s, r); }, true);
    s->onPlain(
        "GET", QStringLiteral("/sticker/lookup/"), [s](const HttpRequest& r) { return lookup(*s, r); }, true);
    s->onPlain(
        "GET", QStringLiteral("/sticker/get/"), [s](const HttpRequest& r) { return stickerFile(*s, r); }, true);
    // The handlers are plain functions with one signature, so a single helper can bind them. It
    // captures by value because the requests arrive after this function has returned.
    const auto route = [s](const char* path, Reply (*handler)(TestServer&, const Request&)) {
        s->onEnvelope(QLatin1String(path), [s, handler](const Request& request) { return handler(*s, request); });
    };
    route("/sticker/created", created);
    route("/sticker/mine", mine);
    route("/sticker/ownership", ownership);
    route("/sticker/ownership/reorder", reorderOwnership);
    route("/sticker/pack/create", createPack);
    route("/sticker/item/reorder", reorderItems);
    route("/sticker/item/delete", deleteItem);
    route("/sticker/item/create", createItem);
    route("/sticker/upload", upload);
    route("/sticker/pack/delete", deletePack);
}

} // namespace ovtest
