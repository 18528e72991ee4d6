/*
 * Turns a URL into the path of a local file, downloading when the index has no valid copy.
 * create() prepares the folder, the index and a first purge, so an instance it hands out has an
 * open m_db. getSingleFile() asks getFileFromCache(), which checks the row against the disk, and
 * falls back to downloadFile(), which streams the body into a new file and then records it.
 * Storing writes the file before its row and deleting drops the row before its file, so an
 * interruption leaves an unlisted file rather than a row for a half-written one.
 */
#include "storage/orvane_image_cache_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>

#include <sqlite3.h>

#include <stdexcept>

namespace {

// A prepared statement that finalises itself; every value is bound.
struct Statement {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;

    Statement(sqlite3* database, const char* sql) : db(database)
    {
        // A failed prepare leaves stmt null, so nothing is left to finalise although the
        // destructor does not run after a throwing constructor.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cache index: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when
        // this method returns, before step() runs.
        sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(stmt, index, value); }
    void bind(int index, const std::optional<qint64>& value)
    {
        if (value)
            sqlite3_bind_int64(stmt, index, *value);
        else
            sqlite3_bind_null(stmt, index);
    }
    // True while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("cache index: ") + sqlite3_errmsg(db));
    }
    QString text(int column) const
    {
        // The text is fetched before its size: this call may convert the value to UTF-8, and
        // sqlite3_column_bytes then counts the converted bytes.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt, column)) : QString();
    }
    std::optional<qint64> optionalInt(int column) const
    {
        // sqlite3_column_int64 reports NULL as 0, so without this check an unknown length would
        // look like an empty file.
        if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(stmt, column);
    }
};

// A macro so that a WHERE or ORDER BY literal can be joined on at compile time. readObject() reads
// these columns by position, so change the two together.
#define OV_CACHE_COLUMNS "SELECT url, relative_path, length, valid_till, touched, etag FROM cache_object"

CacheObject readObject(const Statement& s)
{
    CacheObject object;
    object.url = s.text(0);
    object.relativePath = s.text(1);
    object.length = s.optionalInt(2);
    // A missing time becomes 0, the epoch, which getSingleFile() treats as expired.
    object.validTill = QDateTime::fromMSecsSinceEpoch(s.optionalInt(3).value_or(0));
    if (const auto touched = s.optionalInt(4)) object.touched = QDateTime::fromMSecsSinceEpoch(*touched);
    object.eTag = s.text(5);
    return object;
}

void exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before being freed and the copy goes into
        // the exception.
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error("cache index: " + text);
    }
}

std::runtime_error cacheFailure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

} // namespace

OrvaneImageCacheManager::OrvaneImageCacheManager(CacheManagerConfig config, std::function<QDateTime()> clock)
    : m_config(std::move(config)), m_clock(std::move(clock))
{
    m_folder = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(m_config.storeKey);
}

OrvaneImageCacheManager::~OrvaneImageCacheManager()
{
    // sqlite3_close refuses while statements are open; the methods here keep each Statement in a
    // local scope that no co_await interrupts. m_db is still null when create() failed before
    // opening the index.
    if (m_db) sqlite3_close(m_db);
}

QString OrvaneImageCacheManager::indexPathFor(const QString& storeKey)
{
    // The index lies next to the folder, not in it: the key "avatars" gives the folder "avatars"
    // and the file "avatars.db". Files can therefore vanish while their rows remain, which
    // getFileFromCache() handles.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(storeKey + ".db");
}

std::unique_ptr<OrvaneImageCacheManager>
OrvaneImageCacheManager::create(CacheManagerConfig config, std::function<QDateTime()> clock, QString* error)
{
    std::unique_ptr<OrvaneImageCacheManager> manager(new OrvaneImageCacheManager(std::move(config), std::move(clock)));
    if (!QDir().mkpath(manager->m_folder)) {
        if (error) *error = QStringLiteral("cannot create ") + manager->m_folder;
        return nullptr;
    }
    // Returning null destroys the half-built manager, and its destructor closes whatever handle
    // was opened.
    if (!manager->openIndex(error)) return nullptr;
    try {
        manager->dropStaleAndSurplus();
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return nullptr;
    }
    return manager;
}

