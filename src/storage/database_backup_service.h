#pragma once

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <optional>

// Writes the signed-in scope's whole message database to a JSON backup file the user
// chooses ("orvane-message-backup", version 1) and reads such a file back. Failures
// (snapshot, unreadable or malformed file, import, write) reach the caller.
class DatabaseBackupService
{
public:
    static DatabaseBackupService& instance();

    // Saves the backup; true when written, false when the user cancelled the dialog.
    // `baseAddress` and `uid` are recorded as the backup's "serverConfig".
    QCoro::Task<bool> exportMessages(QString baseAddress, qint64 uid);

    // Asks for a backup file and imports its messages into the current scope: the
    // number imported, or nullopt when no file (or an empty one) was picked. A file
    // that is no backup throws BackupFormatError. A backup of another server or user
    // throws BackupScopeError, unless allowOtherScope is true (the user confirmed).
    // Refused as well, with nothing written: a file above maxFileBytes (checked before it
    // is read) and a backup with any malformed entry (room id, key, time or payload).
    QCoro::Task<std::optional<int>> importMessages(bool allowOtherScope = false);

    // As importMessages, for a file already chosen (a confirmed second attempt asks for no file again).
    QCoro::Task<std::optional<int>> importMessagesFrom(QString filePath, bool allowOtherScope = false);

    static constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;
    qint64 maxFileBytes() const { return m_maxFileBytes; }
    // Test-only: a smaller ceiling, so that an oversized file stays small.
    void setMaxFileBytesForTests(qint64 bytes) { m_maxFileBytes = bytes; }

private:
    DatabaseBackupService() = default;
    qint64 m_maxFileBytes = kMaxFileBytes;
};
