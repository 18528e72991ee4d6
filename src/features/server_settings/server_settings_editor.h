#pragma once

#include "api/ov_admin_records.h"
#include "api/ov_server_config.h"
#include "base/ov_json.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;

// The values of the server-settings form and their life: loaded from the
// server, compared with what was loaded (dirty), put back (undo), validated and
// saved as four requests in a fixed order. The screen binds one input per field
// to the holders here and shows the texts of message() as snackbars.
//
// While a save runs every setter refuses (returns false) and load() and a
// second save() do not start.
class ServerSettingsEditor : public QObject
{
    Q_OBJECT
public:
    // Outcome of validate(): empty message when the form may be sent.
    struct Validation {
        QString message;               // the one snackbar text, empty when valid
        QMap<QString, QString> fields; // field id -> what is wrong with it
        bool isValid() const { return message.isEmpty(); }
    };

    explicit ServerSettingsEditor(QObject* parent = nullptr);
    ~ServerSettingsEditor() override;

    // The 37 text holders (text, integer and unlimited fields) in fixed order,
    // and the 15 of them that accept -1 (unlimited).
    static const QStringList& textFieldIds();
    static const QStringList& unlimitedFieldIds();
    // The switch ids setSwitch accepts: the eight settings switches, the nine
    // "feature..." switches and "platformAuthTokenClear".
    static const QStringList& switchFieldIds();

    // Only the root account with a uid and a credential may load and save.
    static bool canManageServer();

    // --- values ---------------------------------------------------------------
    QString text(const QString& id) const;
    // False (nothing changes) for an unknown id or while saving.
    bool setText(const QString& id, const QString& text);

    bool switchValue(const QString& id) const;
    bool setSwitch(const QString& id, bool on);

    QString captchaProvider() const { return m_captchaProvider; }
    bool setCaptchaProvider(const QString& provider); // an empty choice is ignored
    QString fileDownloadMode() const { return m_fileDownloadMode; }
    bool setFileDownloadMode(const QString& mode); // an empty choice is ignored
    const OvFeatureFlags& features() const { return m_features; }

    // Whether the server holds a platform shared token (follows the server only).
    bool platformTokenSet() const { return m_platformTokenSet; }

    bool isUnlimited(const QString& id) const { return m_unlimited.contains(id); }
    // Turning on remembers the typed value and writes "-1"; turning off brings the
    // remembered value back (empty when it was unlimited when loaded).
    bool setUnlimited(const QString& id, bool unlimited);

    // The value a read-only tile shows ("portApi", "portTcp"); empty without settings.
    QString tileValue(const QString& id) const;

    // The settings of the last successful load; none before one or after a failed load.
    const std::optional<OvServerConfig>& loadedSettings() const { return m_loaded; }
    bool isLoaded() const { return m_loaded.has_value(); }

    // --- state ------------------------------------------------------------------
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    bool isDirty() const { return m_dirty; }

    // Loads the settings into the holders and takes them as the new baseline.
    // Refused (false at once) while loading or saving. A failure clears the
    // loaded settings and, with showError, reports "Failed to load server settings".
    QCoro::Task<bool> load(bool showError = false);
    // Validates, then sends email verification, the settings update, captcha and
    // rate limits in that order; the first refusal stops the rest and is reported.
    // On success the feature switches go to the program's feature flags and the
    // settings are loaded again. Refused while loading or saving.
    QCoro::Task<bool> save();
    // Back to the loaded values; false while saving or without loaded settings.
    bool undo();

    Validation validate() const;

    // The form's integer rule: trimmed, decimal (or 0x hexadecimal) with an optional
    // sign; at least minimum, or -1 when allowUnlimited. None otherwise.
    static std::optional<qint64> parseIntegerField(const QString& text, qint64 minimum, bool allowUnlimited = false);
    // Splits at white space and commas, upper-cases, requires U or G followed by an
    // id without a leading zero, drops repeats. None when any piece is invalid.
    static std::optional<QStringList> parseDefaultJoinTargets(const QString& text);
    // Empty text: the null value (clears all limits). Else a JSON object. None when invalid.
    static std::optional<std::optional<OvJson>> parseRateLimits(const QString& text);

    // The settings update request for the current values (only meaningful when
    // validate() passes).
    OvServerSettingsUpdate buildUpdate() const;

Q_SIGNALS:
    // Any value, the loaded settings or a state flag changed.
    void changed();
    void dirtyChanged(bool dirty);
    void loadingChanged(bool loading);
    void savingChanged(bool saving);
    // A text for the snackbar (load and save results, validation failures).
    void message(const QString& text);

private:
    struct Baseline {
        QHash<QString, QString> texts;
        QSet<QString> unlimited;
        QVariantMap scalars;
    };

    QVariantMap scalarSnapshot() const;
    void applySettings(const OvServerConfig& settings);
    void captureBaseline();
    void clearBaseline();
    bool computeDirty() const;
    void fieldChanged();
    // After a setter changed a value: dirty again, changed(); true.
    bool edited();
    // Sets a choice (an empty one is ignored).
    bool setChoice(QString& field, const QString& value);
    void setDirty(bool dirty);
    void loadFailed(bool showError);
    void saveFailed(const QString& text);
    void setLoading(bool loading);
    void setSaving(bool saving);
    const AppLocalizations& l10n() const;

    QHash<QString, QString> m_texts;
    QHash<QString, bool> m_switches;
    QString m_captchaProvider = QStringLiteral("image");
    QString m_fileDownloadMode = QStringLiteral("redirect");
    OvFeatureFlags m_features;
    bool m_platformTokenSet = false;
    QSet<QString> m_unlimited;
    QHash<QString, std::optional<QString>> m_restore;
    std::optional<Baseline> m_baseline;
    std::optional<OvServerConfig> m_loaded;
    bool m_loading = false;
    bool m_saving = false;
    bool m_dirty = false;
};
