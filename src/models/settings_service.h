#pragma once

#include "base/ov_json.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <type_traits>

// One key's revision counter: grows by 1 with every write or removal of that key
// made after the counter was first requested.
class SettingRevision : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    int value() const { return m_value; }
    void bump()
    {
        ++m_value;
        Q_EMIT changed(m_value);
    }
Q_SIGNALS:
    void changed(int value);

private:
    int m_value = 0;
};

// The program-wide typed key-value store of settings and small persistent state.
// It sits on one JSON file in the application-data folder ("preferences.json"),
// loaded into memory once and written atomically after every change; value kinds
// (boolean, text, 64-bit integer, double, list of texts) are kept exactly.
// Every reader passes its own default.
class SettingsService : public QObject
{
    Q_OBJECT
public:
    static SettingsService& instance();

    // Loads the preferences file once; later calls do nothing. A file that is not
    // a JSON object is moved aside (".corrupt") and the store starts empty.
    void init();
    bool isInitialized() const { return m_initialized; }
    QString filePath() const;

    // Typed read: the default before init, for an absent key, or when the stored
    // value is of another kind. T is bool, QString, an integer type or double;
    // any other T gives the default.
    template <typename T>
    T getValue(const QString& key, const T& defaultValue) const;

    // The store's list-of-texts kind ("serversV2"); nullopt when absent or of another kind.
    std::optional<QStringList> getStringList(const QString& key) const;
    bool contains(const QString& key) const;

    // A JSON object stored as compact text; nullopt before init, when absent or empty,
    // and (logged) when the text is not a JSON object.
    std::optional<OvJson> getJsonValue(const QString& key) const;

    // Writes: initialise first when needed, write, bump the key's counter, notify.
    // They return false (and neither bump nor notify) when the file could not be written.
    bool setValue(const QString& key, bool value);
    bool setValue(const QString& key, const QString& value);
    bool setValue(const QString& key, const char* value) { return setValue(key, QString::fromUtf8(value)); }
    bool setValue(const QString& key, qint64 value);
    bool setValue(const QString& key, int value) { return setValue(key, static_cast<qint64>(value)); }
    bool setValue(const QString& key, double value);
    // A value of run-time JSON kind: boolean, text, integer or double are written;
    // any other kind writes nothing, is logged as an error and notifies nobody.
    bool setValue(const QString& key, const OvJson& value);
    bool setStringList(const QString& key, const QStringList& value);
    // nullopt removes the key; an object is stored as its compact JSON text.
    bool setJsonValue(const QString& key, const std::optional<OvJson>& object);
    bool remove(const QString& key);
    // Several keys in one write of the file: all of them change, or (false) none.
    // A nullopt value removes its key.
    bool setValues(const QList<QPair<QString, std::optional<OvJson>>>& entries);

    // The key's revision counter, created at 0 on first request and kept for the process.
    SettingRevision* revisionOf(const QString& key);

    // Test-only: forget everything and use the given file (not yet loaded).
    void resetForTests(const QString& filePath);

Q_SIGNALS:
    // After every write, removal or JSON write of any key.
    void changed();

private:
    SettingsService();
    std::optional<OvJson> rawValue(const QString& key) const;
    bool store(const QString& key, std::optional<OvJson> value);
    bool save();

    QString m_filePath;
    bool m_initialized = false;
    OvJson m_values = OvJson::object();
    QHash<QString, SettingRevision*> m_revisions;
};

template <typename T>
T SettingsService::getValue(const QString& key, const T& defaultValue) const
{
    const auto raw = rawValue(key);
    if (!raw) return defaultValue;
    if constexpr (std::is_same_v<T, bool>) {
        return raw->is_boolean() ? raw->template get<bool>() : defaultValue;
    } else if constexpr (std::is_same_v<T, QString>) {
        return raw->is_string() ? fromStd(raw->template get_ref<const std::string&>()) : defaultValue;
    } else if constexpr (std::is_integral_v<T>) {
        return raw->is_number_integer() ? static_cast<T>(raw->template get<qint64>()) : defaultValue;
    } else if constexpr (std::is_same_v<T, double>) {
        return raw->is_number_float() ? raw->template get<double>() : defaultValue;
    } else {
        return defaultValue;
    }
}
