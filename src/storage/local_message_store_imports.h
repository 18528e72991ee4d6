#pragma once

#include <optional>

struct ChatMessage;
class QString;
class SqliteDatabase;
struct LocalMessageScope;

// One-time imports of older storage forms into a scope's file, and the per-room
// sync baselines derived from them. Each runs once per file (a flag in its
// metadata says it ran).
class LocalMessageStoreImports
{
public:
    LocalMessageStoreImports() = delete;

    // How the imports write a row and read and write the file's flags: as the store does.
    struct Rows {
        void (*upsert)(SqliteDatabase& db, const LocalMessageScope& scope, const QString& roomId,
                       const ChatMessage& message);
        std::optional<QString> (*readMetadata)(SqliteDatabase& db, const QString& key);
        void (*writeMetadata)(SqliteDatabase& db, const QString& key, const QString& value);
    };

    // The rows of the scope's user from the database all accounts once shared.
    static void importSharedDatabase(SqliteDatabase& db, const Rows& rows, const QString& folder,
                                     const LocalMessageScope& scope, const QString& legacyKey);
    // The per-room JSON files of the oldest versions.
    static void importLegacyFiles(SqliteDatabase& db, const Rows& rows, const LocalMessageScope& scope,
                                  const QString& legacyKey);
    // Each room's sync point from the newest stored server id.
    static void migrateSyncPoints(SqliteDatabase& db, const Rows& rows, const LocalMessageScope& scope);
};
