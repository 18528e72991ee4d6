/*
 * Keeps settings as one JSON object in memory, m_values, and mirrors it to the preferences file.
 * init() loads that file once; until then reads find nothing. Single-key writes end in store(),
 * which, like setValues(), loads on demand, changes the map, calls save() and undoes the change
 * when saving fails. Revision counters are bumped and changed() emitted only after that succeeds.
 * There is no locking, so callers must stay on one thread.
 */
#include "models/settings_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcSettings, "SettingsService")

namespace {

const QString kFileName = QStringLiteral("preferences.json");
const QString kCorruptSuffix = QStringLiteral(".corrupt");

QString defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(kFileName);
}

void logUnsupportedKind(const QString& key)
{
    qCCritical(lcSettings).noquote() << "Unsupported value kind; nothing written for key: " + key;
}

} // namespace

SettingsService::SettingsService() = default;

SettingsService& SettingsService::instance()
{
    // Never destroyed: listeners may still reach it while the program shuts down.
    static SettingsService* const service = new SettingsService();
    return *service;
}

// Before init() this names the file that would be loaded, without fixing m_filePath; init() fixes
// it.
QString SettingsService::filePath() const
{
    return m_filePath.isEmpty() ? defaultFilePath() : m_filePath;
}

void SettingsService::init()
{
    if (m_initialized) return;
    // A path set by resetForTests() is already in place here and wins over the default.
    if (m_filePath.isEmpty()) m_filePath = defaultFilePath();
    m_values = OvJson::object();
    // Set before the file is read, so a missing, unreadable or damaged file still leaves a usable
    // store and is not tried again on each write.
    m_initialized = true;

    QFile file(m_filePath);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSettings).noquote() << "Could not read the preferences file " + m_filePath + ": " +
                                               file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    std::optional<OvJson> parsed = parseJson(bytes);
    if (parsed && parsed->is_object()) {
        m_values = std::move(*parsed);
        return;
    }

    // Keep the damaged file for inspection and start empty.
    const QString corruptPath = m_filePath + kCorruptSuffix;
    // QFile::rename() refuses to replace an existing file, so an earlier damaged copy has to go
    // first. Only the latest one is kept.
    QFile::remove(corruptPath);
    if (QFile::rename(m_filePath, corruptPath)) {
        qCWarning(lcSettings).noquote() << "The preferences file is not a JSON object; moved it to " + corruptPath +
                                               " and started with empty settings";
    } else {
        qCWarning(lcSettings).noquote() << "The preferences file is not a JSON object and could not be moved to " +
                                               corruptPath + "; started with empty settings";
    }
}

// Hands out a copy, so a result stays valid after later writes. The stored kind is not checked
// here; the typed readers do that.
std::optional<OvJson> SettingsService::rawValue(const QString& key) const
{
    if (!m_initialized) return std::nullopt;
    const auto it = m_values.find(toStd(key));
    if (it == m_values.end()) return std::nullopt;
    return *it;
}

std::optional<QStringList> SettingsService::getStringList(const QString& key) const
{
    const auto raw = rawValue(key);
    if (!raw || !raw->is_array()) return std::nullopt;
    QStringList list;
    list.reserve(static_cast<qsizetype>(raw->size()));
    for (const OvJson& item : *raw) {
        // One element of another kind rejects the whole list: ["a", 1] gives nullopt, not a list
        // holding just "a".
        if (!item.is_string()) return std::nullopt;
        list.append(fromStd(item.get_ref<const std::string&>()));
    }
    return list;
}

// Looks at presence only: a key can be contained here and still give the default from getValue()
// because its value is of another kind.
bool SettingsService::contains(const QString& key) const
{
    return m_initialized && m_values.contains(toStd(key));
}

std::optional<OvJson> SettingsService::getJsonValue(const QString& key) const
{
    const auto raw = rawValue(key);
    if (!raw) return std::nullopt;
    if (raw->is_string()) {
        const std::string& text = raw->get_ref<const std::string&>();
        // An empty text counts as absent and returns before the error log below.
        if (text.empty()) return std::nullopt;
        std::optional<OvJson> decoded = parseJson(QByteArray::fromStdString(text));
        if (decoded && decoded->is_object()) return decoded;
    }
    qCCritical(lcSettings).noquote() << "Failed to decode JSON setting for key: " + key;
    return std::nullopt;
}

bool SettingsService::setValue(const QString& key, bool value)
{
    return store(key, OvJson(value));
}

bool SettingsService::setValue(const QString& key, const QString& value)
{
    return store(key, OvJson(toStd(value)));
}

bool SettingsService::setValue(const QString& key, qint64 value)
{
    // qint64 and std::int64_t can be different C++ types of the same width; the cast selects the
    // JSON library's own integer type.
    return store(key, OvJson(static_cast<std::int64_t>(value)));
}

bool SettingsService::setValue(const QString& key, double value)
{
    // JSON has no NaN or infinity: such a value would come back as null.
    if (!std::isfinite(value)) {
        logUnsupportedKind(key);
        return false;
    }
    // The value stays a floating-point number even when whole: 3.0 is written as 3.0, not 3, so
    // getValue<double> finds the kind it expects after a reload.
    return store(key, OvJson(value));
}

