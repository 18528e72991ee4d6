#include "storage/database_backup_service.h"

#include "base/ov_json.h"
#include "storage/backup_format_error.h"
#include "storage/backup_scope_error.h"
#include "storage/file_dialogs.h"
#include "storage/local_message_store.h"
#include "storage/save_text_file.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>

#include <stdexcept>

namespace {

const char* const kFormat = "orvane-message-backup";
constexpr int kVersion = 1;

// The backup's own scope, when it names one: "server" as a text, "uid" as an integer.
std::optional<LocalMessageScope> backupScope(const OvJson& backup)
{
    const std::optional<QString> server = jsonString(backup, "server");
    const auto uid = backup.find("uid");
    if (!server || uid == backup.end() || !uid->is_number_integer()) return std::nullopt;
    if (uid->is_number_unsigned() && uid->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return LocalMessageScope{LocalMessageStore::normalizeServerKey(*server), uid->get<qint64>()};
}

} // namespace

DatabaseBackupService& DatabaseBackupService::instance()
{
    static DatabaseBackupService service;
    return service;
}

QCoro::Task<bool> DatabaseBackupService::exportMessages(QString baseAddress, qint64 uid)
{
    OvJson snapshot = co_await LocalMessageStore::instance().exportSnapshot();

    OvJson backup = OvJson::object();
    backup["format"] = kFormat;
    backup["version"] = kVersion;
    backup["exportedAt"] = toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    OvJson serverConfig = OvJson::object();
    serverConfig["server"] = toStd(baseAddress);
    serverConfig["uid"] = uid;
    backup["serverConfig"] = std::move(serverConfig);
    backup["server"] = std::move(snapshot["server"]);
    backup["uid"] = std::move(snapshot["uid"]);
    backup["messages"] = std::move(snapshot["messages"]);

    const QByteArray bytes = QByteArray::fromStdString(backup.dump(2, ' ', false, OvJson::error_handler_t::replace));
    const QString name = QStringLiteral("orvane_messages_") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                         QStringLiteral(".json");
    const std::optional<QString> path = co_await saveTextFile(name, bytes);
    co_return path.has_value();
}

QCoro::Task<std::optional<int>> DatabaseBackupService::importMessages(bool allowOtherScope)
{
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const QStringList extensions{QStringLiteral("json")};
    const std::optional<QString> path = co_await dialogs->openFilePath(extensions);
    if (!path) co_return std::nullopt;

    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("DatabaseBackupService: cannot read the backup: " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) co_return std::nullopt;

    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) throw BackupFormatError();
    const std::optional<OvJson> backup = parseJson(text);
    if (!backup || !backup->is_object() || jsonString(*backup, "format") != QString::fromLatin1(kFormat))
        throw BackupFormatError();

    // Merging another account's conversations into this one would mix them up for good:
    // that needs the user's explicit confirmation.
    const std::optional<LocalMessageScope> current = LocalMessageStore::instance().currentScope();
    const std::optional<LocalMessageScope> own = backupScope(*backup);
    if (current && !allowOtherScope && own != current) {
        throw BackupScopeError(jsonString(*backup, "server").value_or(QString()),
                               own ? std::optional<qint64>(own->uid) : std::nullopt);
    }
    const int count = co_await LocalMessageStore::instance().importSnapshot(*backup);
    co_return count;
}
