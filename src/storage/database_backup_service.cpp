/*
 * Moves the local message store to and from a JSON file. Export wraps the store's snapshot in an
 * envelope with format, version and scope, then lets the user save it. Import runs a chain of
 * checks from cheap to costly: size, encoding, JSON and format name, scope, then each entry. Only
 * a file that passes them all reaches importSnapshot, so the order of these steps is what keeps a
 * refused file from changing the store.
 */
#include "storage/database_backup_service.h"

#include "base/ov_json.h"
#include "storage/backup_format_error.h"
#include "storage/backup_scope_error.h"
#include "storage/file_dialogs.h"
#include "storage/local_message_store.h"
#include "storage/save_text_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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
    // An unsigned number above 9223372036854775807 does not fit qint64 and would come out as
    // another uid, so the backup counts as naming no scope.
    if (uid->is_number_unsigned() && uid->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return LocalMessageScope{LocalMessageStore::normalizeServerKey(*server), uid->get<qint64>()};
}

constexpr qsizetype kMaxMessageKeyLength = 256;
constexpr size_t kMaxPayloadBytes = 1024 * 1024;

bool validBackupRoomId(const std::string& roomId)
{
    // A letter U or G and then 1 to 19 digits: U42 passes, X42 and a bare G do not.
    static const QRegularExpression pattern(QStringLiteral("^[UG][0-9]{1,19}$"));
    return pattern.match(QString::fromStdString(roomId)).hasMatch();
}

// Every entry must look like one the export writes; a single bad one refuses the
// whole file, before anything is written.
void requireValidBackupMessages(const OvJson& backup)
{
    const auto list = backup.find("messages");
    if (list == backup.end() || !list->is_array()) throw BackupFormatError();
    // An empty list passes: a backup without messages is valid.
    for (const OvJson& element : *list) {
        if (!element.is_object()) throw BackupFormatError();
        const auto roomId = element.find("roomId");
        const auto key = element.find("messageKey");
        const auto timestamp = element.find("timestamp");
        const auto payload = element.find("payload");
        if (roomId == element.end() || !roomId->is_string() ||
            !validBackupRoomId(roomId->get_ref<const std::string&>()))
            throw BackupFormatError();
        if (key == element.end() || !key->is_string()) throw BackupFormatError();
        const QString keyText = fromStd(key->get_ref<const std::string&>());
        // The length is counted in UTF-16 units, and 256 itself is still accepted.
        if (keyText.isEmpty() || keyText.size() > kMaxMessageKeyLength) throw BackupFormatError();
        // Only the JSON type is checked here; the text of a time given as a string is not parsed.
        if (timestamp == element.end() || !(timestamp->is_number() || timestamp->is_string()))
            throw BackupFormatError();
        if (payload == element.end() || !payload->is_object()) throw BackupFormatError();
        // Measured as compact JSON, so the file's indentation does not count; exactly 1048576
        // bytes still pass. The replace handler keeps dump() from throwing on bad UTF-8.
        if (payload->dump(-1, ' ', false, OvJson::error_handler_t::replace).size() > kMaxPayloadBytes)
            throw BackupFormatError();
    }
}

} // namespace

DatabaseBackupService& DatabaseBackupService::instance()
{
    static DatabaseBackupService service;
    return service;
}

QCoro::Task<bool> DatabaseBackupService::exportMessages(QString baseAddress, qint64 uid)
{
    // Taken before the user is asked for a file, so a failing snapshot ends the export without a
    // dialog.
    OvJson snapshot = co_await LocalMessageStore::instance().exportSnapshot();

    OvJson backup = OvJson::object();
    backup["format"] = kFormat;
    backup["version"] = kVersion;
    backup["exportedAt"] = toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    OvJson serverConfig = OvJson::object();
    serverConfig["server"] = toStd(baseAddress);
    serverConfig["uid"] = uid;
    backup["serverConfig"] = std::move(serverConfig);
    // backupScope() reads these top-level fields on import; the import here does not look at
    // serverConfig.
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
    // The local shared_ptr keeps the dialogs object alive while the coroutine is suspended, even
    // if another one becomes current.
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const QStringList extensions{QStringLiteral("json")};
    const std::optional<QString> path = co_await dialogs->openFilePath(extensions);
    if (!path) co_return std::nullopt;
    const std::optional<int> count = co_await importMessagesFrom(*path, allowOtherScope);
    co_return count;
}

QCoro::Task<std::optional<int>> DatabaseBackupService::importMessagesFrom(QString filePath, bool allowOtherScope)
{
    const std::optional<QString> path = filePath;
    // A file far larger than any backup is refused before it is read into memory.
    const QFileInfo info(*path);
    if (info.exists() && info.size() > m_maxFileBytes) throw BackupFormatError();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("DatabaseBackupService: cannot read the backup: " + file.errorString().toStdString());
    // Read at most one byte past the ceiling: a file that grows, or a device, is refused too.
    const QByteArray bytes = file.read(m_maxFileBytes + 1);
    if (bytes.size() > m_maxFileBytes) throw BackupFormatError();
    // An empty file is treated like a cancelled choice, not as a malformed backup.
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
    // A backup that names no usable scope differs from any current one, so it needs confirmation
    // too. Without a current scope nothing is compared and the entry checks follow directly.
    if (current && !allowOtherScope && own != current) {
        throw BackupScopeError(jsonString(*backup, "server").value_or(QString()),
                               own ? std::optional<qint64>(own->uid) : std::nullopt);
    }
    // Comes after the scope check, so an attempt the user has confirmed can still end in
    // BackupFormatError.
    requireValidBackupMessages(*backup);
    const int count = co_await LocalMessageStore::instance().importSnapshot(*backup);
    co_return count;
}