bool OrvaneImageCacheManager::openIndex(QString* error)
{
    const QByteArray path = indexPathFor(m_config.storeKey).toUtf8();
    // A failed open normally still yields a handle; it supplies the message here and is closed by
    // the destructor.
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        if (error) *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    try {
        // Waits up to 10 seconds for another connection's lock instead of failing at once. Set
        // first so that it is in force for the statements below.
        sqlite3_busy_timeout(m_db, 10000);
        exec(m_db, "PRAGMA journal_mode=WAL");
        // In WAL mode this syncs at checkpoints rather than at each commit. A power cut may lose
        // the latest rows but does not corrupt the index, and a lost row costs a new download.
        exec(m_db, "PRAGMA synchronous=NORMAL");
        // An existing table is left as it is, so a column added here does not reach an index
        // already on disk.
        exec(m_db, "CREATE TABLE IF NOT EXISTS cache_object (url TEXT PRIMARY KEY, relative_path TEXT NOT NULL, "
                   "length INTEGER, valid_till INTEGER NOT NULL, touched INTEGER, etag TEXT NOT NULL DEFAULT '')");
        exec(m_db, "CREATE INDEX IF NOT EXISTS cache_object_touched ON cache_object(touched)");
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

QDateTime OrvaneImageCacheManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString OrvaneImageCacheManager::filePath(const CacheObject& object) const
{
    return QDir(m_folder).filePath(object.relativePath);
}

std::optional<CacheObject> OrvaneImageCacheManager::lookup(const QString& url) const
{
    Statement s(m_db, OV_CACHE_COLUMNS " WHERE url = ?");
    s.bind(1, url);
    if (!s.step()) return std::nullopt;
    return readObject(s);
}

void OrvaneImageCacheManager::upsert(const CacheObject& object)
{
    // Updates the row in place when the URL is known. The other five columns are all overwritten,
    // so the caller must pass a complete object: an unset length or touched replaces the stored
    // value with NULL.
    Statement s(m_db,
                "INSERT INTO cache_object (url, relative_path, length, valid_till, touched, etag) "
                "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(url) DO UPDATE SET relative_path = excluded.relative_path, "
                "length = excluded.length, valid_till = excluded.valid_till, touched = excluded.touched, "
                "etag = excluded.etag");
    s.bind(1, object.url);
    s.bind(2, object.relativePath);
    s.bind(3, object.length);
    s.bind(4, object.validTill.toMSecsSinceEpoch());
    s.bind(5, object.touched ? std::optional<qint64>(object.touched->toMSecsSinceEpoch()) : std::nullopt);
    s.bind(6, object.eTag);
    s.step();
}

void OrvaneImageCacheManager::touch(const QString& url)
{
    // Matches no row, and does nothing, when the URL is not in the index.
    Statement s(m_db, "UPDATE cache_object SET touched = ? WHERE url = ?");
    s.bind(1, now().toMSecsSinceEpoch());
    s.bind(2, url);
    s.step();
}

void OrvaneImageCacheManager::deleteObject(const CacheObject& object)
{
    Statement s(m_db, "DELETE FROM cache_object WHERE url = ?");
    s.bind(1, object.url);
    s.step();
    // An empty name would make filePath() yield the folder itself. A failed removal is ignored,
    // since the row is already gone.
    if (!object.relativePath.isEmpty()) QFile::remove(filePath(object));
}

void OrvaneImageCacheManager::dropStaleAndSurplus()
{
    // Collected first and deleted afterwards, so no SELECT is still reading the table while its
    // rows go. A row may be listed by both queries; its second deletion finds nothing to do.
    QList<CacheObject> doomed;
    {
        // NULL has to be asked for separately, because a comparison with NULL is not true in SQL.
        // With a period of 3600 seconds, a row last used 3601 seconds ago is dropped and one used
        // 3599 seconds ago stays.
        Statement s(m_db, OV_CACHE_COLUMNS " WHERE touched IS NULL OR touched < ?");
        s.bind(1, now().addSecs(-m_config.stalePeriod.count()).toMSecsSinceEpoch());
        while (s.step())
            doomed.append(readObject(s));
    }
    // A limit of 0 or less turns the count limit off.
    if (m_config.maxNrOfCacheObjects > 0) {
        // Skips the most recently used rows and returns the rest: with a limit of 100 and 130
        // rows, the 30 oldest. SQLite accepts OFFSET only after LIMIT, and -1 means no limit. NULL
        // sorts last in descending order, so unused rows go first.
        Statement s(m_db, OV_CACHE_COLUMNS " ORDER BY touched DESC LIMIT -1 OFFSET ?");
        s.bind(1, static_cast<qint64>(m_config.maxNrOfCacheObjects));
        while (s.step())
            doomed.append(readObject(s));
    }
    for (const CacheObject& object : std::as_const(doomed))
        deleteObject(object);
}

std::optional<CachedFile> OrvaneImageCacheManager::getFileFromCache(const QString& url)
{
    const std::optional<CacheObject> object = lookup(url);
    if (!object) return std::nullopt;
    const QString path = filePath(*object);
    if (!QFileInfo(path).isFile()) {
        deleteObject(*object); // the file went away (the system emptied the temporary folder)
        return std::nullopt;
    }
    // Counts as a use, so reading an object postpones its removal by dropStaleAndSurplus().
    touch(url);
    return CachedFile{path, url, object->validTill};
}

QCoro::Task<CachedFile> OrvaneImageCacheManager::getSingleFile(QString url)
{
    const std::optional<CachedFile> cached = getFileFromCache(url);
    // A copy whose time equals now() already counts as expired. If the download then fails, the
    // exception reaches the caller and the expired copy is not returned in its place.
    if (cached && cached->validTill > now()) co_return *cached;
    co_return co_await downloadFile(url);
}

QCoro::Task<CachedFile> OrvaneImageCacheManager::downloadFile(QString url)
{
    // The waiter is shared by downloads of different URLs, so a wake-up may concern another one;
    // hence the loop tests its own URL again each time.
    if (m_downloading.contains(url)) {
        // Another caller fetches it already: wait for that one.
        while (m_downloading.contains(url))
            co_await m_downloadEnded.wait(std::chrono::milliseconds(-1));
        // The other caller's exception is not passed on. If its download failed but an older copy
        // is stored, that copy is returned, even when expired.
        const std::optional<CachedFile> cached = getFileFromCache(url);
        if (cached) co_return *cached;
        throw cacheFailure(QStringLiteral("Download failed: ") + url);
    }
    m_downloading.insert(url);
    // Runs on return and on exceptions alike; otherwise a failed download would leave the URL
    // marked and its waiters stuck. The URL is removed before the notification so that woken
    // callers find it gone.
    const auto finish = qScopeGuard([this, url] {
        m_downloading.remove(url);
        m_downloadEnded.notify();
    });

    FileServiceResponse response = co_await m_config.fileService->get(url);
    // Thrown before the disk or the index is touched, so an earlier copy survives a failed
    // refresh.
    if (response.statusCode != 200) throw CacheDownloadStatusError(response.statusCode);

    CacheObject object;
    object.url = url;
    // A fresh name for each download keeps the previous file intact until the new one is complete
    // and recorded.
    object.relativePath = QUuid::createUuid().toString(QUuid::WithoutBraces) + response.fileExtension;
    object.validTill = response.validTill;
    object.eTag = response.eTag;
    const QString path = filePath(object);
    // The folder may have been removed since create() made it.
    QDir().mkpath(m_folder);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw cacheFailure(QStringLiteral("Cannot write ") + path);
    qint64 length = 0;
    try {
        while (true) {
            const std::optional<QByteArray> chunk = co_await response.body->readChunk(HttpFileService::kStallLimit);
            if (!chunk) break;
            if (file.write(*chunk) != chunk->size()) throw cacheFailure(QStringLiteral("Cannot write ") + path);
            length += chunk->size();
        }
        file.close();
    } catch (...) {
        // Closed before removal because Windows does not delete an open file.
        file.close();
        QFile::remove(path);
        throw;
    }
    object.length = length;
    object.touched = now();

    // Read before upsert() overwrites the row, as the old file's name would be lost afterwards.
    const std::optional<CacheObject> previous = lookup(url);
    upsert(object);
    if (previous && previous->relativePath != object.relativePath && !previous->relativePath.isEmpty())
        QFile::remove(filePath(*previous));
    // Purges only once the limit is exceeded: with a limit of 100, the 101st row triggers it.
    if (m_config.maxNrOfCacheObjects > 0) {
        Statement count(m_db, "SELECT COUNT(*) FROM cache_object");
        if (count.step() && count.optionalInt(0).value_or(0) > m_config.maxNrOfCacheObjects) dropStaleAndSurplus();
    }
    co_return CachedFile{path, url, object.validTill};
}

void OrvaneImageCacheManager::emptyCache()
{
    // getAllObjects() returns a finished list, so deleting rows does not disturb the reading.
    for (const CacheObject& object : getAllObjects())
        deleteObject(object);
}

void OrvaneImageCacheManager::removeFile(const QString& url)
{
    if (const std::optional<CacheObject> object = lookup(url)) deleteObject(*object);
}

QList<CacheObject> OrvaneImageCacheManager::getAllObjects() const
{
    QList<CacheObject> objects;
    Statement s(m_db, OV_CACHE_COLUMNS);
    while (s.step())
        objects.append(readObject(s));
    return objects;
}
