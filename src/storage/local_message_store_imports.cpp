// One-time imports of older storage forms and the derived per-room sync baselines.
// Only rows and files of the scope's own user are taken: the older forms kept every
// local account of a server together.
#include "storage/local_message_store_imports.h"

#include "models/chat_message.h"
#include "storage/local_message_layout.h"
#include "storage/local_message_store_error.h"
#include "storage/sqlite_database.h"
#include "storage/sqlite_error.h"
#include "storage/sqlite_transaction.h"
#include "storage/stored_payload.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

// Brings messages from two older stores into a scope's file, then derives each room's starting
// sync point from the messages now stored. Each step first checks its own metadata flag and sets
// it only when it has run through, so an unfinished step runs again at the next open. The two
// imports log a failure and return without the flag; the sync step passes it to the caller. That
// step reads the messages table, so it must come after the imports.
Q_DECLARE_LOGGING_CATEGORY(lcLocalMessageStore)

namespace {

// These are keys in the file's metadata: renaming one makes its step run again on files already
// done.
const QString kSharedImportedFlag = QStringLiteral("shared_database_imported");
const QString kLegacyImportedFlag = QStringLiteral("legacy_json_imported");
const QString kSyncPointsFlag = QStringLiteral("sync_points_migrated");

// A payload's positive "mid" (a number, truncated); nullopt otherwise.
std::optional<qint64> payloadMid(const QByteArray& payload)
{
    const std::optional<OvJson> json = parseJson(payload);
    if (!json || !json->is_object()) return std::nullopt;
    const auto it = json->find("mid");
    if (it == json->end() || !it->is_number()) return std::nullopt;
    qint64 mid = 0;
    if (it->is_number_unsigned()) {
        // 9223372036854775808 (2^63) is the first value that does not fit qint64; such ids are
        // refused, not wrapped to a negative number.
        if (it->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        mid = it->get<qint64>();
    } else if (it->is_number_integer()) {
        mid = it->get<qint64>();
    } else {
        // 12.9 gives 12; 0.7 gives 0, which the last check refuses. The limit 9.2e18 lies just
        // under 2^63, so the cast stays in range; for a larger or non-finite double it would be
        // undefined.
        const double value = std::trunc(it->get<double>());
        if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return std::nullopt;
        mid = static_cast<qint64>(value);
    }
    if (mid <= 0) return std::nullopt;
    return mid;
}

} // namespace

void LocalMessageStoreImports::importSharedDatabase(SqliteDatabase& db, const Rows& rows, const QString& folder,
                                                    const LocalMessageScope& scope, const QString& legacyKey)
{
    if (rows.readMetadata(db, kSharedImportedFlag)) return;
    const QString oldPath = QDir(folder).filePath(QStringLiteral("messages.sqlite3"));
    if (!QFileInfo::exists(oldPath)) {
        // An absent file counts as done and is not looked for at later opens.
        rows.writeMetadata(db, kSharedImportedFlag, QStringLiteral("1"));
        return;
    }
    try {
        // Both connections close when this block ends, also after a failure.
        SqliteDatabase old(oldPath, SqliteDatabase::Mode::readOnly);
        // Inside this block "rows" is the old file's statement and hides the parameter. Old rows
        // may carry either form of the server key; both are stored under scope.serverKey, where
        // two with the same room and message key become one.
        SqliteStatement rows = old.prepare("SELECT uid, room_id, message_key, timestamp, payload FROM messages "
                                           "WHERE server_key IN (?, ?) AND uid = ?");
        rows.bind(1, scope.serverKey).bind(2, legacyKey).bind(3, scope.uid);

        // One transaction covers the whole copy, and the flag follows after the commit. If the
        // program stops between the two, the next open copies the rows again, replacing them by
        // key.
        SqliteTransaction transaction(db);
        SqliteStatement insert = db.prepare("INSERT OR REPLACE INTO messages(\n"
                                            "server_key, uid, room_id, message_key, timestamp, payload\n"
                                            ") VALUES (?, ?, ?, ?, ?, ?)");
        while (rows.step()) {
            insert.bind(1, scope.serverKey)
                .bind(2, rows.int64(0))
                .bind(3, rows.text(1))
                .bind(4, rows.text(2))
                .bind(5, rows.int64(3))
                .bind(6, StoredPayload::withoutRecalledText(rows.bytes(4)));
            insert.run();
        }
        transaction.commit();
    } catch (const std::exception& error) {
        qCCritical(lcLocalMessageStore).noquote() << "LocalMessageStore shared database import failed" << error.what();
        return;
    }
    rows.writeMetadata(db, kSharedImportedFlag, QStringLiteral("1"));
}

void LocalMessageStoreImports::importLegacyFiles(SqliteDatabase& db, const Rows& rows, const LocalMessageScope& scope,
                                                 const QString& legacyKey)
{
    if (rows.readMetadata(db, kLegacyImportedFlag)) return;
    const QDir folder(QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                          .filePath(QStringLiteral("orvane_messages")));
    if (!folder.exists()) {
        rows.writeMetadata(db, kLegacyImportedFlag, QStringLiteral("1"));
        return;
    }
    try {
        // Links are neither followed nor read.
        QStringList files;
        QDirIterator walk(folder.path(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            if (path.endsWith(QLatin1String(".json"))) files.append(path);
        }
        // The walk gives no fixed order; sorting makes the outcome repeatable when two files name
        // the same room.
        files.sort();

        for (const QString& path : files) {
            // <legacy server key>/<uid>/.../<room id>.json
            const QString relative = folder.relativeFilePath(path);
            const QStringList parts = relative.split(QLatin1Char('/'));
            // With legacy key "host_443" and uid 42, "host_443/42/a/room7.json" is taken for
            // "room7"; folders between the uid and the file name are ignored.
            if (parts.size() < 3 || parts.at(0) != legacyKey) continue;
            bool isNumber = false;
            const qint64 fileUid = parts.at(1).toLongLong(&isNumber, 10);
            if (!isNumber || fileUid != scope.uid) continue;
            QString roomId = parts.last();
            roomId.chop(5); // ".json"

            QFile file(path);
            // A bad file ends the import: skipping it would let the flag be set and leave its
            // messages behind. No transaction spans the files here, so rows already written stay
            // and are upserted again at the next try.
            if (!file.open(QIODevice::ReadOnly))
                throw LocalMessageStoreError("cannot read " + relative.toStdString() + ": " +
                                             file.errorString().toStdString());
            const std::optional<OvJson> list = parseJson(file.readAll());
            if (!list || !list->is_array())
                throw LocalMessageStoreError(relative.toStdString() + " is not a JSON list");
            for (const OvJson& object : *list) {
                if (!object.is_object())
                    throw LocalMessageStoreError(relative.toStdString() + " holds an entry that is not an object");
                rows.upsert(db, scope, roomId, ChatMessage::fromJson(object, fileUid));
            }
        }
    } catch (const std::exception& error) {
        qCCritical(lcLocalMessageStore).noquote() << "LocalMessageStore legacy import failed" << error.what();
        return;
    }
    rows.writeMetadata(db, kLegacyImportedFlag, QStringLiteral("1"));
    qCInfo(lcLocalMessageStore) << "Imported legacy JSON messages into SQLite";
}

void LocalMessageStoreImports::migrateSyncPoints(SqliteDatabase& db, const Rows& rows, const LocalMessageScope& scope)
{
    if (rows.readMetadata(db, kSyncPointsFlag)) return;
    // The sync points and their flag are committed together, so the flag cannot be stored without
    // them.
    SqliteTransaction transaction(db);
    std::map<QString, qint64> highest;
    {
        SqliteStatement rows = db.prepare("SELECT room_id, payload FROM messages WHERE server_key = ? AND uid = ?");
        rows.bind(1, scope.serverKey).bind(2, scope.uid);
        while (rows.step()) {
            const std::optional<qint64> mid = payloadMid(rows.bytes(1));
            if (!mid) continue;
            // A new entry starts at 0, below every id payloadMid returns: ids 5, 9, 7 leave 9. A
            // room without a usable id gets no entry, hence no sync point.
            qint64& best = highest[rows.text(0)];
            best = std::max(best, *mid);
        }
    }
    for (const auto& [roomId, mid] : highest)
        rows.writeMetadata(db, QStringLiteral("sync_mid:") + roomId, QString::number(mid));
    rows.writeMetadata(db, kSyncPointsFlag, QStringLiteral("1"));
    transaction.commit();
    qCInfo(lcLocalMessageStore).noquote()
        << QStringLiteral("LocalMessageStore: migrated %1 room sync points").arg(highest.size());
}