// Sends a run-time value to the overload of its kind. Null, arrays, objects and too large unsigned
// numbers reach the log at the end.
bool SettingsService::setValue(const QString& key, const OvJson& value)
{
    if (value.is_boolean()) return setValue(key, value.get<bool>());
    if (value.is_string()) return store(key, value);
    // Tested before is_number_integer(), which is also true for unsigned numbers.
    // 9223372036854775807 still fits qint64 and is stored; 9223372036854775808 does not and is
    // rejected rather than wrapped to a negative number.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return setValue(key, static_cast<qint64>(u));
    } else if (value.is_number_integer()) {
        return setValue(key, value.get<qint64>());
    } else if (value.is_number_float()) {
        return setValue(key, value.get<double>());
    }
    logUnsupportedKind(key);
    return false;
}

bool SettingsService::setStringList(const QString& key, const QStringList& value)
{
    // Starting from an explicit array makes an empty list be stored as [], which getStringList()
    // reads as an empty list and not as absent.
    OvJson list = OvJson::array();
    for (const QString& item : value)
        list.push_back(toStd(item));
    return store(key, std::move(list));
}

bool SettingsService::setJsonValue(const QString& key, const std::optional<OvJson>& object)
{
    if (!object) return store(key, std::nullopt);
    if (!object->is_object()) {
        logUnsupportedKind(key);
        return false;
    }
    // The object is stored as a JSON text inside the JSON file, so getJsonValue() has to parse a
    // second time. An empty object becomes the text {} and reads back as an object.
    return store(key, OvJson(toStd(dumpJson(*object))));
}

bool SettingsService::remove(const QString& key)
{
    return store(key, std::nullopt);
}

// The common end of the single-key writes; a nullopt value means removal. Returns true when memory
// and file hold the requested state.
bool SettingsService::store(const QString& key, std::optional<OvJson> value)
{
    // Must come before the lookup: init() replaces m_values and sets the path save() writes to.
    if (!m_initialized) init();
    const std::string name = toStd(key);

    // Change the memory copy, write the file, and put the old value back when the
    // write fails, so memory and disk never disagree.
    const auto it = m_values.find(name);
    const bool existed = it != m_values.end();
    // Stays nullopt when the key was absent, which tells the rollback below to erase the key
    // instead of restoring a value.
    std::optional<OvJson> previous;
    if (existed) previous = *it;

    bool touched = true;
    if (value) {
        m_values[name] = std::move(*value);
    } else {
        // Removing an absent key skips the file write but still succeeds, bumps the counter and
        // notifies.
        touched = existed;
        if (existed) m_values.erase(name);
    }

    if (touched && !save()) {
        if (previous)
            m_values[name] = std::move(*previous);
        else
            m_values.erase(name);
        return false;
    }

    // value() returns null for a key nobody asked a counter for and, unlike operator[], adds no
    // entry. Bumping comes before changed(), so its listeners already see the new count.
    if (SettingRevision* revision = m_revisions.value(key)) revision->bump();
    Q_EMIT changed();
    return true;
}

// Applies the entries in order, so the last one wins for a repeated key, whose counter is then
// bumped once per entry. The values skip the kind check of setValue(), so the caller must pass
// kinds the readers know.
bool SettingsService::setValues(const QList<QPair<QString, std::optional<OvJson>>>& entries)
{
    if (!m_initialized) init();
    // A copy of the whole map makes the rollback simple: one assignment restores all keys, however
    // many entries were applied.
    const OvJson before = m_values;
    for (const auto& [key, value] : entries) {
        if (value)
            m_values[toStd(key)] = *value;
        else
            m_values.erase(toStd(key));
    }
    if (!save()) {
        m_values = before;
        return false;
    }
    for (const auto& entry : entries) {
        if (SettingRevision* revision = m_revisions.value(entry.first)) revision->bump();
    }
    Q_EMIT changed();
    return true;
}

// Writes the complete map each time, not just the changed key. It needs m_filePath set, and leaves
// rolling back m_values to its callers.
bool SettingsService::save()
{
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qCCritical(lcSettings).noquote() << "Could not create the settings folder " + info.absolutePath();
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so a failure
    // before that leaves the previous preferences intact.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCCritical(lcSettings).noquote() << "Could not write the preferences file " + m_filePath + ": " +
                                                file.errorString();
        return false;
    }
    // Indents by 2 and keeps non-ASCII characters as they are. The replace handler turns invalid
    // UTF-8 into the replacement character; the default handler would throw out of save().
    const QByteArray bytes = QByteArray::fromStdString(m_values.dump(2, ' ', false, OvJson::error_handler_t::replace));
    if (file.write(bytes) != bytes.size()) {
        qCCritical(lcSettings).noquote() << "Could not write the preferences file " + m_filePath + ": " +
                                                file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCCritical(lcSettings).noquote() << "Could not write the preferences file " + m_filePath + ": " +
                                                file.errorString();
        return false;
    }
    return true;
}

SettingRevision* SettingsService::revisionOf(const QString& key)
{
    // A reference into the hash: operator[] inserts a null pointer for a new key, and the next
    // line fills that same slot. The service is the parent and owns the counter.
    SettingRevision*& revision = m_revisions[key];
    if (!revision) revision = new SettingRevision(this);
    return revision;
}

void SettingsService::resetForTests(const QString& filePath)
{
    // Deletes the counters themselves, so pointers obtained from revisionOf() before this call
    // must not be used afterwards.
    qDeleteAll(m_revisions);
    m_revisions.clear();
    m_values = OvJson::object();
    m_initialized = false;
    m_filePath = filePath;
}
