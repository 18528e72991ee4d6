// Files: one-request uploads, the instant upload by content hash, resumable
// chunked uploads, file information and downloads with byte ranges.
#include "route_families.h"
#include "test_server.h"

#include <QCryptographicHash>
#include <QMap>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace ovtest {

namespace file_routes {
namespace {

// One stored content. The hash it is filed under comes from the bytes alone, so the name and uid
// here are those of whoever stored these bytes first. The name also decides the MIME type reported
// when the file is served.
struct StoredFile {
    QByteArray bytes;
    QString name;
    qint64 uid = 0;
};

// An upload still waiting for chunks. The total, expected hash and uid are fixed by the chunk that
// opens it, and later chunks must repeat them. The chunks sit in a QMap because its iteration runs
// in key order, which puts the pieces in the right sequence however they arrived.
struct ChunkedUpload {
    QString fileName;
    int chunkTotal = 0;
    QString expectedHash;
    qint64 uid = 0;
    QMap<int, QByteArray> chunks;
};

// Per server: stored files by content hash and unfinished chunked uploads by id.
struct FileRoutesState {
    // Keys are SHA-256 digests as lower-case hex. Lookups compare strings exactly, so a hash
    // written in upper case does not find its file.
    QHash<QString, StoredFile> files;
    QHash<QString, ChunkedUpload> uploads;
};

using Reply = TestServer::EnvelopeReply;

// QByteArray::toHex writes lower-case digits, giving 64 characters. Stored keys and the final
// check of a chunked upload both depend on this spelling.
QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

Reply badRequest(const QString& detail)
{
    return Reply::error(QStringLiteral("BAD_REQUEST"), QStringLiteral("Malformed request"), 200, detail);
}

std::optional<QByteArray> decodeBase64(const OvJson& body, const char* key)
{
    const auto text = jsonString(body, key);
    if (!text) return std::nullopt;
    // Without the abort flag Qt skips invalid characters and returns whatever is left, so damaged
    // input would be stored as a different file. An empty string is valid Base64 and yields empty
    // bytes, not a failure.
    const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::optional<int> intValue(const OvJson& body, const char* key)
{
    const auto it = body.find(key);
    // Accepts JSON integers only: 3 passes, while 3.0 and "3" count as missing.
    if (it == body.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

// Files the bytes under their hash and returns that hash. Storing the same content again changes
// nothing: the first name and uid stay, and the caller still gets a usable hash.
QString storeFile(FileRoutesState& state, QByteArray bytes, const QString& name, qint64 uid)
{
    // The hash must be taken before the bytes are moved into the map on the next line.
    const QString hash = sha256Hex(bytes);
    if (!state.files.contains(hash)) state.files.insert(hash, StoredFile{std::move(bytes), name, uid});
    return hash;
}

// Takes what follows the route prefix and undoes percent encoding. The path must start with the
// prefix, since mid() cuts by length without comparing.
QString hashFromPath(const QString& path, const QString& prefix)
{
    return QUrl::fromPercentEncoding(path.mid(prefix.size()).toUtf8());
}

void addHeader(HttpResponse& response, const QByteArray& name, const QByteArray& value)
{
    response.headers.append(qMakePair(name, value));
}

QByteArray mimeTypeOf(const QString& name)
{
    // Kept static so that the database object is built once. MatchExtension looks at the name only
    // and never at the content; an unknown extension gives application/octet-stream.
    static const QMimeDatabase database;
    return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toUtf8();
}

// What "/file/get_file_info/" tells of a stored file.
std::optional<OvJson> fileInfoOf(const FileRoutesState& state, const QString& hash)
{
    const auto it = state.files.constFind(hash);
    if (it == state.files.constEnd()) return std::nullopt;
    OvJson info = OvJson::object();
    info["hash"] = toStd(hash);
    info["file_name"] = toStd(it->name);
    info["size"] = it->bytes.size();
    info["mime_type"] = mimeTypeOf(it->name).toStdString();
    // The same test as in the thumbnail route, so that a file announced with a thumbnail also gets
    // one there. Change both together.
    info["has_thumb"] = mimeTypeOf(it->name).startsWith("image/");
    return info;
}

// The whole file, or the byte range the "range" header asks for.
HttpResponse serveFile(const StoredFile& file, const HttpRequest& request)
{
    HttpResponse response;
    addHeader(response, "Content-Type", mimeTypeOf(file.name));
    addHeader(response, "Accept-Ranges", "bytes");
    // The filename*= form carries the name as percent-encoded UTF-8, so names with spaces, quotes
    // or non-ASCII letters stay intact in the header.
    addHeader(response, "Content-Disposition", "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(file.name));
    const qint64 size = file.bytes.size();
    const QByteArray range = request.headers.value("range");
    if (range.isEmpty()) {
        response.body = file.bytes;
        return response;
    }
    // Matches a single range with either side optional. A list such as "bytes=0-1,5-6" does not
    // match and is answered with 400, as is "bytes=-", where both sides are empty.
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto match = pattern.match(QString::fromLatin1(range).trimmed());
    if (!match.hasMatch() || (match.captured(1).isEmpty() && match.captured(2).isEmpty())) {
        response.status = 400;
        return response;
    }
    qint64 start = 0;
    // Both ends are inclusive. For an empty file this is -1, so every well-formed range ends in
    // the 416 branch below.
    qint64 end = size - 1;
    if (match.captured(1).isEmpty()) {
        // A missing start means the last N bytes: with 1000 bytes, "bytes=-200" gives 800 to 999.
        // Asking for more than the file holds is clamped to its beginning.
        start = std::max<qint64>(0, size - match.captured(2).toLongLong());
    } else {
        start = match.captured(1).toLongLong();
        // An end past the file is cut to the last byte: with 1000 bytes, "bytes=900-5000" becomes
        // 900 to 999. An open end, "bytes=900-", keeps the default and gives the same range.
        if (!match.captured(2).isEmpty()) end = std::min(end, match.captured(2).toLongLong());
    }
    // Nothing to send: the start lies behind the last byte, or the range runs backwards.
    // "bytes=-0" also lands here, because its start equals the size. The 416 reply states the real
    // size so that the client can correct its request.
    if (start >= size || end < start) {
        response.status = 416;
        addHeader(response, "Content-Range", "bytes */" + QByteArray::number(size));
        return response;
    }
    response.status = 206;
    addHeader(response, "Content-Range",
              "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' + QByteArray::number(size));
    // The added one makes up for the inclusive end: "bytes=0-99" is 100 bytes.
    response.body = file.bytes.mid(start, end - start + 1);
    return response;
}

// Handles one chunk: checks the fields, opens or finds the upload, files the chunk, and joins and
// stores the file once every index is present. Only that completing reply carries "file_hash",
// which the route uses to recognise a finished upload. request.uid must hold a value.
Reply chunkedUpload(FileRoutesState& state, const TestServer::EnvelopeRequest& request)
{
    const auto fileName = jsonString(request.body, "filename");
    const auto index = intValue(request.body, "chunk_index");
    const auto total = intValue(request.body, "chunk_total");
    const auto expectedHash = jsonString(request.body, "expected_hash");
    const auto data = decodeBase64(request.body, "chunk_data");
    if (!fileName || !index || !total || !expectedHash || !data)
        return badRequest(
            QStringLiteral("filename, chunk_index, chunk_total, chunk_data and expected_hash are needed"));
    if (*total < 1 || *index < 0 || *index >= *total)
        return badRequest(QStringLiteral("chunk_index is outside 0..chunk_total-1"));

    QString fileId;
    // The presence of the key decides, not its value: a file_id that is null or unknown is an
    // error and does not open a new upload. The opening chunk may have any valid index, not just
    // 0.
    if (request.body.contains("file_id")) {
        const auto given = jsonString(request.body, "file_id");
        if (!given || !state.uploads.contains(*given))
            return Reply::error(QStringLiteral("UPLOAD_NOT_FOUND"), QStringLiteral("Unknown upload"));
        fileId = *given;
    } else {
        fileId = QString::number(QRandomGenerator::global()->generate64(), 16);
        state.uploads.insert(fileId, ChunkedUpload{*fileName, *total, *expectedHash, *request.uid, {}});
    }
    // The id is certain to exist here, either checked or just inserted, so operator[] cannot
    // create an empty entry.
    ChunkedUpload& upload = state.uploads[fileId];
    if (upload.uid != *request.uid || upload.chunkTotal != *total || upload.expectedHash != *expectedHash)
        return Reply::error(QStringLiteral("UPLOAD_MISMATCH"), QStringLiteral("The chunk belongs to another upload"));
    // Sending an index again replaces its chunk, so a client can safely repeat one after a lost
    // reply.
    upload.chunks.insert(*index, *data);

    OvJson reply = OvJson::object();
    reply["success"] = true;
    reply["file_id"] = toStd(fileId);
    // Since keys are distinct and within 0..chunk_total-1, the count reaches the total exactly
    // when no chunk is missing. With a total of 3, indexes 0, 2 and 2 give "received" 2, and index
    // 1 then completes the file.
    if (upload.chunks.size() < upload.chunkTotal) {
        reply["received"] = upload.chunks.size();
        return Reply::ok(std::move(reply));
    }
    QByteArray whole;
    for (const QByteArray& chunk : std::as_const(upload.chunks))
        whole += chunk;
    // Removes the entry before the hash check, so a mismatch also discards the chunks and the
    // client must start again without a file_id. The reference "upload" is invalid from here on;
    // use "finished" instead.
    const ChunkedUpload finished = state.uploads.take(fileId);
    if (sha256Hex(whole) != finished.expectedHash)
        return Reply::error(QStringLiteral("HASH_MISMATCH"), QStringLiteral("The file does not match its hash"));
    reply["file_hash"] = toStd(storeFile(state, std::move(whole), finished.fileName, finished.uid));
    return Reply::ok(std::move(reply));
}

} // namespace
} // namespace file_routes

void registerFileRoutes(TestServer& server)
{
    using namespace file_routes;
    // The handlers below keep references to this state and to the server, so both must outlive
    // them. storeUploadedFile and storedFileInfo ask the server for the same state type.
    FileRoutesState& state = server.state<FileRoutesState>();

    server.onEnvelope(QStringLiteral("/file/upload_file"),
                      [&state, &server](const TestServer::EnvelopeRequest& request) {
                          const auto fileName = jsonString(request.body, "filename");
                          const auto bytes = decodeBase64(request.body, "file_b64");
                          if (!fileName || !bytes)
                              return badRequest(QStringLiteral("filename and file_b64 are needed"));
                          const qint64 size = bytes->size();
                          const QString hash = storeFile(state, *bytes, *fileName, *request.uid);
                          recordUserUpload(server, *request.uid, hash, *fileName, size);
                          OvJson reply = OvJson::object();
                          reply["success"] = true;
                          reply["hash"] = toStd(hash);
                          return Reply::ok(std::move(reply));
                      });

    server.onEnvelope(
        QStringLiteral("/file/instant_upload"), [&state, &server](const TestServer::EnvelopeRequest& request) {
            const auto fileName = jsonString(request.body, "filename");
            const auto hash = jsonString(request.body, "file_hash");
            if (!fileName || !hash) return badRequest(QStringLiteral("filename and file_hash are needed"));
            // A known hash adds the file to this user's uploads under the name given now, without
            // any bytes being sent. The stored entry keeps its first name.
            if (state.files.contains(*hash))
                recordUserUpload(server, *request.uid, *hash, *fileName, state.files.value(*hash).bytes.size());
            OvJson reply = OvJson::object();
            reply["success"] = true;
            // An unknown hash is still a success, with "instant" false and no "file_hash"; the
            // client then has to send the content itself.
            reply["instant"] = state.files.contains(*hash);
            if (state.files.contains(*hash)) reply["file_hash"] = toStd(*hash);
            return Reply::ok(std::move(reply));
        });

    server.onEnvelope(
        QStringLiteral("/file/chunked_upload"), [&state, &server](const TestServer::EnvelopeRequest& request) {
            // Runs first because it may add the finished file, which is then looked up by the hash
            // in the reply.
            Reply reply = chunkedUpload(state, request);
            // The last chunk completes the upload: it becomes one of the uploader's files.
            if (const auto hash = reply.json ? jsonString(*reply.json, "file_hash") : std::nullopt) {
                const auto it = state.files.constFind(*hash);
                if (it != state.files.constEnd())
                    recordUserUpload(server, *request.uid, *hash,
                                     jsonString(request.body, "filename").value_or(it->name), it->bytes.size());
            }
            return reply;
        });

    // The handler captures the prefix by value, as this local is gone when requests arrive.
    const QString filePrefix = QStringLiteral("/file/get_file/");
    server.onPlain(
        "GET", filePrefix,
        [&state, filePrefix](const HttpRequest& request) {
            const auto it = state.files.constFind(hashFromPath(request.path, filePrefix));
            if (it == state.files.constEnd()) return HttpResponse::text(404, "Not Found\n");
            return serveFile(*it, request);
        },
        true);

    // Images are their own thumbnails here; other files have none.
    const QString thumbnailPrefix = QStringLiteral("/file/get_thumbnail/");
    server.onPlain(
        "GET", thumbnailPrefix,
        [&state, thumbnailPrefix](const HttpRequest& request) {
            const auto it = state.files.constFind(hashFromPath(request.path, thumbnailPrefix));
            // An unknown hash and a file that is not an image get the same 404.
            if (it == state.files.constEnd() || !mimeTypeOf(it->name).startsWith("image/"))
                return HttpResponse::text(404, "Not Found\n");
            HttpResponse response;
            addHeader(response, "Content-Type", mimeTypeOf(it->name));
            response.body = it->bytes;
            return response;
        },
        true);

    const QString infoPrefix = QStringLiteral("/file/get_file_info/");
    server.onPlain(
        "GET", infoPrefix,
        [&state, infoPrefix](const HttpRequest& request) {
            const std::optional<OvJson> info = fileInfoOf(state, hashFromPath(request.path, infoPrefix));
            if (!info) return HttpResponse::text(404, "Not Found\n");
            return HttpResponse::json(200, dumpJsonBytes(*info));
        },
        true);
}

// Does the same as the one-request upload route for callers inside the program: it stores the
// bytes, then records the upload for the user. The record is made even when the content was
// already stored.
QString storeUploadedFile(TestServer& server, const QByteArray& bytes, const QString& fileName, qint64 uid)
{
    const QString hash = file_routes::storeFile(server.state<file_routes::FileRoutesState>(), bytes, fileName, uid);
    recordUserUpload(server, uid, hash, fileName, bytes.size());
    return hash;
}

// Gives the same data as the file information route, or nullopt for an unknown hash.
std::optional<OvJson> storedFileInfo(TestServer& server, const QString& hash)
{
    return file_routes::fileInfoOf(server.state<file_routes::FileRoutesState>(), hash);
}

} // namespace ovtest
