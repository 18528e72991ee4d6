#pragma once

// Helpers for the tests of LocalMessageStore and the services on top of it: a private
// home folder (application data and documents live under it), messages, and a way to
// run a task and see whether it threw. Header only; link orvane_storage.

#include "models/chat_message.h"
#include "storage/local_message_store.h"
#include "storage/sqlite_database.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>

namespace storetest {

inline const QString kServer = QStringLiteral("https://chat.example.com");

// Points HOME (and with it the application-data and documents folders) at a new
// temporary folder for the life of the object and resets the store.
class HomeFolder
{
public:
    HomeFolder()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(m_dir.path()).filePath(QStringLiteral(".config")).toUtf8());
        LocalMessageStore::instance().resetForTests();
    }
    ~HomeFolder() { LocalMessageStore::instance().resetForTests(); }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

    // Where the store keeps the file of (server key, uid); computed here on its own.
    static QString databaseFile(const QString& serverKey, qint64 uid)
    {
        const QString folder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("orvane"));
        QDir().mkpath(folder);
        const QByteArray key =
            serverKey.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        return QDir(folder).filePath(QStringLiteral("messages_%1_%2.sqlite3").arg(QString::fromLatin1(key)).arg(uid));
    }

private:
    QTemporaryDir m_dir;
};

// JSON written with single quotes, for readable fixtures: every ' becomes ".
inline QString jsonText(const char* text)
{
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

// A message; with a client id, one of the user's own.
inline ChatMessage message(const QString& id, qint64 timeMs, const QString& text,
                           std::optional<QString> clientMid = std::nullopt, std::optional<qint64> mid = std::nullopt)
{
    ChatMessage m;
    m.id = id;
    m.mid = mid;
    m.clientMid = clientMid;
    m.isMe = clientMid.has_value(); // only the user's own messages are known by a client id
    m.senderUid = 7;
    m.text = text;
    m.timestamp = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC);
    return m;
}

inline QStringList ids(const QList<ChatMessage>& messages)
{
    QStringList out;
    for (const ChatMessage& m : messages)
        out.append(m.id);
    return out;
}

template <typename T>
T wait(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Runs a task; the message of the exception of type E it threw, or nullopt when it
// threw none (QCoro::waitFor does not carry exceptions out of a task).
template <typename E = std::exception, typename T>
std::optional<std::string> failure(QCoro::Task<T>&& task)
{
    auto run = [](QCoro::Task<T> inner) -> QCoro::Task<std::optional<std::string>> {
        try {
            co_await std::move(inner);
        } catch (const E& error) {
            co_return std::string(error.what());
        }
        co_return std::nullopt;
    };
    return QCoro::waitFor(run(std::move(task)));
}

// A test's own connection to a store file (fixtures and checks of what is stored).
inline qint64 count(SqliteDatabase& db, const char* sql)
{
    return db.queryInt(sql).value_or(-1);
}

// The store under test (one per process).
inline LocalMessageStore& store()
{
    return LocalMessageStore::instance();
}

// A fixed message time (ms since the epoch).
constexpr qint64 kTime = 1'700'000'000'000;

// A second connection to the store's database file, as another process would open it.
inline std::unique_ptr<SqliteDatabase> openOwnConnection()
{
    const std::optional<QString> path = wait(store().databasePath());
    if (!path) return nullptr;
    auto db = std::make_unique<SqliteDatabase>(*path, SqliteDatabase::Mode::readWriteCreate);
    db->execute("PRAGMA busy_timeout = 10000");
    return db;
}

} // namespace storetest
