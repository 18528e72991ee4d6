/*
 * Converts the record of a resumable upload to JSON text and back, and checks whether it still
 * fits a file. toJson() and encode() write it; decode() parses the text and passes the result to
 * fromJson(), which fills a session field by field and gives up on the first required field it
 * cannot use. Expiry is tested last, so a returned session is complete and was unexpired at `now`.
 */
#include "storage/upload_session.h"

#include "models/lenient_readers.h"

#include <algorithm>
#include <cmath>

namespace {

std::optional<QDateTime> timeFromMillis(const OvJson& value)
{
    if (value.is_number_integer()) return QDateTime::fromMSecsSinceEpoch(value.get<qint64>());
    if (value.is_number_float()) {
        // Flooring first leaves truncatedToInt() a whole number: 1500.7 becomes 1500 and -1.5
        // becomes -2.
        const std::optional<qint64> ms = LenientReaders::truncatedToInt(std::floor(value.get<double>()));
        if (!ms) return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(*ms);
    }
    return std::nullopt;
}

} // namespace

// An absent expectedHash equals no string, not even an empty one, so a record without a hash never
// matches.
bool UploadSession::describes(qint64 size, qint64 chunkSizeBytes, qint64 chunkCount, const QString& name,
                              const QString& hash) const
{
    return fileSize == size && chunkSize == chunkSizeBytes && totalChunks == chunkCount && fileName == name &&
           expectedHash == hash;
}

OvJson UploadSession::toJson() const
{
    // A QSet has no fixed order; sorting makes equal sets give equal text, so {2, 0, 1} is written
    // as [0, 1, 2].
    QList<qint64> chunks(uploadedChunks.cbegin(), uploadedChunks.cend());
    std::sort(chunks.begin(), chunks.end());
    OvJson list = OvJson::array();
    for (qint64 index : chunks)
        list.push_back(index);
    OvJson json = OvJson::object();
    json["sessionId"] = toStd(sessionId);
    json["filePath"] = toStd(filePath);
    json["fileName"] = toStd(fileName);
    json["fileSize"] = fileSize;
    json["chunkSize"] = chunkSize;
    json["totalChunks"] = totalChunks;
    json["uploadedChunks"] = std::move(list);
    json["expectedHash"] = expectedHash ? OvJson(toStd(*expectedHash)) : OvJson(nullptr);
    json["createdAt"] = createdAt.toMSecsSinceEpoch();
    json["expiresAt"] = expiresAt.toMSecsSinceEpoch();
    return json;
}

QString UploadSession::encode() const
{
    return dumpJson(toJson());
}

std::optional<UploadSession> UploadSession::fromJson(const OvJson& json, const QDateTime& now)
{
    if (!json.is_object()) return std::nullopt;
    UploadSession session;
    const auto sessionId = jsonString(json, "sessionId");
    const auto filePath = jsonString(json, "filePath");
    const auto fileName = jsonString(json, "fileName");
    if (!sessionId || !filePath || !fileName) return std::nullopt;
    session.sessionId = *sessionId;
    session.filePath = *filePath;
    session.fileName = *fileName;

    for (const auto& [key, target] :
         {std::pair{"fileSize", &session.fileSize}, std::pair{"chunkSize", &session.chunkSize},
          std::pair{"totalChunks", &session.totalChunks}}) {
        const auto it = json.find(key);
        if (it == json.end()) return std::nullopt;
        const auto number = LenientReaders::integerPartOf(*it);
        if (!number) return std::nullopt;
        *target = *number;
    }

    // A missing or null list is accepted and leaves the set empty, so no chunk counts as uploaded.
    if (const auto it = json.find("uploadedChunks"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) return std::nullopt;
        for (const OvJson& entry : *it) {
            // An unreadable entry is skipped instead of rejecting the session; that chunk just
            // does not count as uploaded. The set also folds duplicates.
            if (const auto index = LenientReaders::integerPartOf(entry)) session.uploadedChunks.insert(*index);
        }
    }

    const auto hash = json.find("expectedHash");
    // The key has to exist even for a session without a hash, which toJson() writes as null.
    if (hash == json.end()) return std::nullopt;
    if (hash->is_string())
        session.expectedHash = fromStd(hash->get_ref<const std::string&>());
    else if (!hash->is_null())
        return std::nullopt;

    const auto created = json.find("createdAt");
    const auto expires = json.find("expiresAt");
    if (created == json.end() || expires == json.end()) return std::nullopt;
    const auto createdAt = timeFromMillis(*created);
    const auto expiresAt = timeFromMillis(*expires);
    if (!createdAt || !expiresAt) return std::nullopt;
    session.createdAt = *createdAt;
    session.expiresAt = *expiresAt;
    // A session that expires exactly at `now` is still accepted, since isExpired() asks for a
    // later moment.
    if (session.isExpired(now)) return std::nullopt;
    return session;
}

std::optional<UploadSession> UploadSession::decode(const std::optional<QString>& text, const QDateTime& now)
{
    if (!text || text->isEmpty()) return std::nullopt;
    const auto json = parseJson(*text);
    if (!json) return std::nullopt;
    return fromJson(*json, now);
}
