#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <stdexcept>

// The backup was made for another server or user than the signed-in one; it is only
// imported when the caller confirms (DatabaseBackupService::importMessages).
class BackupScopeError : public std::runtime_error
{
public:
    BackupScopeError(QString backupServer, std::optional<qint64> backupUid)
        : std::runtime_error("The message backup belongs to another server or user"), m_server(std::move(backupServer)),
          m_uid(backupUid)
    {}
    // The backup's own "server" and "uid" (empty / nullopt when it names none).
    QString backupServer() const { return m_server; }
    std::optional<qint64> backupUid() const { return m_uid; }

private:
    QString m_server;
    std::optional<qint64> m_uid;
};
